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

CommandResult NotFuture()
{
    return CommandResult::Failed("NotFuture", QStringLiteral("You can only set future alarms"));
}

CommandResult NotAWave(const QString& messageFile)
{
    return CommandResult::Failed(
        "InvalidMessage",
        QStringLiteral("%1 is not a wave file Horvik can play.").arg(messageFile));
}

CommandResult NoSuchAlarm(const QString& when)
{
    return CommandResult::Failed("NoSuchAlarm",
                                 QStringLiteral("There is no alarm set for %1.").arg(when));
}

CommandResult NotSaved(const AlarmTable& table)
{
    return CommandResult::Failed(
        "NotSaved", QStringLiteral("Horvik could not write the file %1. The change holds until "
                                   "Horvik is closed.")
                        .arg(QDir::toNativeSeparators(table.storePath())));
}

} // namespace

QString AlarmLines(const QList<AlarmSlot>& alarms)
{
    QString text;
    for (const AlarmSlot& alarm : alarms) {
        text += AlarmListText(alarm);
        if (!alarm.voicePath.isEmpty())
            text += QFileInfo(alarm.voicePath).isFile()
                        ? QStringLiteral(", with a voice message")
                        : QStringLiteral(", its voice message %1 is missing")
                              .arg(QDir::toNativeSeparators(alarm.voicePath));
        text += QLatin1Char('\n');
    }
    return text;
}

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
    const AlarmTable& table = form.alarmTable();
    QList<AlarmSlot> alarms;
    for (int slot : table.LiveSlots())
        alarms.append(table.slot(slot));
    CommandResult r;
    r.text = AlarmLines(alarms);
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

CommandResult AddAlarmTo(AlarmTable& table, const QDateTime& now, const QString& whenText,
                         const QString& messageFile,
                         const std::function<CommandResult()>& mayChange)
{
    const QString when = Normalized(whenText);
    if (when.isEmpty())
        return Unreadable(whenText);
    // As the editor judges it.
    if (!IsFutureWhen(when, now))
        return NotFuture();
    if (const CommandResult may = mayChange(); !may.ok)
        return may;

    QString message;
    if (!messageFile.isEmpty()) {
        // Only a wave file that Horvik can play becomes a message, copied whole: the
        // alarm owns its copy, and the caller's file is left alone.
        if (!QFileInfo(messageFile).isFile() || !ReadWaveFile(messageFile))
            return NotAWave(messageFile);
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

CommandResult DeleteAlarmFrom(AlarmTable& table, const QString& whenText,
                              const std::function<CommandResult()>& mayChange)
{
    const QString when = Normalized(whenText);
    if (when.isEmpty())
        return Unreadable(whenText);
    if (const CommandResult may = mayChange(); !may.ok)
        return may;
    for (int slot : table.LiveSlots()) {
        if (table.slot(slot).whenText != when)
            continue;
        table.ClearSlot(slot);
        if (!table.SaveAlarms())
            return NotSaved(table);
        return {};
    }
    return NoSuchAlarm(when);
}

CommandResult ClockCommands::AddAlarm(const QString& whenText, const QString& messageFile)
{
    return AddAlarmTo(form.alarmTable(), form.clock().now(), whenText, messageFile,
                      [this] { return EditorClosed(); });
}

CommandResult ClockCommands::DeleteAlarm(const QString& whenText)
{
    return DeleteAlarmFrom(form.alarmTable(), whenText, [this] { return EditorClosed(); });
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
