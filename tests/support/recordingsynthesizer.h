/*
 * Keeps the arguments of each call in a list per method and, for all but Prepare, also adds a line
 * to the shared log, which holds the order across the fakes.
 */
#pragma once

#include "calllog.h"
#include "speechsynthesizer.h"

#include <QStringList>

// Records what the program asks the synthesizer; speaks nothing.
class RecordingSynthesizer : public SpeechSynthesizer
{
public:
    explicit RecordingSynthesizer(CallLog* log = nullptr) : log(log) {}

    void SayText(const QString& text) override
    {
        spoken.append(text);
        note(QStringLiteral("DSS.SayText(%1)").arg(text));
    }
    void Prepare(const QString& text) override { prepared.append(text); }
    int FindVoice(const QString& attributes) override
    {
        findVoiceCalls.append(attributes);
        note(QStringLiteral("DSS.FindVoice(%1)").arg(attributes));
        // "Gender=1" anywhere in the text gives femaleVoice; anything else, even an empty string,
        // gives maleVoice.
        return attributes.contains(QLatin1String("Gender=1")) ? femaleVoice : maleVoice;
    }
    void UseVoice(int voice) override
    {
        usedVoices.append(voice);
        note(QStringLiteral("DSS.UseVoice(%1)").arg(voice));
    }

    QStringList spoken;
    QStringList prepared;
    QStringList findVoiceCalls;
    QList<int> usedVoices;
    int femaleVoice = 1;
    int maleVoice = 2;

private:
    void note(const QString& c)
    {
        if (log)
            log->add(c);
    }
    // Not owned, and may be null: then only the lists are filled.
    CallLog* log;
};
