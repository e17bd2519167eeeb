// Horvik's command line: which commands each one hands to the clock, and in what order.
#include "commandline.h"

#include <QCommandLineParser>
#include <QTest>

// Checks the two halves of the command line without a clock or a window. ParseCommandLine turns
// arguments and a working folder into a CommandLine: requests for the clock, switches for work
// done in the calling process, or an error text. RunRequests then passes requests to a function it
// is given, writes results and failures to two streams and returns the exit status. The tests
// supply the folder and that function themselves, so nothing depends on the machine. This
// declaration lets a list of requests serve as a column of test data.
Q_DECLARE_METATYPE(QList<ClockRequest>)

namespace {

// Keeps the rows below short; a command without arguments gets an empty list.
ClockRequest R(const char* method, QStringList arguments = {})
{
    return ClockRequest{QLatin1String(method), std::move(arguments)};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    // A row with an empty error must parse to exactly the listed requests, in that order.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<ClockRequest>>("requests");
        QTest::addColumn<QString>("error");
        // No arguments is a valid line with nothing to ask, not an error.
        QTest::newRow("none") << QStringList{} << QList<ClockRequest>{} << "";
        QTest::newRow("tell time")
            << QStringList{"--tell-time"} << QList<ClockRequest>{R("TellTime")} << "";
        QTest::newRow("list and print") << QStringList{"--list-alarms", "--alarms"}
                                        << QList<ClockRequest>{R("ListAlarms"), R("Alarms")} << "";
        // AddAlarm carries two arguments in either case; without --message the second is an empty
        // string.
        QTest::newRow("add") << QStringList{"--add-alarm", "Dec 24, 2026 7:30"}
                             << QList<ClockRequest>{R("AddAlarm", {"Dec 24, 2026 7:30", ""})} << "";
        // A message named from the caller's folder reaches the clock as a full path.
        QTest::newRow("add with message")
            << QStringList{"--add-alarm=Dec 24, 2026 7:30", "--message", "sounds/../hello.wav"}
            << QList<ClockRequest>{R("AddAlarm", {"Dec 24, 2026 7:30", "/home/u/hello.wav"})} << "";
        // Changes go first, so a listing given with them shows them.
        QTest::newRow("changes before reports")
            << QStringList{"--alarms",       "--add-alarm",       "Dec 24, 2026 7:30",
                           "--delete-alarm", "Dec 25, 2026 7:30", "--quit"}
            << QList<ClockRequest>{R("AddAlarm", {"Dec 24, 2026 7:30", ""}),
                                   R("DeleteAlarm", {"Dec 25, 2026 7:30"}), R("Alarms"), R("Quit")}
            << "";
        QTest::newRow("windows") << QStringList{"--alarm-editor", "--options", "--show-help"}
                                 << QList<ClockRequest>{R("ShowAlarmEditor"), R("ShowOptions"),
                                                        R("ShowHelp")}
                                 << "";
        // Stop and Snooze are the request names, shorter than the StopAlarm and SnoozeAlarm
        // methods of ClockCommands.
        QTest::newRow("the sounding alarm") << QStringList{"--stop", "--snooze"}
                                            << QList<ClockRequest>{R("Stop"), R("Snooze")} << "";
        QTest::newRow("unknown option")
            << QStringList{"--ring"} << QList<ClockRequest>{} << "Unknown option 'ring'.";
        // A bare word is refused and not ignored, so a time given without its option cannot pass
        // unnoticed.
        QTest::newRow("stray argument")
            << QStringList{"7:30"} << QList<ClockRequest>{} << "Unknown argument: 7:30";
        // A message has no meaning without an alarm to carry it, so the line is refused instead of
        // the option being dropped.
        QTest::newRow("message alone") << QStringList{"--message", "a.wav"} << QList<ClockRequest>{}
                                       << "--message goes with --add-alarm.";
        QTest::newRow("add without a time") << QStringList{"--add-alarm"} << QList<ClockRequest>{}
                                            << "Missing value after '--add-alarm'.";
    }

