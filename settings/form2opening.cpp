#include "form2opening.h"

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
    for (const SettingsPair& pair : pairs) {
        const QString value = pair.value.value_or(QString());
        if (pair.key == QLatin1String("voice")) {
            opening.voiceOption = value == QLatin1String("female") ? 2 : 1;
        } else if (pair.key == QLatin1String("clock")) {
            // A pattern not in the list leaves the list without a selection.
            opening.clockIndex = patterns.indexOf(value);
        } else if (pair.key == QLatin1String("saytime")) {
            // Any other value selects nothing and leaves an earlier selection standing.
            if (value == QLatin1String("1"))
                opening.sayTimeOption = 5;
            else if (value == QLatin1String("2"))
                opening.sayTimeOption = 6;
            else if (value == QLatin1String("3"))
                opening.sayTimeOption = 7;
        }
    }
    return opening;
}
