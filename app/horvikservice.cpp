/*
 * Turns D-Bus calls into clock commands and their results into replies. The commands object exists
 * only between setWindow with a form and setWindow with null; outside that time a call fails with
 * NotReady. Both Answer overloads end in one place, where a failure becomes an error reply.
 * AddAlarm with a message file is the exception: it reads on a worker thread and sends its own
 * reply later.
 */
#include "horvikservice.h"

#include "shapedform.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>
#include <QThreadPool>

const QString HorvikService::kService = QStringLiteral("org.quorvanta.Horvik");
const QString HorvikService::kPath = QStringLiteral("/Horvik");
const QString HorvikService::kInterface = QStringLiteral("org.quorvanta.Horvik");

HorvikService::HorvikService(QObject* parent) : QObject(parent) {}

HorvikService::~HorvikService() = default;

void HorvikService::setWindow(ShapedForm* form)
{
    commands = form ? std::make_unique<ClockCommands>(*form) : nullptr;
}

QString HorvikService::Answer(const CommandResult& result)
{
    // The error reply takes the place of the normal one, so the text returned below is then not
    // sent. Outside a D-Bus call there is no caller to send it to. A fault of NotReady is named
    // org.quorvanta.Horvik.Error.NotReady.
    if (!result.ok && calledFromDBus())
        sendErrorReply(kInterface + QStringLiteral(".Error.") + result.error, result.message);
    return result.text;
}

QString HorvikService::Answer(CommandResult (ClockCommands::*command)())
{
    if (!commands)
        return Answer(CommandResult::Failed("NotReady", QStringLiteral("Horvik is starting.")));
    return Answer(((*commands).*command)());
}

void HorvikService::TellTime()
{
    Answer(&ClockCommands::TellTime);
}

void HorvikService::ListAlarms()
{
    Answer(&ClockCommands::ListAlarms);
}

QString HorvikService::Alarms()
{
    if (!commands)
        return Answer(CommandResult::Failed("NotReady", QStringLiteral("Horvik is starting.")));
    return Answer(commands->Alarms());
}

QString HorvikService::AddAlarm(const QString& whenText, const QString& messageFile)
{
    if (!commands)
        return Answer(CommandResult::Failed("NotReady", QStringLiteral("Horvik is starting.")));
    // With no file there is nothing to read, and without a D-Bus call there is no message to
    // answer later, so both cases finish here.
    if (messageFile.isEmpty() || !calledFromDBus())
        return Answer(commands->AddAlarm(whenText, messageFile));
    // A time that fails the check is answered at once, before a worker is started.
    if (const CommandResult checked = commands->CheckNewAlarm(whenText); !checked.ok)
        return Answer(checked);
    // The message is read and checked on a worker, so a large file never stops the clock;
    // the alarm is added on this thread once it is, and only then is the caller answered.
    setDelayedReply(true);
    // message() and connection() hold only while this slot runs, so the worker gets copies.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    QPointer<HorvikService> self(this);
    QThreadPool::globalInstance()->start([self, call, bus, whenText, messageFile] {
        MessageFile read = ReadMessageFile(messageFile);
        // Posted to the application object rather than the service, so a reply can go out even if
        // the service was destroyed meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, call, bus, whenText, read = std::move(read)]() mutable {
                // Checked again on this thread: setWindow(nullptr) may have dropped the commands
                // while the file was read.
                const CommandResult result =
                    self && self->commands
                        ? self->commands->AddAlarm(whenText, read)
                        : CommandResult::Failed("NotReady", QStringLiteral("Horvik is closing."));
                bus.send(result.ok ? call.createReply(result.text)
                                   : call.createErrorReply(kInterface + QStringLiteral(".Error.") +
                                                               result.error,
                                                           result.message));
            },
            Qt::QueuedConnection);
    });
    return {};
}

void HorvikService::DeleteAlarm(const QString& whenText)
{
    if (!commands) {
        Answer(CommandResult::Failed("NotReady", QStringLiteral("Horvik is starting.")));
        return;
    }
    Answer(commands->DeleteAlarm(whenText));
}

void HorvikService::ShowAlarmEditor()
{
    Answer(&ClockCommands::ShowAlarmEditor);
}

void HorvikService::ShowOptions()
{
    Answer(&ClockCommands::ShowOptions);
}

void HorvikService::ShowHelp()
{
    Answer(&ClockCommands::ShowHelp);
}

void HorvikService::Raise()
{
    Answer(&ClockCommands::Raise);
}

void HorvikService::Quit()
{
    Answer(&ClockCommands::Quit);
}

// Ends the sounding alarm, not the program, which is what Quit is for.
void HorvikService::Stop()
{
    Answer(&ClockCommands::StopAlarm);
}

QString HorvikService::Snooze()
{
    return Answer(&ClockCommands::SnoozeAlarm);
}
