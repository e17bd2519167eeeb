/*
 * Brings the clock's engines, files and alarm table to a running state, and quiets the engines
 * again at shutdown. Each action runs in its own RunStep, so an exception costs only the rest of
 * that action. The steps share one LoadResult, whose defaults stand wherever a step failed, and
 * the missed count found while loading decides the grammar and the spoken question.
 */
#include "loadstep.h"

#include "alarmtable.h"
#include "atomicfile.h"
#include "clock.h"
#include "programdir.h"
#include "settingsfile.h"
#include "speechrecognizer.h"
#include "speechsynthesizer.h"
#include "wavedevice.h"

#include <QFileInfo>

namespace {

// Start-up and shutdown never stop for a failing step; this is the one place that
// skips it.
template <typename Step> void RunStep(Step&& step)
{
    try {
        step();
    } catch (...) {
    }
}

} // namespace

int CountMissedAlarms(const AlarmTable& table, const QDateTime& now)
{
    return int(table.MissedSlots(now).size());
}

QString MissedAlarmQuestion(int missedCount)
{
    const bool many = missedCount > 1;
    return QStringLiteral("you missed ") + QString::number(missedCount) +
           (many ? QStringLiteral("alarms") : QStringLiteral("alarm")) +
           QStringLiteral(", will you like to hear ") +
           (many ? QStringLiteral("them") : QStringLiteral("it")) + QStringLiteral(" ?");
}

LoadResult RunLoadStep(AlarmTable& table, const Engines& engines, const Clock& clock,
                       const QString& programDir)
{
    return RunLoadStep(table, engines, clock, programDir, programDir);
}

LoadResult RunLoadStep(AlarmTable& table, const Engines& engines, const Clock& clock,
                       const QString& programDir, const QString& stateDir)
{
    LoadResult result;
    RunStep([&] {
        if (engines.MMC1)
            engines.MMC1->HidePanel();
    });
    // A save cut short by a kill leaves its temporary file beside the file it was to
    // replace; the files themselves are whole.
    RunStep([&] {
        // Each file is cleaned in its own directory, since the table's store need not lie in
        // stateDir.
        for (const QString& path :
             {table.storePath(), SettingsPath(stateDir), SpeechRecognizer::OptionsPath(stateDir)}) {
            const QFileInfo file(path);
            RemoveInterruptedSaves(file.path(), {file.fileName()});
        }
    });
    RunStep([&] { table.EnsureAlarmFile(); });
    RunStep([&] { EnsureSettingsFile(stateDir); });
    // If reading or applying throws, the assignment never happens and the default settings remain.
    RunStep([&] { result.settings = ApplyStartupSettings(ReadSettings(stateDir), engines.DSS); });
    // Counting shares the step with loading: if the load throws, missedCount stays 0 and start-up
    // goes on with "start.grm" and no question.
    RunStep([&] {
        table.LoadAlarms();
        result.missedCount = CountMissedAlarms(table, clock.now());
    });

    const bool missed = result.missedCount > 0;
    const QString grammar =
        ProgramPath(programDir, missed ? QStringLiteral("miss.grm") : QStringLiteral("start.grm"));
    // Loading the grammar and listening are separate steps, so listening is still tried after a
    // failed load.
    RunStep([&] {
        if (engines.DSR)
            engines.DSR->LoadGrammarFile(grammar);
    });
    RunStep([&] {
        if (engines.DSR)
            engines.DSR->StartListening();
    });
    if (missed) {
        RunStep([&] {
            if (engines.DSS)
                engines.DSS->SayText(MissedAlarmQuestion(result.missedCount));
        });
        // Set outside the step, so the question counts as asked even with no synthesizer or when
        // speaking throws. ShapedForm passes the count on when this is above 0.
        result.missedPrompt = 1;
    }
    return result;
}

void RunUnloadStep(const Engines& engines)
{
    // Three separate steps: a recognizer that fails to stop does not keep the device from being
    // closed.
    RunStep([&] {
        if (engines.DSR)
            engines.DSR->StopListening();
    });
    RunStep([&] {
        if (engines.MMC1)
            engines.MMC1->CloseDevice();
    });
    RunStep([&] {
        if (engines.MMC1)
            engines.MMC1->SetFile(QString());
    });
}
