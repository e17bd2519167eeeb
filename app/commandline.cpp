/*
 * Turns a command line into requests for the clock and carries such requests out. ParseCommandLine
 * fills a CommandLine, whose requests name methods of the bus interface. RunRequests then passes
 * them one by one to a call its caller supplies, which may be CallRunningClock for a clock in
 * another process or CallOwnClock for the one in this process. Options without a value are tied to
 * methods by one table, which OptionsFor reads backwards to build a command line again. Faults
 * come back in the results; RunRequests alone prints.
 */
#include "commandline.h"

#include "horvikservice.h"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QTextStream>

#include <algorithm>

namespace {

const QString kMessageOption = QStringLiteral("message");

// The options that map one to one onto a method of the interface.
struct Simple
{
    // Spelled without the leading dashes: the parser reports names that way, and OptionsFor puts
    // them back.
    const char* option;
    // Must equal a name CallOwnClock compares with, or the command ends there as UnknownCommand.
    const char* method;
    const char* description;
};
// A new row is parsed and turned back into an option without further code, but still needs its
// branch in CallOwnClock. Requests made from a row carry no arguments, so an option with a value
// cannot go here.
const Simple kSimple[] = {
    {"tell-time", "TellTime", "Speak the time."},
    {"list-alarms", "ListAlarms", "Speak the alarms, each with its message."},
    {"alarms", "Alarms", "Print the alarms, one a line."},
    {"alarm-editor", "ShowAlarmEditor", "Open the alarm editor."},
    {"options", "ShowOptions", "Open the options."},
    {"show-help", "ShowHelp", "Open the help window."},
    {"quit", "Quit", "Close the running clock."},
    {"stop", "Stop", "Stop the alarm that is sounding."},
    {"snooze", "Snooze", "Set the sounding alarm again, ten minutes from now."},
};

} // namespace

