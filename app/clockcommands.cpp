/*
 * Carries out outside requests on the running clock and answers each with a CommandResult: an ok
 * flag, a short error name with a sentence for people, or a text. The alarm work sits in free
 * functions that take the table, the current time and a mayChange callback, so it needs no window;
 * the ClockCommands methods supply these from the form, with EditorClosed as the callback. Adding
 * goes in a fixed order: judge the time, ask mayChange, read the message, judge again, write the
 * message copy, change the table, save. Requests that open a window or quit are queued on the
 * event loop, so their ok means accepted, not finished.
 */
#include "clockcommands.h"

#include "alarmnotice.h"
#include "alarmtable.h"
#include "atomicfile.h"
#include "clock.h"
#include "phrasehandler.h"
#include "regularfile.h"
#include "shapedform.h"
#include "wavedata.h"
#include "whentext.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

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
    // Adding and deleting both go through this, because DeleteAlarmFrom finds an alarm by
    // comparing strings: the same moment typed in two ways must end as one text. Only the date,
    // hour and minute are kept.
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

CommandResult NoSuchAlarm(const QString& when)
{
    return CommandResult::Failed("NoSuchAlarm",
                                 QStringLiteral("There is no alarm set for %1.").arg(when));
}

CommandResult NotSaved(const AlarmTable& table)
{
    // The table in memory has already changed when this is returned, so a failed result here does
    // not mean that nothing happened.
    return CommandResult::Failed(
        "NotSaved", QStringLiteral("Horvik could not write the file %1. The change holds until "
                                   "Horvik is closed.")
                        .arg(QDir::toNativeSeparators(table.storePath())));
}

} // namespace

