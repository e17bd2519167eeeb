// Writes Horvik's alarm chime: a two-note bell ("ding-dong", G5 then E5) of about one
// second, synthesized from decaying bell partials. Usage: chimegenerator OUTPUT.wav
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kLength = 1.1;

struct Partial
{
    double ratio; // of the note's frequency; bells are not harmonic
    double amplitude;
    double decay; // seconds to fall to 1/e
};

constexpr Partial kBell[] = {
    {1.0, 1.0, 0.55}, {2.0, 0.45, 0.35}, {2.76, 0.3, 0.22}, {4.07, 0.15, 0.14}, {5.43, 0.08, 0.09},
};

void Strike(std::vector<double>& out, double start, double hz, double gain)
{
    const auto first = size_t(start * kRate);
    for (size_t i = first; i < out.size(); ++i) {
        const double t = double(i - first) / kRate;
        const double attack = std::min(1.0, t / 0.006); // no click at the strike
        double v = 0;
        for (const Partial& p : kBell)
            v += p.amplitude * std::exp(-t / p.decay) *
                 std::sin(2 * std::numbers::pi * hz * p.ratio * t);
        out[i] += gain * attack * v;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav\n", argv[0]);
        return 2;
    }
    std::vector<double> mix(size_t(kLength * kRate));
    Strike(mix, 0.0, 783.99, 1.0);
    Strike(mix, 0.32, 659.25, 0.9);

    // Fade the last 80 ms to silence, then scale the peak to 70 % of full scale.
    const size_t fade = size_t(0.08 * kRate);
    for (size_t i = 0; i < fade; ++i)
        mix[mix.size() - fade + i] *= 1.0 - double(i + 1) / double(fade);
    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    std::vector<short> pcm(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        pcm[i] = short(std::lround(mix[i] / peak * 0.7 * 32767));

    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(argv[1], SFM_WRITE, &info);
    if (!sf) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    const sf_count_t n = sf_count_t(pcm.size());
    const bool ok = sf_writef_short(sf, pcm.data(), n) == n;
    sf_close(sf);
    return ok ? 0 : 1;
}
