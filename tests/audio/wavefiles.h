#pragma once

#include <QString>
#include <QtGlobal>

#include <sndfile.h>

#include <vector>

// Writes and reads real wave files with libsndfile, in any of its formats.
namespace wavefiles {

// Mono samples written to every channel, in `format` (SF_FORMAT_PCM_16, _PCM_U8, ...).
inline bool Write(const QString& path, const std::vector<qint16>& mono, int rate, int channels,
                  int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!sf)
        return false;
    // Written as normalized floats, so float files hold -1..1 as players expect (a
    // 16-bit write would store them unscaled).
    std::vector<float> frames;
    frames.reserve(mono.size() * size_t(channels));
    for (qint16 s : mono)
        for (int c = 0; c < channels; ++c)
            frames.push_back(float(s) / 32768.0f);
    const sf_count_t n = sf_count_t(mono.size());
    const bool ok = sf_writef_float(sf, frames.data(), n) == n;
    sf_close(sf);
    return ok;
}

struct Read
{
    SF_INFO info{};
    std::vector<qint16> samples;
    bool ok = false;
};

inline Read ReadBack(const QString& path)
{
    Read r;
    SNDFILE* sf = sf_open(path.toLocal8Bit().constData(), SFM_READ, &r.info);
    if (!sf)
        return r;
    r.samples.resize(size_t(r.info.frames) * size_t(r.info.channels));
    r.ok = sf_readf_short(sf, r.samples.data(), r.info.frames) == r.info.frames;
    sf_close(sf);
    return r;
}

} // namespace wavefiles
