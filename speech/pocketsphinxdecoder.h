#pragma once

#include "grammar.h"
#include "verifier.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;
struct fe_s;

// Continuous decoding of 16 kHz mono speech against one grammar: pocketsphinx's voice
// activity detection cuts the stream into utterances; when one ends, its audio is decoded
// again whole by the grammar search and by an all-phone search that gives what the sounds
// were without the grammar, for the verifier. Decoded whole, an utterance gets the
// model's feature normalisation over all of it, which streaming cannot give.
// Single-threaded; the recognizer runs it on its worker thread.
class PocketSphinxDecoder
{
public:
    struct Result
    {
        QString hypothesis; // the grammar search's words, lower case; empty when none
        UtteranceMeasures measures;
        qint64 endSample = 0; // stream position where the utterance was found to end
    };

    // seed < 0: the decoder's random stream (hiss and dither) is seeded at random; tests
    // pass a fixed seed.
    // roomHiss: false for audio from a digital line, which gets only the dither.
    // speakerTransform: a speaker's MLLR transform applied to the model for both searches;
    // when it cannot be loaded the decoder is not ready.
    explicit PocketSphinxDecoder(const QString& modelDir = DefaultModelDir(), int seed = -1,
                                 bool roomHiss = true, const QString& speakerTransform = {});
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    static QString DefaultModelDir();

    // False when the acoustic model could not be loaded; then nothing is decoded.
    bool IsReady() const { return grammarPs != nullptr && phonePs != nullptr && vad != nullptr; }
    // False (and the previous grammar stays) when a word has no pronunciation or the
    // search cannot be built.
    bool SetGrammar(const Grammar& grammar, QString* error = nullptr);
    bool HasGrammar() const { return hasGrammar; }
    // Inside an utterance whose speech has begun: it ends only after more audio.
    bool InSpeech() const { return inSpeech; }
    // Samples fed since the decoder was built.
    qint64 Position() const { return samplesSeen; }

    // Feeds samples; utterances that ended in them are appended to out.
    void Process(const qint16* samples, std::size_t count, std::vector<Result>& out);
    // Audio of the stream that was not fed (quiet the caller left out): it counts in the
    // positions and in the quiet before the next utterance.
    void Skip(qint64 count) { samplesSeen += count; }
    // Forgets the utterance in progress (the program itself was speaking).
    void Abort();
    // Ends the stream: an utterance still open is decoded as if silence followed.
    void Finish(std::vector<Result>& out);

private:
    void ProcessChunk(const qint16* samples, std::size_t count, std::vector<Result>& out);
    void EndUtterance(std::vector<Result>* out);
    void StartUtterance();
    void DecodeWhole(ps_decoder_s* ps);
    QStringList PhonesOf(const QString& hypothesisWithAlternates) const;

    ps_decoder_s* grammarPs = nullptr;
    ps_decoder_s* phonePs = nullptr;
    cmd_ln_s* grammarConfig = nullptr;
    cmd_ln_s* phoneConfig = nullptr;
    fe_s* vad = nullptr; // a front end alone, for the voice detection while listening
    static constexpr std::size_t kVadFrames = 64;
    std::vector<double> cepstra; // room for what the front end computes, unused
    std::vector<void*> cepstrumRows;
    std::map<QString, QStringList> pronunciations; // "word" and "word(2)" -> phones
    QString dictionaryPath;
    // The hiss under what the searches hear: -50 dB of full scale, about a quiet room's
    // level at a desk microphone; taken from a place in a table for each chunk.
    static constexpr double kHissRms = 32768.0 * 0.0031623;
    static constexpr std::size_t kHissSamples = 16384;
    std::minstd_rand random;
    std::vector<qint16> hiss;
    std::uint64_t hissSeed = 0;
    std::vector<qint16> chunk; // one chunk as the searches hear it, over the hiss
    // The utterance as heard, from kLeadSamples before its speech began, for the
    // whole-utterance decode; and the latest audio before speech, to lead it in.
    static constexpr std::size_t kLeadSamples = 8000;
    std::vector<qint16> utterance;
    std::vector<qint16> lead;
    // Talk that goes on far longer than any command (a radio, a conversation) is not kept
    // for the whole-utterance decode: it would grow without bound and, when it ended, hold
    // the decoder for as long as it lasted. Such a stretch ends with no result.
    static constexpr std::size_t kMaxUtteranceSamples = 15 * 16000;
    bool overlong = false;
    static constexpr qint64 kLongAgo = -(qint64(1) << 40);
    qint64 lastSpeechAt = kLongAgo; // where the latest utterance's speech was last heard
    qint64 speechStartAt = 0;       // where the open utterance's speech was first heard
    bool hasGrammar = false;
    int grammarPhrases = 0;
    bool inUtterance = false;
    bool inSpeech = false;
    qint64 samplesSeen = 0;
    double speechEnergy = 0;
    qint64 speechSamples = 0;
    double backgroundDb = -90;
    bool backgroundKnown = false;
};