QString AlarmLines(const QList<AlarmSlot>& alarms)
{
    // Each alarm ends with its own newline, so an empty list gives an empty text. The voice file
    // is looked for at the time of the call, which is how one removed since the alarm was set gets
    // told as missing.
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
    // A result made by default counts as success: the methods here return {} for it, and only this
    // function sets ok to false.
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
    // Read straight from the table and returned as text, so unlike ListAlarms this works without a
    // voice.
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

MessageFile ReadMessageFile(const QString& path)
{
    // The path is set before anything can fail and stays set in a refusal; only the bytes are
    // dropped. AddAlarmTo looks at the refusal first, then takes an empty path to mean that no
    // message was asked for.
    MessageFile m;
    m.path = path;
    const auto refuse = [&m](const char* error, const QString& text) {
        m.refusal = CommandResult::Failed(error, text);
        m.bytes.clear();
        return m;
    };
    const QString shown = QDir::toNativeSeparators(path);
    // One descriptor for the check and the copy: a file swapped after the check is not
    // the one copied. A fifo or a device is no message.
    FileRefusal why = FileRefusal::None;
    const int fd = OpenRegularFile(path, Links::Follow, &why);
    if (fd < 0 && why == FileRefusal::Unreadable)
        return refuse("InvalidMessage", QStringLiteral("Horvik cannot read %1.").arg(shown));
    if (fd < 0)
        return refuse("InvalidMessage",
                      QStringLiteral("%1 is not a wave file Horvik can play.").arg(shown));
    // The descriptor is closed before the result is judged, so none of the returns below has to
    // close it.
    const RegularFileRead read = ReadDescriptor(fd, kMaxVoiceMessageBytes);
    ::close(fd);
    // Asked before the test for missing bytes, so that a file over the limit gets its own error
    // name and is not reported as unreadable.
    if (read.refusal == FileRefusal::TooLarge)
        return refuse("MessageTooLarge",
                      QStringLiteral("%1 is larger than %2 MB, the most Horvik takes for a voice "
                                     "message.")
                          .arg(shown)
                          .arg(kMaxVoiceMessageBytes / (1024 * 1024)));
    if (!read.bytes)
        return refuse("InvalidMessage", QStringLiteral("Horvik cannot read %1.").arg(shown));
    // Decoded only as a test. The file's bytes are kept as they were read, and those are what gets
    // copied for the alarm.
    if (!DecodeWave(*read.bytes))
        return refuse("InvalidMessage",
                      QStringLiteral("%1 is not a wave file Horvik can play.").arg(shown));
    m.bytes = *read.bytes;
    return m;
}

CommandResult CheckNewAlarm(const QDateTime& now, const QString& whenText,
                            const std::function<CommandResult()>& mayChange)
{
    // The order decides which error the caller sees: unreadable, then not in the future, then
    // whatever mayChange refuses. On success the text is the normalized time, which AddAlarmTo
    // stores as the alarm's time.
    const QString when = Normalized(whenText);
    if (when.isEmpty())
        return Unreadable(whenText);
    // As the editor judges it.
    if (!IsFutureWhen(when, now))
        return NotFuture();
    if (const CommandResult may = mayChange(); !may.ok)
        return may;
    CommandResult r;
    r.text = when;
    return r;
}

CommandResult AddAlarmTo(AlarmTable& table, const QDateTime& now, const QString& whenText,
                         const MessageFile& messageFile,
                         const std::function<CommandResult()>& mayChange)
{
    // Again for a message read meanwhile: the clock or the editor may have moved on.
    const CommandResult checked = CheckNewAlarm(now, whenText, mayChange);
    if (!checked.ok)
        return checked;
    // Judged after the time and the editor, so a bad time is reported even when the message is bad
    // too.
    if (!messageFile.refusal.ok)
        return messageFile.refusal;
    QString message;
    if (!messageFile.path.isEmpty()) {
        // The alarm owns its copy, and the caller's file is left alone.
        message = table.VoiceFileFor(table.topSlot() + 1);
        // The copy is written under the name for the slot after the top one, before the table is
        // touched: with a top slot of 4 it gets the name for slot 5. If the write fails, no alarm
        // has been added that would point to a message that isn't there.
        if (!WriteFileAtomically(message, messageFile.bytes))
            return CommandResult::Failed(
                "NotSaved", QStringLiteral("Horvik could not write the voice message %1.")
                                .arg(QDir::toNativeSeparators(message)));
    }
    table.AddAlarm(checked.text, message);
    if (!table.SaveAlarms())
        return NotSaved(table);
    return checked;
}

CommandResult AddAlarmTo(AlarmTable& table, const QDateTime& now, const QString& whenText,
                         const QString& messageFile,
                         const std::function<CommandResult()>& mayChange)
{
    // A call that fails on its time is answered before any file is read.
    if (const CommandResult checked = CheckNewAlarm(now, whenText, mayChange); !checked.ok)
        return checked;
    // An empty file name becomes a default MessageFile, whose refusal is ok and whose path is
    // empty: an alarm without a message.
    return AddAlarmTo(table, now, whenText,
                      messageFile.isEmpty() ? MessageFile{} : ReadMessageFile(messageFile),
                      mayChange);
}

// Does not ask for a future time, so an alarm whose moment has passed can still be removed. One
// call clears the first live slot with that time; a second alarm at the same minute would take a
// second call.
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

CommandResult ClockCommands::AddAlarm(const QString& whenText, const MessageFile& message)
{
    return AddAlarmTo(form.alarmTable(), form.clock().now(), whenText, message,
                      [this] { return EditorClosed(); });
}

CommandResult ClockCommands::CheckNewAlarm(const QString& whenText) const
{
    // The leading :: is needed: inside the class the plain name finds this one-argument method and
    // hides the free function.
    return ::CheckNewAlarm(form.clock().now(), whenText, [this] { return EditorClosed(); });
}

CommandResult ClockCommands::DeleteAlarm(const QString& whenText)
{
    return DeleteAlarmFrom(form.alarmTable(), whenText, [this] { return EditorClosed(); });
}

// The lambda holds the form and not this object, so it does not matter whether the ClockCommands
// outlives the call. With the form as context, Qt drops the queued call if the form is destroyed
// first.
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
    // Comes last, so that an open modal window ends up above the clock just raised. Having none
    // open is no failure, hence the ignored result.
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
    // The text tells the caller the time the form gave for the snoozed alarm.
    r.text = *when;
    return r;
}

CommandResult ClockCommands::Quit()
{
    // Queued, so that the caller has its result before the closing starts.
    QTimer::singleShot(0, &form, [f = &form] { f->Command1Click(); });
    return {};
}
