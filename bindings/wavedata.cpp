#include "wavedata.h"

#include <QFile>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// libsndfile reads and writes through these, so the bytes can go through QFile/QSaveFile.
struct MemoryIo
{
    QByteArray bytes;
    sf_count_t pos = 0;
};

sf_count_t ioLength(void* user)
{
    return static_cast<MemoryIo*>(user)->bytes.size();
}

sf_count_t ioSeek(sf_count_t offset, int whence, void* user)
{
    auto* io = static_cast<MemoryIo*>(user);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io->pos : io->bytes.size();
    io->pos = std::max<sf_count_t>(0, base + offset);
    return io->pos;
}

sf_count_t ioRead(void* ptr, sf_count_t count, void* user)
{
    auto* io = static_cast<MemoryIo*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(io->bytes.size() - io->pos, 0, count);
    if (n > 0)
        std::memcpy(ptr, io->bytes.constData() + io->pos, size_t(n));
    io->pos += n;
    return n;
}

sf_count_t ioWrite(const void* ptr, sf_count_t count, void* user)
{
    auto* io = static_cast<MemoryIo*>(user);
    const sf_count_t end = io->pos + count;
    if (end > io->bytes.size())
        io->bytes.resize(qsizetype(end));
    std::memcpy(io->bytes.data() + io->pos, ptr, size_t(count));
    io->pos = end;
    return count;
}

sf_count_t ioTell(void* user)
{
    return static_cast<MemoryIo*>(user)->pos;
}

SF_VIRTUAL_IO memoryIo{ioLength, ioSeek, ioRead, ioWrite, ioTell};

// Refuses absurd headers before anything is allocated for them.
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;

} // namespace

std::optional<WaveData> ReadWaveFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    MemoryIo io{file.readAll(), 0};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&memoryIo, SFM_READ, &info, &io);
    if (!sf)
        return std::nullopt;
    std::optional<WaveData> out;
    const bool wav = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
                     (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ||
                     (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64;
    if (wav && info.channels > 0 && info.channels <= kMaxChannels && info.samplerate > 0 &&
        info.samplerate <= kMaxRate && info.frames > 0) {
        // Float files above full scale are clipped rather than wrapped around.
        sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        WaveData wave;
        wave.sampleRate = info.samplerate;
        wave.channels = info.channels;
        // A header may promise more frames than a cut-short file holds: read what is there.
        const sf_count_t promised = std::min<sf_count_t>(info.frames, io.bytes.size());
        wave.samples.resize(size_t(promised) * size_t(info.channels));
        const sf_count_t got = sf_readf_short(sf, wave.samples.data(), promised);
        wave.samples.resize(size_t(std::max<sf_count_t>(got, 0)) * size_t(info.channels));
        if (!wave.samples.empty())
            out = std::move(wave);
    }
    sf_close(sf);
    return out;
}

QByteArray EncodeWave(const WaveData& wave)
{
    if (wave.channels <= 0 || wave.sampleRate <= 0)
        return {};
    MemoryIo io;
    SF_INFO info{};
    info.samplerate = wave.sampleRate;
    info.channels = wave.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open_virtual(&memoryIo, SFM_WRITE, &info, &io);
    if (!sf)
        return {};
    const sf_count_t frames = sf_count_t(wave.frames());
    const bool ok = sf_writef_short(sf, wave.samples.data(), frames) == frames;
    sf_close(sf);
    return ok ? io.bytes : QByteArray();
}

std::vector<qint16> ConvertPcm(const std::vector<qint16>& samples, int fromRate, int fromChannels,
                               int toRate, int toChannels)
{
    if (fromRate <= 0 || fromChannels <= 0 || toRate <= 0 || toChannels <= 0)
        return {};
    const size_t frames = samples.size() / size_t(fromChannels);
    std::vector<qint16> mixed;
    if (fromChannels == toChannels) {
        mixed.assign(samples.begin(), samples.begin() + qsizetype(frames * size_t(fromChannels)));
    } else {
        mixed.resize(frames * size_t(toChannels));
        for (size_t f = 0; f < frames; ++f) {
            const qint16* in = samples.data() + f * size_t(fromChannels);
            qint16* out = mixed.data() + f * size_t(toChannels);
            int sum = 0;
            for (int c = 0; c < fromChannels; ++c)
                sum += in[c];
            const auto mono = qint16(sum / fromChannels);
            for (int c = 0; c < toChannels; ++c)
                out[c] = mono;
        }
    }
    if (fromRate == toRate || frames == 0)
        return mixed;

    const size_t outFrames = size_t(std::ceil(double(frames) * toRate / fromRate)) + 16;
    std::vector<qint16> out(outFrames * size_t(toChannels));
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    const soxr_error_t err =
        soxr_oneshot(fromRate, toRate, unsigned(toChannels), mixed.data(), frames, nullptr,
                     out.data(), outFrames, &done, &io, &quality, nullptr);
    if (err)
        return {};
    out.resize(done * size_t(toChannels));
    return out;
}
