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
    DispatchSettings(
        pairs,
        {.voice =
             [&](const std::optional<QString>& value) {
                 opening.voiceOption = value == QLatin1String("female") ? 2 : 1;
             },
         .clock = [&](const std::optional<QString>& value) { clock = value.value_or(QString()); },
         .sayTime =
             [&](const std::optional<QString>& value) {
                 sayTime = value.value_or(QString());
                 // Any other value selects nothing and leaves an earlier selection
                 // standing.
                 if (sayTime == QLatin1String("1"))
                     opening.sayTimeOption = 5;
                 else if (sayTime == QLatin1String("2"))
                     opening.sayTimeOption = 6;
                 else if (sayTime == QLatin1String("3"))
                     opening.sayTimeOption = 7;
             }});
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
