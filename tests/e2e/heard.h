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
