#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <deque>
#include <vector>

// Decides which of the microphone's audio is worth decoding. Each 10 ms frame is measured
// in three bands (plain, pre-emphasised as the decoder hears it, and the highest
// frequencies), each against a noise floor that follows steady hum and noise within
// seconds. While every band stays near its floor the frames wait in a short pre-roll and
// are then dropped; the first frame that stands out in any band releases the pre-roll
// before it, so the onset of a word reaches the decoder whole. The gate stays open while
// the decoder is inside an utterance and for a while after the last loud frame.
class InputGate
{
public:
    static constexpr int kFrameSamples = 160; // 10 ms at 16 kHz

    struct Settings
    {
        double openDb = 3.0;      // above the floor in any band: a frame that may be speech
        int preRollMs = 500;      // decoded before the frame that opened the gate
        int holdMs = 600;         // open for this long after the last loud frame
        double riseDbPerS = 10.0; // how fast a floor climbs to a louder steady background
    };

    InputGate();
    explicit InputGate(const Settings& settings);

    // Takes the next samples of the stream and appends to `out` what should be decoded,
    // in order. `decoderBusy`: the decoder is inside an utterance and must hear it out.
    // Samples short of a whole frame wait for the next call.
    void Admit(const qint16* samples, std::size_t count, bool decoderBusy,
               std::vector<qint16>& out);
    // Drops the pre-roll and shuts the gate (what was heard belonged to an utterance the
    // decoder has thrown away); the floors stay.
    void Reset();

    bool IsOpen() const { return open; }
    // Samples never handed on, over the whole stream.
    qint64 SkippedSamples() const { return skipped; }

private:
    void Frame(const qint16* frame, bool decoderBusy, std::vector<qint16>& out);

    Settings settings;
    std::array<double, 3> floorDb{};
    bool floorsKnown = false;
    bool open;
    int framesSinceLoud = 0;
    std::array<qint16, 2> history{}; // the stream's last two samples, for the filters
    std::vector<qint16> partial;
    std::deque<qint16> preRoll;
    qint64 skipped = 0;
};
