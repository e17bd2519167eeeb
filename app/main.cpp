#include "accessibility.h"
#include "alarmtable.h"
#include "audiowavedevice.h"
#include "clock.h"
#include "clockstart.h"
#include "commandline.h"
#include "desktopnotices.h"
#include "desktopnotifier.h"
#include "form2.h"
#include "horvikservice.h"
#include "listeningengine.h"
#include "modelcommands.h"
#include "programdir.h"
#include "shapedform.h"
#include "speakingengine.h"
#include "statelock.h"
#include "voicedownloadpanel.h"
#include "voicenotice.h"
#include "voicestore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

// The clock's speaking engine, once made: a voice downloaded from the options speaks at once.
QPointer<SpeakingEngine> runningVoice;

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Horvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HORVIK_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // A name whose bytes are not UTF-8 would reach Horvik changed, naming another file.
        if (!NameSurvivesDecoding(argv[i])) {
            err << "horvik: \"" << ShownBytes(argv[i])
                << "\" is not UTF-8 text, so Horvik cannot name that file. Rename it and try "
                   "again."
                << Qt::endl;
            return 1;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    const CommandLine line = ParseCommandLine(parser, arguments, QDir::currentPath());
    if (!line.error.isEmpty()) {
        err << "horvik: " << line.error << "\nTry 'horvik --help'." << Qt::endl;
        return 1;
    }
    if (line.help) {
        // Without an application object the parser cannot name the program.
        out << parser.helpText().replace(QStringLiteral("<executable_name>"),
                                         QStringLiteral("horvik"))
            << Qt::flush;
        return 0;
    }
    if (line.version) {
        out << "Horvik " << QCoreApplication::applicationVersion() << Qt::endl;
        return 0;
    }

    // The model commands need neither a window nor a running clock.
    if (line.downloadModel || !line.checkModel.isEmpty() || line.downloadVoices ||
        !line.checkVoice.isEmpty()) {
        QCoreApplication core(argc, argv);
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        if (line.downloadModel)
            return DownloadModelCommand(ProgramDirectory(), terminal, out, err);
        if (line.downloadVoices)
            return DownloadVoicesCommand(terminal, out, err);
        if (!line.checkVoice.isEmpty())
            return CheckVoiceCommand(line.checkVoice, out, err);
        return CheckModelCommand(line.checkModel, out, err);
    }

    // A command from a terminal without a display still reaches a running clock.
    const bool display = HasDisplay();
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Form2::SetVoicePanelMaker([](QWidget* parent) -> QWidget* {
        auto* panel = new VoiceDownloadPanel(parent);
        QObject::connect(panel, &VoiceDownloadPanel::installed, panel, [] {
            if (runningVoice)
                runningVoice->VoicesInstalled();
        });
        return panel;
    });
    // Before any window is read by a screen reader, so the program's own node is Horvik's.
    InstallAccessibility();

    // One clock per session: the first copy owns the bus name; a later one hands its
    // commands to it and ends. The object is there before the name, so no caller finds
    // the name without it. Commands with no clock to take them never make this copy the
    // clock: they are answered here, or start one of its own.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!line.clock && !line.requests.isEmpty() && bus.isConnected() &&
        bus.interface()->isServiceRegistered(HorvikService::kService))
        return HandOver(bus, line.requests, out, err);
    // Checked before commands are answered here or by a clock of its own, since both keep
    // the store there. Qt names the program's folder by decoding its bytes: a name that is
    // not UTF-8 comes back naming no folder, and neither data files nor alarms are found.
    if (const QByteArray folder = ProgramDirectoryBytes(); !NameSurvivesDecoding(folder)) {
        const QString text = QStringLiteral("Horvik cannot run from the folder \"%1\": its name "
                                            "is not UTF-8 text. Move Horvik to a folder whose "
                                            "name is, or rename this one.")
                                 .arg(ShownBytes(folder));
        err << "horvik: " << text << Qt::endl;
        if (line.requests.isEmpty())
            QMessageBox::warning(nullptr, QStringLiteral("Horvik"), text);
        return 1;
    }
    const QString programDir = ProgramDirectory();
    QString stateDir = StateDirectory();
    // The store could not hold the program folder's name, and there is no folder of the
    // user's own to keep the alarms in instead: saving there would lose their messages.
    if (stateDir.isEmpty() && !StorablePath(programDir)) {
        const QString text =
            QStringLiteral("Horvik cannot keep alarms in the folder \"%1\": its name holds a "
                           "double quote or a line break, and there is no folder of your own "
                           "(HOME or XDG_DATA_HOME) to keep them in instead. Move Horvik to "
                           "another folder, or set HOME.")
                .arg(ShownBytes(QFile::encodeName(programDir)));
        err << "horvik: " << text << Qt::endl;
        if (line.requests.isEmpty())
            QMessageBox::warning(nullptr, QStringLiteral("Horvik"), text);
        return 1;
    }
    if (!line.clock && !line.requests.isEmpty())
        return RunWithoutClock(line.requests, QCoreApplication::applicationFilePath(),
                               bus.isConnected() ? &bus : nullptr, display, out, err);
    HorvikService service;
    if (bus.isConnected()) {
        bus.registerObject(HorvikService::kPath, &service, QDBusConnection::ExportAllSlots);
        if (!bus.registerService(HorvikService::kService)) {
            bus.unregisterObject(HorvikService::kPath);
            return HandOver(bus, line.requests, out, err);
        }
    }
    if (!display) {
        err << "horvik: Horvik is not running, and there is no display to start it on." << Qt::endl;
        return 1;
    }

    if (stateDir.isEmpty())
        stateDir = programDir; // saves fail there, and say so
    // A second writer of the same store would lose the first one's alarms: a copy that
    // cannot take the lock closes before it writes anything. (A directory where no lock
    // can be made cannot be written either; every save there fails and says so.)
    const QString lockPath = ProgramPath(stateDir, QStringLiteral("alarms.lock"));
    const QString lockProblem = ClearUnusableLock(lockPath);
    QLockFile lock(lockPath);
    if (!lockProblem.isEmpty() ||
        (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError)) {
        qint64 pid = 0;
        const QString text =
            !lockProblem.isEmpty()
                ? QStringLiteral("Horvik cannot lock its alarms: %1 This copy closes without "
                                 "changing them.")
                      .arg(lockProblem)
            : lock.getLockInfo(&pid, nullptr, nullptr)
                ? UnreachableClock(pid, bus.isConnected())
                : QStringLiteral("Horvik is already running with these alarms (a process holds "
                                 "%1). This copy closes without changing them.")
                      .arg(QDir::toNativeSeparators(lockPath));
        err << "horvik: " << text << Qt::endl;
        if (line.requests.isEmpty() && !line.clock)
            QMessageBox::warning(nullptr, QStringLiteral("Horvik"), text);
        return 1;
    }

    // The engines and the device live as long as the window that uses them.
    SystemClock clock;
    SpeakingEngine DSS({.programDir = programDir});
    runningVoice = &DSS;
    ListeningEngine::Options recognition;
    recognition.grammar.settingsPath = SpeechRecognizer::OptionsPath(stateDir);
    // What Horvik learnt of the user's voice is state like the rest.
    recognition.grammar.voiceDir = VoiceStore::In(stateDir).Dir();
    ListeningEngine DSR(recognition);
    AudioWaveDevice MMC1;
    // Before the window: its watcher calls the notifier until the window is gone.
    DesktopNotifier notifier(bus);
    ShapedForm window(&DSS, &DSR, &MMC1, &clock, programDir, stateDir);
    TellVoiceNotLoadedAtStart(DSR.Grammar(), &window);
    TellWhenModelFails(DSR, &window);
    TellWhenVoiceFails(DSS, &window);
    service.setWindow(&window);
    ConnectAlarmNotices(window, notifier);
    NotifyMissedAlarms(window, notifier);
    window.show();

    // This copy's own commands, once the window is up. The clock runs on whatever they
    // answer: a failure is printed, and the session has its clock all the same.
    ClockCommands commands(window);
    if (!line.requests.isEmpty())
        QTimer::singleShot(0, &window, [&] {
            RunRequests(
                line.requests, [&](const ClockRequest& r) { return CallOwnClock(commands, r); },
                out, err);
        });
    const int exitCode = app.exec();
    service.setWindow(nullptr);
    return exitCode;
}
