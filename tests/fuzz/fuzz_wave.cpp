// Feeds arbitrary bytes to the reader of message files, as AddAlarm hands it a caller's
// file, and checks what it accepts: whole frames within the channel and rate limits, which
// written again as 16-bit PCM read back sample for sample.
#include "wavedata.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<WaveData> wave = DecodeWave(bytes);
    if (!wave)
        return 0;
    if (wave->channels < 1 || wave->channels > 64 || wave->sampleRate < 1 ||
        wave->sampleRate > 768000 || wave->samples.empty() ||
        wave->samples.size() % size_t(wave->channels) != 0)
        std::abort();
    const std::optional<WaveData> again = DecodeWave(EncodeWave(*wave));
    if (!again || again->samples != wave->samples || again->channels != wave->channels ||
        again->sampleRate != wave->sampleRate)
        std::abort();
    return 0;
}
