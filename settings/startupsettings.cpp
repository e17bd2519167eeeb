#include "startupsettings.h"

#include "form2opening.h"
#include "speechsynthesizer.h"

RunSettings ApplyStartupSettings(const QList<SettingsPair>& pairs, SpeechSynthesizer* synthesizer)
{
    RunSettings run;
    QString clock;
    // Every value but exactly "female" asks for a male voice.
    const auto selectVoice = [synthesizer](const std::optional<QString>& value) {
        if (!synthesizer)
            return;
        const bool female = value == QStringLiteral("female");
        synthesizer->UseVoice(
            synthesizer->FindVoice(female ? QStringLiteral("Mfgname=Microsoft;Gender=1")
                                          : QStringLiteral("Mfgname=Microsoft;Gender=2")));
    };
    DispatchSettings(
        pairs,
        {.voice = selectVoice,
         .clock = [&](const std::optional<QString>& value) { clock = value.value_or(QString()); },
         .sayTime = [&](const std::optional<QString>& value) { run.sayTimeMode = value; }});
    // Only the patterns the options dialog offers: a hand-written or hostile one (a pattern
    // of megabytes is rendered again every second) is the default.
    if (ClockPatterns().contains(clock))
        run.clockPattern = clock;
    return run;
}
