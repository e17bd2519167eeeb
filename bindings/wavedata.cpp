/*
 * Converts between WAV files or bytes and interleaved 16-bit samples, and changes the rate and
 * channel count of such samples. Both readers open a libsndfile handle, from a descriptor or from
 * memory, and share Decode, which leaves closing the handle to them. Encoding runs the same memory
 * callbacks in the other direction. ConvertPcm stands apart from the file code and combines Mix
 * and Resample in the order that resamples the fewest channels. Failures come back as an empty
 * optional or an empty container.
 */
#include "wavedata.h"

#include "regularfile.h"

#include <QFile>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace {

// libsndfile reads and writes through these, so the bytes can go through QFile/QSaveFile.
struct MemoryIo
{
    QByteArray bytes;
    // Shared by reads, writes and seeks, like the offset of a real file. It may lie past the end
    // of bytes.
    sf_count_t pos = 0;
};

sf_count_t ioLength(void* user)
{
    return static_cast<MemoryIo*>(user)->bytes.size();
}

// A target before the start is held at 0, but one past the end is kept: a read there yields
// nothing and a write grows the buffer.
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
    // With 100 bytes and pos 90, a request for 20 gives 10; with pos past the end the difference
    // is negative and the clamp makes it 0.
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
    // Grows the buffer but never shrinks it, so going back to rewrite the header leaves the audio
    // after it in place.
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

// The order is that of libsndfile's struct: length, seek, read, write, tell.
SF_VIRTUAL_IO memoryIo{ioLength, ioSeek, ioRead, ioWrite, ioTell};

// Refuses absurd headers before anything is allocated for them.
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;

} // namespace

namespace {

// Decodes an open file; `available` is how many bytes it really has.
std::optional<WaveData> Decode(SNDFILE* sf, const SF_INFO& info, qint64 available)
{
    std::optional<WaveData> out;
    const bool wav = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV ||
                     (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX ||
                     (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64;
    // Other formats that libsndfile can open are turned away here too, and the channel limit
    // bounds the block buffer allocated below.
    if (wav && info.channels > 0 && info.channels <= kMaxChannels && info.samplerate > 0 &&
        info.samplerate <= kMaxRate && info.frames > 0) {
        WaveData wave;
        wave.sampleRate = info.samplerate;
        wave.channels = info.channels;
        // Read as float and scale ourselves: libsndfile hands float files to a 16-bit read
        // unscaled, so a float file would play as silence. Past full scale is clipped.
        // A header's promise is never trusted beyond the bytes the file really has.
        wave.samples.reserve(size_t(std::min<qint64>(info.frames * info.channels, available)));
        std::vector<float> block(4096 * size_t(info.channels));
        sf_count_t got;
        // The count is in frames, not samples, hence the multiplication by channels in the loop.
        // Reading goes on until no frame comes, whatever length the header gave.
        while ((got = sf_readf_float(sf, block.data(), 4096)) > 0) {
            for (size_t i = 0; i < size_t(got) * size_t(info.channels); ++i)
                wave.samples.push_back(
                    qint16(std::clamp(std::lround(block[i] * 32768.0), -32768L, 32767L)));
        }
        // A header that announces frames but yields none counts as a failure, so a returned
        // WaveData always has samples.
        if (!wave.samples.empty())
            out = std::move(wave);
    }
    return out;
}

} // namespace

std::optional<WaveData> ReadWaveFile(const QString& path)
{
    // Only regular files: a fifo or a device node would block or never end. The file is
    // checked and read through one descriptor, so it cannot be swapped between the two.
    const int fd = OpenRegularFile(path, Links::Follow, nullptr);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    // If fstat fails, 0 merely means that nothing is reserved; the vector still grows as samples
    // are read.
    const qint64 available = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    SF_INFO info{};
    // SF_TRUE hands the descriptor to libsndfile, so sf_close below closes it as well and a
    // separate close would be a second one.
    SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!sf)
        return std::nullopt; // libsndfile has closed the descriptor
    std::optional<WaveData> out = Decode(sf, info, available);
    sf_close(sf);
    return out;
}

std::optional<WaveData> DecodeWave(const QByteArray& bytes)
{
    // Must outlive the handle, which keeps a pointer to it until sf_close.
    MemoryIo io;
    io.bytes = bytes;
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&memoryIo, SFM_READ, &info, &io);
    if (!sf)
        return std::nullopt;
    std::optional<WaveData> out = Decode(sf, info, bytes.size());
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
    // Whole frames only: 5 stereo samples are written as 2 frames and the odd sample is dropped.
    const sf_count_t frames = sf_count_t(wave.frames());
    const bool ok = sf_writef_short(sf, wave.samples.data(), frames) == frames;
    // Closing brings the header up to date with the final length, so io.bytes is taken only
    // afterwards.
    sf_close(sf);
    return ok ? io.bytes : QByteArray();
}

