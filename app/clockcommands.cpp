#include "clockcommands.h"

#include "alarmnotice.h"
#include "alarmtable.h"
#include "atomicfile.h"
#include "clock.h"
#include "phrasehandler.h"
#include "shapedform.h"
#include "wavedata.h"
#include "whentext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// A modal window already open takes the request: a second one would stack on it.
bool RaiseOpenDialog()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return false;
    modal->raise();
    modal->activateWindow();
    return true;
}

// The when-text as FormatWhen writes it, or empty when Horvik cannot read it.
QString Normalized(const QString& whenText)
{
    const std::optional<QDateTime> moment = ParseWhen(whenText);
    if (!moment)
        return {};
    return FormatWhen(moment->date(), moment->time().hour(), moment->time().minute());
}

CommandResult Unreadable(const QString& whenText)
{
    return CommandResult::Failed(
        "InvalidTime", QStringLiteral("\"%1\" is not a date and time Horvik can read: write it "
                                      "like \"Dec 24, 2026 7:30\" (24-hour clock).")
                           .arg(whenText));
}

CommandResult NotSaved(const AlarmTable& table)
{
    return CommandResult::Failed(
        "NotSaved", QStringLiteral("Horvik could not write the file %1. The change holds until "
                                   "Horvik is closed.")
                        .arg(QDir::toNativeSeparators(table.storePath())));
}

} // namespace

CommandResult CommandResult::Failed(const char* error, const QString& message)
{
    CommandResult r;
    r.ok = false;
    r.error = QLatin1String(error);
    r.message = message;
    return r;
}

ClockCommands::ClockCommands(ShapedForm& form) : form(form) {}

CommandResult ClockCommands::Say(const QString& topic)
{
    // As if the phrase of that topic had been heard.
    if (!form.phraseHandler())
        return CommandResult::Failed("NoSpeech",
                                     QStringLiteral("Horvik has no voice to speak with."));
    form.phraseHandler()->HandlePhrase(topic, topic);
    return {};
}

CommandResult ClockCommands::TellTime()
{
    return Say(QStringLiteral("what time is it"));
}

CommandResult ClockCommands::ListAlarms()
{
    return Say(QStringLiteral("list alarms"));
}

CommandResult ClockCommands::Alarms() const
{
    CommandResult r;
    const AlarmTable& table = form.alarmTable();
    for (int slot : table.LiveSlots()) {
        const AlarmSlot alarm = table.slot(slot);
        r.text +=
            AlarmListText(alarm) +
            (alarm.voicePath.isEmpty() ? QString() : QStringLiteral(", with a voice message")) +
            QLatin1Char('\n');
    }
    return r;
}

CommandResult ClockCommands::EditorClosed() const
{
    // The editor keeps a message being recorded under the next slot's file name and
    // lists the alarms it knows: a change under it would take or lose that message.
    if (form.alarmEditor())
        return CommandResult::Failed("EditorOpen",
                                     QStringLiteral("The alarm editor is open: close it first."));
    return {};
}

CommandResult ClockCommands::AddAlarm(const QString& whenText, const QString& messageFile)
{
    const QString when = Normalized(whenText);
    if (when.isEmpty())
        return Unreadable(whenText);
    // As the editor judges it.
    if (!IsFutureWhen(when, form.clock().now()))
        return CommandResult::Failed("NotFuture", QStringLiteral("You can only set future alarms"));
    if (const CommandResult open = EditorClosed(); !open.ok)
        return open;

    AlarmTable& table = form.alarmTable();
    QString message;
    if (!messageFile.isEmpty()) {
        // Only a wave file that Horvik can play becomes a message, copied whole: the
        // alarm owns its copy, and the caller's file is left alone.
        if (!QFileInfo(messageFile).isFile() || !ReadWaveFile(messageFile))
            return CommandResult::Failed(
                "InvalidMessage",
                QStringLiteral("%1 is not a wave file Horvik can play.").arg(messageFile));
        QFile source(messageFile);
        if (!source.open(QIODevice::ReadOnly))
            return CommandResult::Failed("InvalidMessage",
                                         QStringLiteral("Horvik cannot read %1.").arg(messageFile));
        message = table.VoiceFileFor(table.topSlot() + 1);
        if (!WriteFileAtomically(message, source.readAll()))
            return CommandResult::Failed(
                "NotSaved", QStringLiteral("Horvik could not write the voice message %1.")
                                .arg(QDir::toNativeSeparators(message)));
    }
    table.AddAlarm(when, message);
    if (!table.SaveAlarms())
        return NotSaved(table);
    CommandResult r;
    r.text = when;
    return r;
}

CommandResult ClockCommands::DeleteAlarm(const QString& whenText)
{
    const QString when = Normalized(whenText);
    if (when.isEmpty())
        return Unreadable(whenText);
    if (const CommandResult open = EditorClosed(); !open.ok)
        return open;
    AlarmTable& table = form.alarmTable();
    for (int slot : table.LiveSlots()) {
        if (table.slot(slot).whenText != when)
            continue;
        table.ClearSlot(slot);
        if (!table.SaveAlarms())
            return NotSaved(table);
        return {};
    }
    return CommandResult::Failed("NoSuchAlarm",
                                 QStringLiteral("There is no alarm set for %1.").arg(when));
}

CommandResult ClockCommands::ShowAlarmEditor()
{
    // Looked at when the window would open: two requests in one go must not stack two.
    QTimer::singleShot(0, &form, [f = &form] {
        if (!RaiseOpenDialog())
            f->btnAlarmClick();
    });
    return {};
}

CommandResult ClockCommands::ShowOptions()
{
    QTimer::singleShot(0, &form, [f = &form] {
        if (!RaiseOpenDialog())
            f->Label1DblClick();
    });
    return {};
}

CommandResult ClockCommands::ShowHelp()
{
    QTimer::singleShot(0, &form, [f = &form] { f->ShowHelpContents(); });
    return {};
}

CommandResult ClockCommands::Raise()
{
    form.show();
    form.raise();
    form.activateWindow();
    RaiseOpenDialog();
    return {};
}

CommandResult ClockCommands::StopAlarm()
{
    if (!form.StopAlarm())
        return CommandResult::Failed("NotSounding", QStringLiteral("No alarm is sounding."));
    return {};
}

CommandResult ClockCommands::SnoozeAlarm()
{
    const std::optional<QString> when = form.SnoozeAlarm();
    if (!when)
        return CommandResult::Failed("NotSounding", QStringLiteral("No alarm is sounding."));
    CommandResult r;
    r.text = *when;
    return r;
}

CommandResult ClockCommands::Quit()
{
    QTimer::singleShot(0, &form, [f = &form] { f->Command1Click(); });
    return {};
}
