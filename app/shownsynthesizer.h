#pragma once

#include "speechsynthesizer.h"

#include <QString>

#include <functional>
#include <utility>

// The synthesizer as the clock uses it: every text goes on to the real engine and is
// also handed to `shown`, so that what Horvik says can be read on the screen and by a
// screen reader. All of the clock's speech passes through this one object.
class ShownSynthesizer : public SpeechSynthesizer
{
public:
    ShownSynthesizer(SpeechSynthesizer& engine, std::function<void(const QString&)> shown)
        : engine(engine), shown(std::move(shown))
    {
    }

    void SayText(const QString& text) override;
    void Prepare(const QString& text) override { engine.Prepare(text); }
    int FindVoice(const QString& attributes) override { return engine.FindVoice(attributes); }
    void UseVoice(int voice) override { engine.UseVoice(voice); }

private:
    SpeechSynthesizer& engine;
    std::function<void(const QString&)> shown;
};