// Returns at the first fault with `error` set. Help and version are read before the later checks,
// so they can be set beside an error, but a line the parser rejects leaves both false.
CommandLine ParseCommandLine(QCommandLineParser& parser, const QStringList& arguments,
                             const QString& workingDir)
{
    parser.setApplicationDescription(QStringLiteral(
        "A talking desk clock. Started again while it runs, Horvik hands the commands "
        "below to the running clock, or brings it to the front when there are none."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    for (const Simple& s : kSimple)
        parser.addOption({QLatin1String(s.option), QLatin1String(s.description)});
    parser.addOption({QStringLiteral("add-alarm"),
                      QStringLiteral("Set an alarm, for example \"Dec 24, 2026 7:30\" "
                                     "(24-hour clock, in the future)."),
                      QStringLiteral("when")});
    parser.addOption(
        {kMessageOption,
         QStringLiteral("With --add-alarm: a wave file of at most 100 MB to play as its "
                        "message."),
         QStringLiteral("file")});
    parser.addOption({QStringLiteral("delete-alarm"),
                      QStringLiteral("Delete the alarm set for that date and time."),
                      QStringLiteral("when")});

    parser.addOption({QStringLiteral("download-model"),
                      QStringLiteral("Download the speech model Horvik listens with best, "
                                     "convert it and check it (about 150 MB).")});
    QCommandLineOption checkModel(
        QStringLiteral("check-model"),
        QStringLiteral("Load the speech model in that folder and try it."),
        QStringLiteral("folder"));
    // Hidden options are left out of the help text only; they parse like the others.
    checkModel.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(checkModel);
    parser.addOption({QStringLiteral("download-voices"),
                      QStringLiteral("Download the natural voices Male and Female choose, ready "
                                     "them and check them (about 127 MB).")});
    QCommandLineOption checkVoice(QStringLiteral("check-voice"),
                                  QStringLiteral("Load the voice in that folder and try it."),
                                  QStringLiteral("folder"));
    checkVoice.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(checkVoice);

    // RunWithoutClock passes this option to the process it starts.
    QCommandLineOption clock(QStringLiteral("clock"),
                             QStringLiteral("Run the clock in this process."));
    clock.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(clock);

    CommandLine line;
    // parse() only reports a fault, where process() would print it and end the program, and would
    // act on help and version itself.
    if (!parser.parse(arguments)) {
        line.error = parser.errorText();
        return line;
    }
    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    line.clock = parser.isSet(clock);
    if (!parser.positionalArguments().isEmpty()) {
        line.error = QStringLiteral("Unknown argument: %1").arg(parser.positionalArguments()[0]);
        return line;
    }
    if (parser.isSet(kMessageOption) && !parser.isSet(QStringLiteral("add-alarm"))) {
        line.error = QStringLiteral("--message goes with --add-alarm.");
        return line;
    }
    // There is one message for the whole line: value() gives the last --message, and each
    // --add-alarm gets it.
    const QString message = parser.value(kMessageOption);
    // An empty name stays empty, which means no message; made absolute, it would name the working
    // directory. From /home/u, "../a.wav" becomes "/home/a.wav".
    const QString messagePath =
        message.isEmpty() ? QString() : QDir::cleanPath(QDir(workingDir).absoluteFilePath(message));

    // The plain commands in the order given; the changes go before them (below).
    for (const QString& name : parser.optionNames()) {
        // optionNames() repeats an option that was given twice, so "--tell-time --tell-time" makes
        // two requests. Options with a value match no row here.
        for (const Simple& s : kSimple)
            if (name == QLatin1String(s.option))
                line.requests.append({QLatin1String(s.method), {}});
    }
    // Additions come before deletions however they were typed: "--alarms --delete-alarm A
    // --add-alarm B" becomes AddAlarm B, DeleteAlarm A, Alarms.
    QList<ClockRequest> changes;
    for (const QString& when : parser.values(QStringLiteral("add-alarm")))
        changes.append({QStringLiteral("AddAlarm"), {when, messagePath}});
    for (const QString& when : parser.values(QStringLiteral("delete-alarm")))
        changes.append({QStringLiteral("DeleteAlarm"), {when}});
    // Changes first, then what reports or closes, so a listing shows the changes.
    line.requests = changes + line.requests;

    // The model commands run in this process, without a clock: they go alone.
    line.downloadModel = parser.isSet(QStringLiteral("download-model"));
    if (parser.isSet(checkModel))
        line.checkModel =
            QDir::cleanPath(QDir(workingDir).absoluteFilePath(parser.value(checkModel)));
    line.downloadVoices = parser.isSet(QStringLiteral("download-voices"));
    if (parser.isSet(checkVoice))
        line.checkVoice =
            QDir::cleanPath(QDir(workingDir).absoluteFilePath(parser.value(checkVoice)));
    // The table's order, not the typed one, picks the option named in the error: "--check-model m
    // --download-model" reports --download-model.
    const QList<std::pair<bool, const char*>> alone = {
        {line.downloadModel, "--download-model"},
        {!line.checkModel.isEmpty(), "--check-model"},
        {line.downloadVoices, "--download-voices"},
        {!line.checkVoice.isEmpty(), "--check-voice"}};
    const auto given = std::count_if(alone.begin(), alone.end(), [](auto& a) { return a.first; });
    // One such option with any request is refused, and so are two of them together.
    // "--download-model --tell-time" has given = 1 and one request, so it fails; --clock is not
    // counted.
    if (given > 0 && (!line.requests.isEmpty() || given > 1)) {
        const auto first =
            std::find_if(alone.begin(), alone.end(), [](auto& a) { return a.first; });
        line.error = QStringLiteral("%1 goes alone.").arg(QLatin1String(first->second));
        // Leaves no request or model job beside the error.
        line.requests.clear();
        line.downloadModel = line.downloadVoices = false;
        line.checkModel.clear();
        line.checkVoice.clear();
    }
    return line;
}

// Keeps the order of the requests, so parsing the result gives the same plain commands again.
// Requests without a row, such as AddAlarm or Raise, are dropped, and arguments are not carried
// over: RunWithoutClock has made the changes itself before it calls this.
QStringList OptionsFor(const QList<ClockRequest>& requests)
{
    QStringList options;
    for (const ClockRequest& r : requests)
        for (const Simple& s : kSimple)
            if (r.method == QLatin1String(s.method))
                options << QStringLiteral("--") + QLatin1String(s.option);
    return options;
}

// Blocks the calling thread until the reply or the timeout.
CommandResult CallRunningClock(const QDBusConnection& bus, const ClockRequest& request)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        HorvikService::kService, HorvikService::kPath, HorvikService::kInterface, request.method);
    for (const QString& a : request.arguments)
        call << a;
    // Speaking or listing returns at once; a minute covers a busy clock (one that is
    // playing an alarm answers when the sound has ended).
    const QDBusMessage reply = bus.call(call, QDBus::Block, 60000);
    // A refusal by the clock, a name nobody owns and a timeout all arrive as an error message, so
    // this one branch covers them.
    if (reply.type() == QDBusMessage::ErrorMessage) {
        CommandResult r;
        r.ok = false;
        // Keeps what follows the last dot, "a.b.NotReady" giving "NotReady", the short form
        // CallWhenReady compares with.
        r.error = reply.errorName().section(QLatin1Char('.'), -1);
        r.message = reply.errorMessage();
        return r;
    }
    CommandResult r;
    // A method that returns nothing replies with an empty list, on which constFirst() must not be
    // called.
    if (!reply.arguments().isEmpty())
        r.text = reply.arguments().constFirst().toString();
    return r;
}