namespace {

// Every output channel gets the same average of all input channels, so stereo 100 and 201 becomes
// 150 (the division drops the fraction). Equal channel counts would lose their stereo image here;
// ConvertPcm handles that case without calling it.
std::vector<qint16> Mix(const qint16* in, size_t frames, int fromChannels, int toChannels)
{
    std::vector<qint16> out(frames * size_t(toChannels));
    for (size_t f = 0; f < frames; ++f, in += fromChannels) {
        int sum = 0;
        for (int c = 0; c < fromChannels; ++c)
            sum += in[c];
        const auto mono = qint16(sum / fromChannels);
        for (int c = 0; c < toChannels; ++c)
            out[f * size_t(toChannels) + size_t(c)] = mono;
    }
    return out;
}

std::vector<qint16> Resample(const qint16* in, size_t frames, int channels, int fromRate,
                             int toRate)
{
    // Rounded up with 16 frames to spare: 1000 frames from 44100 to 16000 Hz make 362.8, so there
    // is room for 379. The resize below cuts this to what soxr really produced.
    const size_t outFrames = size_t(std::ceil(double(frames) * toRate / fromRate)) + 16;
    std::vector<qint16> out(outFrames * size_t(channels));
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    size_t done = 0;
    // soxr returns a null pointer on success, so a non-null result is an error and gives an empty
    // vector.
    if (soxr_oneshot(fromRate, toRate, unsigned(channels), in, frames, nullptr, out.data(),
                     outFrames, &done, &io, &quality, nullptr))
        return {};
    out.resize(done * size_t(channels));
    return out;
}

} // namespace

std::vector<qint16> ConvertPcm(const std::vector<qint16>& samples, int fromRate, int fromChannels,
                               int toRate, int toChannels)
{
    if (fromRate <= 0 || fromChannels <= 0 || toRate <= 0 || toChannels <= 0)
        return {};
    // Samples left over after the last whole frame are ignored in every path below.
    const size_t frames = samples.size() / size_t(fromChannels);
    if (frames == 0)
        return {};
    const bool sameRate = fromRate == toRate;
    if (fromChannels == toChannels)
        return sameRate
                   ? std::vector<qint16>(samples.begin(),
                                         samples.begin() + qsizetype(frames * size_t(toChannels)))
                   : Resample(samples.data(), frames, toChannels, fromRate, toRate);
    // Resample the fewer channels: before spreading mono out, after mixing many down.
    if (toChannels > fromChannels) {
        if (sameRate)
            return Mix(samples.data(), frames, fromChannels, toChannels);
        // If resampling fails the vector is empty, and Mix then turns zero frames into an empty
        // result.
        const auto resampled = Resample(samples.data(), frames, fromChannels, fromRate, toRate);
        return Mix(resampled.data(), resampled.size() / size_t(fromChannels), fromChannels,
                   toChannels);
    }
    const auto mixed = Mix(samples.data(), frames, fromChannels, toChannels);
    return sameRate ? mixed : Resample(mixed.data(), frames, toChannels, fromRate, toRate);
}
