#include "startupsettings.h"

#include "form2opening.h"
#include "speechsynthesizer.h"

RunSettings ApplyStartupSettings(const QList<SettingsPair>& pairs, SpeechSynthesizer* synthesizer)
{
    RunSettings run;
    QString clock;
    for (const SettingsPair& pair : pairs) {
        if (pair.key == QLatin1String("voice")) {
            // Every value but exactly "female" asks for a male voice.
            const bool female = pair.value == QStringLiteral("female");
            if (synthesizer) {
                const int voice =
                    synthesizer->FindVoice(female ? QStringLiteral("Mfgname=Microsoft;Gender=1")
                                                  : QStringLiteral("Mfgname=Microsoft;Gender=2"));
                synthesizer->UseVoice(voice);
            }
        } else if (pair.key == QLatin1String("clock")) {
            clock = pair.value.value_or(QString());
        } else if (pair.key == QLatin1String("saytime")) {
            run.sayTimeMode = pair.value;
        }
    }
    // Only the patterns the options dialog offers: a hand-written or hostile one (a pattern
    // of megabytes is rendered again every second) is the default.
    if (ClockPatterns().contains(clock))
        run.clockPattern = clock;
    return run;
}