    // The program name goes in front because the parser takes the first entry for the program and
    // not for an argument. Relative paths are resolved against /home/u, so sounds/../hello.wav
    // becomes /home/u/hello.wav, with no need for those folders to exist.
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<ClockRequest>, requests);
        QFETCH(QString, error);
        QCommandLineParser parser;
        const CommandLine line = ParseCommandLine(
            parser, QStringList{QStringLiteral("horvik")} + arguments, QStringLiteral("/home/u"));
        QCOMPARE(line.error, error);
        // For a refused line the error alone counts, and the empty request lists in those rows
        // just fill the column.
        if (error.isEmpty())
            QVERIFY(line.requests == requests);
        QVERIFY(!line.help && !line.version);
    }

    // The model and voice commands run in the calling process; a folder is named from the
    // caller's working folder.
    void inProcessCommands_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("downloadModel");
        QTest::addColumn<bool>("downloadVoices");
        QTest::addColumn<QString>("checkModel");
        QTest::addColumn<QString>("checkVoice");
        QTest::newRow("model") << QStringList{"--download-model"} << true << false << ""
                               << "";
        QTest::newRow("voices") << QStringList{"--download-voices"} << false << true << ""
                                << "";
        // The path comes out full and tidied: m/../w from /home/u is /home/u/w.
        QTest::newRow("check a model")
            << QStringList{"--check-model", "m/../w"} << false << false << "/home/u/w"
            << "";
        QTest::newRow("check a voice")
            << QStringList{"--check-voice", "voices/john"} << false << false << ""
            << "/home/u/voices/john";
    }
    // The request list must stay empty, since these commands are not the clock's to carry out. The
    // four results are compared together, so a row also proves that its option sets none of the
    // others.
    void inProcessCommands()
    {
        QFETCH(QStringList, arguments);
        QCommandLineParser parser;
        const CommandLine line = ParseCommandLine(
            parser, QStringList{QStringLiteral("horvik")} + arguments, QStringLiteral("/home/u"));
        QCOMPARE(line.error, QString());
        QVERIFY(line.requests.isEmpty());
        // QTEST compares with the column of that name, so no separate fetch is needed.
        QTEST(line.downloadModel, "downloadModel");
        QTEST(line.downloadVoices, "downloadVoices");
        QTEST(line.checkModel, "checkModel");
        QTEST(line.checkVoice, "checkVoice");
    }

    // Help and version come back as flags, and the process goes on; the caller decides what to
    // print. The parser is passed in so that it still holds the options afterwards, which the help
    // text below relies on.
    void helpAndVersion()
    {
        QCommandLineParser help, version;
        QVERIFY(
            ParseCommandLine(help, {QStringLiteral("horvik"), QStringLiteral("--help")}, {}).help);
        QVERIFY(
            ParseCommandLine(version, {QStringLiteral("horvik"), QStringLiteral("--version")}, {})
                .version);
        for (const char* option :
             {"--tell-time", "--list-alarms", "--add-alarm", "--quit", "--stop", "--snooze"})
            QVERIFY2(help.helpText().contains(QLatin1String(option)), option);
    }

    // Results go to the first stream and failures to the second, so a listing can be piped without
    // error text in it.
    void failuresSetTheExitStatus()
    {
        QString printed, told;
        QTextStream out(&printed), err(&told);
        // Stands in for the clock: AddAlarm fails, and any other method succeeds with one line of
        // text.
        const auto call = [](const ClockRequest& r) {
            if (r.method == QLatin1String("AddAlarm"))
                return CommandResult::Failed("NotFuture",
                                             QStringLiteral("You can only set future alarms"));
            CommandResult ok;
            ok.text = QStringLiteral("Dec 24, 2026 7:30\n");
            return ok;
        };
        QCOMPARE(RunRequests({R("Alarms")}, call, out, err), 0);
        QCOMPARE(printed, QStringLiteral("Dec 24, 2026 7:30\n"));
        // A failure does not stop the commands after it.
        QCOMPARE(
            RunRequests({R("AddAlarm", {"Jan 01, 2000 0:00", ""}), R("Alarms")}, call, out, err),
            1);
        // The failure's message gains the program name in front and a line end behind. The
        // result's text is printed as it came, since it brings its own.
        QCOMPARE(told, QStringLiteral("horvik: You can only set future alarms\n"));
        // The streams keep adding to the same strings: one line from the first run and one from
        // the run whose first request failed.
        QCOMPARE(printed, QStringLiteral("Dec 24, 2026 7:30\nDec 24, 2026 7:30\n"));
    }
};

// No widgets are involved, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
