#include "phrasehandler.h"

#include "alarmtable.h"
#include "clock.h"
#include "clocktext.h"
#include "missedconversation.h"
#include "programdir.h"
#include "speechrecognizer.h"
#include "speechsynthesizer.h"
#include "startupsettings.h"
#include "wavedevice.h"

#include <QDateTime>

#include <utility>

PhraseHandler::PhraseHandler(AlarmTable& table, SpeechSynthesizer& dss, SpeechRecognizer& dsr,
                             WaveDevice& mmc1, const Clock& clock, const RunSettings& settings,
                             const MissedConversation& missed, QString programDir,
                             Callbacks callbacks)
    : table(table), dss(dss), dsr(dsr), mmc1(mmc1), clock(clock), settings(settings),
      missed(missed), programDir(std::move(programDir)), callbacks(std::move(callbacks))
{
}

QStringList PhraseHandler::MissPhrases()
{
    return {QStringLiteral("yes"), QStringLiteral("no")};
}

QStringList PhraseHandler::StartPhrases()
{
    return {QStringLiteral("what time is it?"), QStringLiteral("list alarms"),
            QStringLiteral("alarms"), QStringLiteral("help")};
}

void PhraseHandler::HandlePhrase(const QString& words, const QString& topic)
{
    // Exact, case-sensitive comparisons in a fixed order; the first match decides.
    if (topic == QLatin1String("what time is it")) {
        TellTime();
    } else if (topic == QLatin1String("miss")) {
        if (words == QLatin1String("yes")) {
            HearMissedAlarms();
            RestoreStartGrammar();
        } else if (words == QLatin1String("no")) {
            DiscardMissedAlarms();
            RestoreStartGrammar();
        } else if (words == QLatin1String("what can I say")) {
            if (callbacks.showPhraseList)
                callbacks.showPhraseList(MissPhrases());
        }
    } else if (topic == QLatin1String("what can I say")) {
        if (callbacks.showPhraseList)
            callbacks.showPhraseList(StartPhrases());
    } else if (topic == QLatin1String("help")) {
        if (callbacks.showHelp)
            callbacks.showHelp();
    } else if (topic == QLatin1String("list alarms")) {
        ListAlarms();
    }
}

QString PhraseHandler::TimeText(const QTime& time, const QString& clockPattern)
{
    const QString pattern =
        IsTwelveHourPattern(clockPattern) ? QStringLiteral("h:mm AMPM") : QStringLiteral("h:mm");
    return QStringLiteral("the time is ") + FormatClockText(time, pattern);
}

void PhraseHandler::TellTime()
{
    dss.SayText(TimeText(clock.now().time(), settings.clockPattern));
}

void PhraseHandler::PrepareTellTime()
{
    // The next minute too: a question asked as the minute turns finds its answer ready.
    const QDateTime now = clock.now();
    dss.Prepare(TimeText(now.time(), settings.clockPattern));
    dss.Prepare(TimeText(now.addSecs(60).time(), settings.clockPattern));
}

void PhraseHandler::ListAlarms()
{
    const QList<int> live = table.LiveSlots();
    for (int slot : live)
        SayAlarm(slot);
    // Silence would leave the user unsure whether the clock heard at all.
    if (live.isEmpty())
        dss.SayText(QStringLiteral("You have no alarms."));
}

void PhraseHandler::HearMissedAlarms()
{
    for (int slot = 0; slot <= table.topSlot(); ++slot) {
        // "Now" is read per slot: an alarm whose minute arrives while earlier messages
        // play is heard too, rather than left behind.
        if (!table.isMissed(slot, clock.now()))
            continue;
        SayAlarm(slot);
        // The device has let go of the file (SetFile with nothing), so it can be deleted.
        table.ClearSlot(slot);
    }
    Save();
}

void PhraseHandler::DiscardMissedAlarms()
{
    for (int slot : table.MissedSlots(missed.DiscardCutoff()))
        table.ClearSlot(slot);
    Save();
}

void PhraseHandler::RestoreStartGrammar()
{
    dsr.StopListening();
    dsr.LoadGrammarFile(ProgramPath(programDir, QStringLiteral("start.grm")));
    dsr.StartListening();
}

void PhraseHandler::SayAlarm(int slot)
{
    const AlarmSlot alarm = table.slot(slot);
    dss.SayText(alarm.whenText);
    if (alarm.voicePath.isEmpty())
        dss.SayText(QStringLiteral("no message,"));
    else
        PlayVoiceMessage(alarm.voicePath);
}

void PhraseHandler::PlayVoiceMessage(const QString& path)
{
    // The device reports nothing; a message that cannot be played is simply not heard.
    mmc1.CloseDevice();
    mmc1.SetFile(path);
    mmc1.CloseDevice();
    mmc1.OpenDevice();
    mmc1.RefreshDevice();
    mmc1.SetWait(true);
    mmc1.PlayDevice();
    mmc1.CloseDevice();
    mmc1.SetFile(QString());
}

void PhraseHandler::Save()
{
    if (!table.SaveAlarms() && callbacks.saveFailed)
        callbacks.saveFailed();
}
