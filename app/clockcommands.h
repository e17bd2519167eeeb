#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QDateTime;
class ShapedForm;
struct AlarmSlot;
class AlarmTable;

// The outcome of a command from outside the window (the session bus, the command line):
// on failure `error` names the fault ("NotFuture") and `message` says it for the user.
struct CommandResult
{
    bool ok = true;
    QString error;
    QString message;
    QString text; // what a command that answers with text returns

    static CommandResult Failed(const char* error, const QString& message);
};

// A message file as the caller gave it: its bytes, read and checked through one
// descriptor, or the refusal to tell the caller.
struct MessageFile
{
    QString path;
    QByteArray bytes;
    CommandResult refusal; // ok when the bytes are a wave file Horvik can play
};

// Reads and checks a message file. Touches nothing but the file, so it may run on any
// thread: a large file then never stops the clock.
MessageFile ReadMessageFile(const QString& path);

// One line per alarm, in the order given: its when-text, and whether it has a voice
// message (a message whose file has gone is said to be missing).
QString AlarmLines(const QList<AlarmSlot>& alarms);

// The checks of a new alarm's when-text that need no message: a call that fails them is
// answered before any file is read. On success `text` is the when-text as stored.
CommandResult CheckNewAlarm(const QDateTime& now, const QString& whenText,
                            const std::function<CommandResult()>& mayChange);

// The changes, on any table: `mayChange` says whether the table may be changed now,
// once the when-text has been judged. The message is read from its path, or given read.
CommandResult AddAlarmTo(AlarmTable& table, const QDateTime& now, const QString& whenText,
                         const QString& messageFile,
                         const std::function<CommandResult()>& mayChange);
CommandResult AddAlarmTo(AlarmTable& table, const QDateTime& now, const QString& whenText,
                         const MessageFile& messageFile,
                         const std::function<CommandResult()>& mayChange);
CommandResult DeleteAlarmFrom(AlarmTable& table, const QString& whenText,
                              const std::function<CommandResult()>& mayChange);

// What the voice commands and the windows do, for other programs: the clock's own
// handlers do the work, so a command acts exactly as the phrase or the click would.
class ClockCommands
{
public:
    explicit ClockCommands(ShapedForm& form);

    CommandResult TellTime();
    CommandResult ListAlarms();
    // One line per alarm, in the editor's order: its when-text, and whether it has a
    // voice message.
    CommandResult Alarms() const;
    // The editor's rules (see AddAlarmTo): a date and time Horvik can read, later than
    // now; the message (a wave file, optional) is copied to the new alarm's own file name.
    CommandResult AddAlarm(const QString& whenText, const QString& messageFile);
    // The same with a message already read (none when its path is empty).
    CommandResult AddAlarm(const QString& whenText, const MessageFile& message);
    // The checks of the when-text that need no message: a call that fails them is
    // answered before any file is read.
    CommandResult CheckNewAlarm(const QString& whenText) const;
    // Deletes the first alarm set for that minute, and its message.
    CommandResult DeleteAlarm(const QString& whenText);

    // The windows open once the caller has had its answer, since they are modal.
    CommandResult ShowAlarmEditor();
    CommandResult ShowOptions();
    CommandResult ShowHelp();
    CommandResult Raise();
    CommandResult Quit();
    // The sounding alarm: stopped, or set again ten minutes on (the answer's text is its
    // new date and time). Either fails when no alarm sounds.
    CommandResult StopAlarm();
    CommandResult SnoozeAlarm();

private:
    CommandResult Say(const QString& topic);
    CommandResult EditorClosed() const;

    ShapedForm& form;
};
