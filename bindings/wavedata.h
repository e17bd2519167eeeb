#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// 16-bit PCM held in memory: interleaved frames of `channels` samples at `sampleRate`.
struct WaveData
{
    std::vector<qint16> samples;
    int sampleRate = 0;
    int channels = 0;

    qint64 frames() const { return channels > 0 ? qint64(samples.size()) / channels : 0; }
    qint64 durationMs() const { return sampleRate > 0 ? frames() * 1000 / sampleRate : 0; }
};

// Reads any WAV file libsndfile understands (any rate, channels, 8/16/24/32-bit, float);
// nothing for a missing, unreadable, foreign or empty file.
std::optional<WaveData> ReadWaveFile(const QString& path);
// The same for a file's bytes already in memory.
std::optional<WaveData> DecodeWave(const QByteArray& bytes);

// A 16-bit PCM WAV file's bytes for the given samples; empty when they cannot be encoded.
QByteArray EncodeWave(const WaveData& wave);

// Mixes channels to `channels` (mono is copied to both sides, more than two are averaged)
// and resamples to `sampleRate` with libsoxr, without dither so results repeat exactly.
std::vector<qint16> ConvertPcm(const std::vector<qint16>& samples, int fromRate, int fromChannels,
                               int toRate, int toChannels);
