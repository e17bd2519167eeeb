#pragma once

#include <QtGlobal>

#include <vector>

// A rendered text: 16-bit mono PCM at its sample rate.
struct SpeechClip
{
    std::vector<qint16> samples;
    int sampleRate = 16000;
};
