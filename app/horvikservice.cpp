#include "horvikservice.h"

#include "shapedform.h"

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
    return Answer(commands->AddAlarm(whenText, messageFile));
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

void HorvikService::Stop()
{
    Answer(&ClockCommands::StopAlarm);
}

QString HorvikService::Snooze()
{
    return Answer(&ClockCommands::SnoozeAlarm);
}
