#pragma once

#include "soundcheck.h"
#include "testdirs.h"
#include "wavedata.h"

#include <cmath>
#include <vector>

// What the test sink heard, examined: where the program's chime starts, and tones.
namespace heard {

constexpr int kRate = 16000;

using soundcheck::ChimeAt16k;
using soundcheck::ChimeOnsets;

inline int Peak(const std::vector<qint16>& samples, qint64 from = 0, qint64 to = -1)
{
    if (to < 0 || to > qint64(samples.size()))
        to = qint64(samples.size());
    int peak = 0;
    for (qint64 i = std::max<qint64>(0, from); i < to; ++i)
        peak = std::max(peak, std::abs(int(samples[size_t(i)])));
    return peak;
}

// Milliseconds of a recording, in 20 ms frames, louder than -45 dB of full scale.
inline int LoudMs(const std::vector<qint16>& samples)
{
    constexpr size_t frame = kRate / 50;
    int loudMs = 0;
    for (size_t i = 0; i + frame <= samples.size(); i += frame) {
        double sum = 0;
        for (size_t k = 0; k < frame; ++k)
            sum += double(samples[i + k]) * samples[i + k];
        if (10 * std::log10(sum / frame / (32768.0 * 32768.0) + 1e-12) > -45)
            loudMs += 20;
    }
    return loudMs;
}

// A message as the editor would have recorded it: a tone that stands apart from the chime.
inline QByteArray ToneWave(double hz, int ms)
{
    WaveData w;
    w.sampleRate = kRate;
    w.channels = 1;
    w.samples = soundcheck::Tone(hz, ms, kRate, 0.4);
    return EncodeWave(w);
}

} // namespace heard
