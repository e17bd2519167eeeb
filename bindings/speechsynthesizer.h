#pragma once

#include <QString>

// The speaking engine DSS. SayText returns at once; texts given in quick
// succession are all spoken, in call order, none cutting off another.
class SpeechSynthesizer
{
public:
    virtual ~SpeechSynthesizer() = default;
    virtual void SayText(const QString& text) = 0;
    // A text likely to be said soon: an engine may render it ahead, so that SayText of it
    // starts sooner. Returns at once; says nothing.
    virtual void Prepare(const QString& /*text*/) {}
    // Attributes are key=value pairs joined by ';' ("Mfgname=Microsoft;Gender=1").
    // Unknown keys never stop a match; with no fit, the engine's default voice.
    virtual int FindVoice(const QString& attributes) = 0;
    virtual void UseVoice(int voice) = 0;
};
