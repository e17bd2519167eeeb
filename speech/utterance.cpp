/*
 * Builds 16 kHz utterances by padding speech with silence and mixing in seeded noise, scaled by
 * the levels LevelDb measures.
 */
#include "utterance.h"

#include <algorithm>
#include <cmath>
#include <random>

double LevelDb(const std::vector<qint16>& samples)
{
    double sum = 0;
    for (qint16 s : samples)
        sum += double(s) * s;
    const double rms = std::sqrt(sum / std::max<std::size_t>(samples.size(), 1)) / 32768.0;
    // The floor makes silence or an empty list -180 dB instead of the logarithm of zero.
    return 20.0 * std::log10(std::max(rms, 1e-9));
}

void MixNoise(std::vector<qint16>& audio, const std::vector<qint16>& noise, double snrDb,
              double referenceDb)
{
    if (noise.empty())
        return;
    // Speech and noise both at -20 dB with snrDb 30 give 10^-1.5, a gain of about 0.03.
    const double gain = std::pow(10.0, (referenceDb - snrDb - LevelDb(noise)) / 20.0);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = qint16(std::clamp(audio[i] + gain * noise[i % noise.size()], -32768.0, 32767.0));
}

std::vector<qint16> UtteranceAudio::Make(const std::vector<qint16>& speech) const
{
    std::vector<qint16> audio(std::size_t(leadMs) * 16, 0);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.resize(audio.size() + std::size_t(tailMs) * 16, 0);
    std::vector<qint16> noise(audio.size());
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, 3000.0);
    for (qint16& s : noise)
        s = qint16(std::clamp(gauss(rng), -32768.0, 32767.0));
    // The reference is the bare speech, since the padding would lower the measured level.
    MixNoise(audio, noise, snrDb, LevelDb(speech));
    return audio;
}
