/*
 * Judges a recording by how its loudness changes over time. The samples are cut into 20 ms frames,
 * each frame's level is worked out in dB of full scale, and the quiet frames stand for the room
 * that speech must rise above. The checks run in a fixed order, and the first that fails gives the
 * message.
 */
#include "recordingcheck.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFrame = 320; // 20 ms at 16 kHz
// Speech is the frames this far above the quietest tenth of the recording.
constexpr double kSpeechAboveRoomDb = 15;
constexpr double kNothingAboveRoomDb = 6; // no frame stands out: nobody spoke
constexpr int kMinSpeechFrames = 10;      // 0.2 s: even "no" lasts longer
constexpr double kMinSpeechDb = -40;      // of full scale; a word spoken at a desk is far louder
constexpr double kMaxClippedShare = 0.001;

QString Tr(const char* text)
{
    return QCoreApplication::translate("RecordingCheck", text);
}

} // namespace

QString RecordingProblem(const std::vector<qint16>& samples)
{
    std::vector<double> frameDb;
    for (std::size_t at = 0; at + kFrame <= samples.size(); at += kFrame) {
        double sum = 0;
        for (int i = 0; i < kFrame; ++i)
            sum += double(samples[at + i]) * samples[at + i];
        // The floor of 1e-3 keeps digital silence from reaching log10(0); such a frame comes out
        // near -120 dB.
        frameDb.push_back(10.0 * std::log10(std::max(sum / kFrame, 1e-3) / (32768.0 * 32768.0)));
    }
    // Fewer than 3200 samples end here, an empty recording included, so sorted below is never
    // empty.
    if (frameDb.size() < std::size_t(kMinSpeechFrames))
        return Tr("Nothing was recorded.");
    std::vector<double> sorted = frameDb;
    std::sort(sorted.begin(), sorted.end());
    const double room = sorted[sorted.size() / 10];
    const double loudest = sorted.back();
    const auto speechFrames = std::count_if(
        frameDb.begin(), frameDb.end(), [&](double db) { return db > room + kSpeechAboveRoomDb; });
    const auto clipped = std::count_if(samples.begin(), samples.end(),
                                       [](qint16 s) { return s >= 32767 || s <= -32767; });
    // Three seconds are 48000 samples, so 48 at the limits pass and 49 do not.
    if (double(clipped) > kMaxClippedShare * double(samples.size()))
        return Tr("The sound was too loud and got clipped. Speak a little further from the "
                  "microphone, or turn its level down.");
    if (loudest < room + kNothingAboveRoomDb)
        return Tr("Nothing was heard. Check the microphone and read the sentence aloud.");
    // With the room at -60 dB, a loudest frame of -43 stands out by 17 but lies under -40; with
    // the room at -30, one of -20 rises by only 10. Both are refused.
    if (loudest < kMinSpeechDb || loudest < room + kSpeechAboveRoomDb)
        return Tr("The speech was too quiet. Speak louder or closer to the microphone.");
    if (speechFrames < kMinSpeechFrames)
        return Tr("The speech was too short. Read the whole sentence.");
    return {};
}
