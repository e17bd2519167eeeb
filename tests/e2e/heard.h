#pragma once

#include "soundcheck.h"
#include "testdirs.h"
#include "wavedata.h"

#include <cmath>
#include <vector>

// What the test sink heard, examined: where the program's chime starts, and tones.
namespace heard {

constexpr int kRate = 16000;

// The build's chime as the sink's recording holds it: 16 kHz mono.
inline std::vector<qint16> ChimeAt16k()
{
    const auto chime = ReadWaveFile(BuiltProgramDir() + QStringLiteral("/chimes.wav"));
    if (!chime)
        return {};
    return ConvertPcm(chime->samples, chime->sampleRate, chime->channels, kRate, 1);
}

// Where the chime's opening (its first 60 ms of sound) starts in a recording: the places
// where the normalized cross-correlation peaks above 0.8, at least half a chime apart.
inline std::vector<qint64> ChimeOnsets(const std::vector<qint16>& heard,
                                       const std::vector<qint16>& chime)
{
    const qint64 start = soundcheck::FirstLoud(chime, 1000);
    if (start < 0)
        return {};
    const qint64 n = std::min<qint64>(kRate * 60 / 1000, qint64(chime.size()) - start);
    std::vector<double> t(static_cast<size_t>(n));
    double tt = 0;
    for (qint64 i = 0; i < n; ++i) {
        t[size_t(i)] = chime[size_t(start + i)];
        tt += t[size_t(i)] * t[size_t(i)];
    }
    std::vector<qint64> onsets;
    const qint64 minGap = qint64(chime.size()) / 2;
    double best = 0;
    qint64 bestAt = -1;
    for (qint64 at = 0; at + n <= qint64(heard.size()); ++at) {
        // Silence cannot hold the chime; skip it cheaply.
        if (heard[size_t(at)] == 0 && bestAt < 0)
            continue;
        double xy = 0, xx = 0;
        for (qint64 i = 0; i < n; ++i) {
            const double x = heard[size_t(at + i)];
            xy += x * t[size_t(i)];
            xx += x * x;
        }
        const double ncc = xx > 0 ? xy / std::sqrt(xx * tt) : 0;
        if (ncc > 0.8 && ncc > best) {
            best = ncc;
            bestAt = at;
        }
        if (bestAt >= 0 && at - bestAt > minGap) {
            onsets.push_back(bestAt);
            best = 0;
            bestAt = -1;
        }
    }
    if (bestAt >= 0)
        onsets.push_back(bestAt);
    return onsets;
}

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
