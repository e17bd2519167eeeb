#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// Audio of one utterance as a microphone would hear it: the speech with quiet before
// and after, and white noise at a chosen level below the speech (fixed seed, so the
// same call gives the same samples). Used to settle a fresh decoder and to build the
// test and tuning corpora.
struct UtteranceAudio
{
    int leadMs = 500;
    int tailMs = 800;
    double snrDb = 30; // noise level below the speech's average level
    std::uint32_t seed = 1;

    std::vector<qint16> Make(const std::vector<qint16>& speech) const;
};

// Root-mean-square level of samples, in dB of full scale.
double LevelDb(const std::vector<qint16>& samples);
// Adds noise (any length; repeated as needed) to audio so that the audio's average
// level stands snrDb above it.
void MixNoise(std::vector<qint16>& audio, const std::vector<qint16>& noise, double snrDb,
              double referenceDb);
