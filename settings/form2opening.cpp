#include "form2opening.h"

#include "startupsettings.h"

QStringList ClockPatterns()
{
    return {QStringLiteral("hh:mm ss"), QStringLiteral("hh:mm ss AMPM"),
            QStringLiteral("h:mm ss"),  QStringLiteral("h:mm ss AMPM"),
            QStringLiteral("hh:mm"),    QStringLiteral("hh:mm AMPM"),
            QStringLiteral("h:mm"),     QStringLiteral("h:mm AMPM")};
}

Form2Opening ChooseForm2Opening(const QList<SettingsPair>& pairs)
{
    Form2Opening opening;
    const QStringList patterns = ClockPatterns();
    QString clock;
    QString sayTime;
    for (const SettingsPair& pair : pairs) {
        const QString value = pair.value.value_or(QString());
        if (pair.key == QLatin1String("voice")) {
            opening.voiceOption = value == QLatin1String("female") ? 2 : 1;
        } else if (pair.key == QLatin1String("clock")) {
            clock = value;
        } else if (pair.key == QLatin1String("saytime")) {
            sayTime = value;
            // Any other value selects nothing and leaves an earlier selection standing.
            if (value == QLatin1String("1"))
                opening.sayTimeOption = 5;
            else if (value == QLatin1String("2"))
                opening.sayTimeOption = 6;
            else if (value == QLatin1String("3"))
                opening.sayTimeOption = 7;
        }
    }
    // Where the file chose nothing, the dialog shows what the clock runs with, so that
    // what the user sees is what "Save and Close" writes. A pattern not in the list
    // leaves the list without a selection.
    if (!opening.voiceOption)
        opening.voiceOption = kDefaultVoiceOption;
    opening.clockIndex = patterns.indexOf(clock.isEmpty() ? RunSettings().clockPattern : clock);
    if (sayTime.isEmpty())
        opening.sayTimeOption = 5;
    return opening;
}
