#include "inputgate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFrameSeconds = double(InputGate::kFrameSamples) / 16000.0;
// Digital silence has no level; a floor this low lets any sound open the gate.
constexpr double kLowestDb = -110.0;

double Db(double meanSquare)
{
    return std::max(kLowestDb, 10.0 * std::log10(meanSquare / (32768.0 * 32768.0) + 1e-30));
}

} // namespace

InputGate::InputGate() : InputGate(Settings{}) {}

// Open at the start, so a stream that begins with speech is heard while the floors settle.
InputGate::InputGate(const Settings& s) : settings(s), open(true) {}

void InputGate::Admit(const qint16* samples, std::size_t count, bool decoderBusy,
                      std::vector<qint16>& out)
{
    std::size_t at = 0;
    if (!partial.empty()) {
        const std::size_t take = std::min(count, std::size_t(kFrameSamples) - partial.size());
        partial.insert(partial.end(), samples, samples + take);
        at = take;
        if (partial.size() < std::size_t(kFrameSamples))
            return;
        Frame(partial.data(), decoderBusy, out);
        partial.clear();
    }
    for (; at + kFrameSamples <= count; at += kFrameSamples)
        Frame(samples + at, decoderBusy, out);
    partial.assign(samples + at, samples + count);
}

void InputGate::Frame(const qint16* x, bool decoderBusy, std::vector<qint16>& out)
{
    // Plain, pre-emphasised (as the decoder's front end) and second difference: hum and
    // rumble sit in the first band, speech stands out of the other two above them.
    std::array<double, 3> sum{};
    double p1 = history[1], p2 = history[0];
    for (int i = 0; i < kFrameSamples; ++i) {
        const double s = x[i];
        const double e = s - 0.97 * p1;
        const double d = s - 2.0 * p1 + p2;
        sum[0] += s * s;
        sum[1] += e * e;
        sum[2] += d * d;
        p2 = p1;
        p1 = s;
    }
    history = {x[kFrameSamples - 2], x[kFrameSamples - 1]};

    bool loud = false;
    const double rise = settings.riseDbPerS * kFrameSeconds;
    for (std::size_t b = 0; b < sum.size(); ++b) {
        const double db = Db(sum[b] / kFrameSamples);
        if (!floorsKnown)
            floorDb[b] = db;
        loud = loud || db > floorDb[b] + settings.openDb;
        // Down quickly to a quieter background, up slowly to a louder one: speech is too
        // short to lift the floor much, a steady hum is not.
        floorDb[b] = db < floorDb[b] ? floorDb[b] + 0.3 * (db - floorDb[b])
                                     : std::min(db, floorDb[b] + rise);
    }
    floorsKnown = true;

    const int holdFrames = settings.holdMs / 10;
    if (loud)
        framesSinceLoud = 0;
    else if (framesSinceLoud < holdFrames)
        ++framesSinceLoud;

    if (!open && loud) {
        open = true;
        out.insert(out.end(), preRoll.begin(), preRoll.end());
        preRoll.clear();
    } else if (open && !loud && framesSinceLoud >= holdFrames && !decoderBusy) {
        open = false;
    }

    if (open) {
        out.insert(out.end(), x, x + kFrameSamples);
        return;
    }
    preRoll.insert(preRoll.end(), x, x + kFrameSamples);
    const std::size_t keep = std::size_t(settings.preRollMs) * 16;
    if (preRoll.size() > keep) {
        const std::size_t drop = preRoll.size() - keep;
        preRoll.erase(preRoll.begin(), preRoll.begin() + std::ptrdiff_t(drop));
        skipped += qint64(drop);
    }
}

void InputGate::Reset()
{
    skipped += qint64(preRoll.size());
    preRoll.clear();
    open = false;
    framesSinceLoud = settings.holdMs / 10;
}