CommandResult CallOwnClock(ClockCommands& commands, const ClockRequest& request)
{
    const QString& m = request.method;
    // value() gives an empty string for an argument that was not passed, where an index would be
    // out of range.
    const QString first = request.arguments.value(0), second = request.arguments.value(1);
    if (m == QLatin1String("TellTime"))
        return commands.TellTime();
    if (m == QLatin1String("ListAlarms"))
        return commands.ListAlarms();
    if (m == QLatin1String("Alarms"))
        return commands.Alarms();
    if (m == QLatin1String("AddAlarm"))
        return commands.AddAlarm(first, second);
    if (m == QLatin1String("DeleteAlarm"))
        return commands.DeleteAlarm(first);
    if (m == QLatin1String("ShowAlarmEditor"))
        return commands.ShowAlarmEditor();
    if (m == QLatin1String("ShowOptions"))
        return commands.ShowOptions();
    if (m == QLatin1String("ShowHelp"))
        return commands.ShowHelp();
    if (m == QLatin1String("Raise"))
        return commands.Raise();
    if (m == QLatin1String("Quit"))
        return commands.Quit();
    if (m == QLatin1String("Stop"))
        return commands.StopAlarm();
    if (m == QLatin1String("Snooze"))
        return commands.SnoozeAlarm();
    // Reached when the name matches no branch above; the comparison is case-sensitive.
    return CommandResult::Failed("UnknownCommand", QStringLiteral("Unknown command %1.").arg(m));
}

// A failure does not stop the requests after it: when the second of three fails, the third still
// runs and the status is 1. The list of alarms is written as it came, with no line end added.
int RunRequests(const QList<ClockRequest>& requests,
                const std::function<CommandResult(const ClockRequest&)>& call, QTextStream& out,
                QTextStream& err)
{
    int status = 0;
    for (const ClockRequest& request : requests) {
        const CommandResult r = call(request);
        if (!r.ok) {
            err << "horvik: " << r.message << Qt::endl;
            status = 1;
            continue;
        }
        // Alarms answers with its list; the other commands' text is for scripts only.
        if (request.method == QLatin1String("Alarms"))
            out << r.text << Qt::flush;
    }
    return status;
}
