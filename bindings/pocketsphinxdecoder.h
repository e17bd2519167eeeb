#pragma once

#include "grammar.h"
#include "verifier.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <map>
#include <memory>
#include <random>
#include <vector>

struct ps_decoder_s;
struct cmd_ln_s;

// Continuous decoding of 16 kHz mono speech against one grammar: pocketsphinx's voice
// activity detection cuts the stream into utterances, the grammar search decodes each,
// and a parallel all-phone search gives what the sounds were without the grammar, for
// the verifier. Single-threaded; the recognizer runs it on its worker thread.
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
    bool IsReady() const { return grammarPs != nullptr && phonePs != nullptr; }
    // False (and the previous grammar stays) when a word has no pronunciation or the
    // search cannot be built.
    bool SetGrammar(const Grammar& grammar, QString* error = nullptr);
    bool HasGrammar() const { return hasGrammar; }
    // Inside an utterance whose speech has begun: it ends only after more audio.
    bool InSpeech() const { return inSpeech; }

    // Feeds samples; utterances that ended in them are appended to out.
    void Process(const qint16* samples, std::size_t count, std::vector<Result>& out);
    // Forgets the utterance in progress (the program itself was speaking).
    void Abort();
    // Ends the stream: an utterance still open is decoded as if silence followed.
    void Finish(std::vector<Result>& out);

private:
    void ProcessChunk(const qint16* samples, std::size_t count, std::vector<Result>& out);
    void EndUtterance(std::vector<Result>* out);
    void StartUtterance();
    QStringList PhonesOf(const QString& hypothesisWithAlternates) const;

    ps_decoder_s* grammarPs = nullptr;
    ps_decoder_s* phonePs = nullptr;
    cmd_ln_s* grammarConfig = nullptr;
    cmd_ln_s* phoneConfig = nullptr;
    std::map<QString, QStringList> pronunciations; // "word" and "word(2)" -> phones
    QString dictionaryPath;
    // The hiss under what the searches hear: -50 dB of full scale, about a quiet room's
    // level at a desk microphone; taken from a random place in a table for each chunk.
    static constexpr double kHissRms = 32768.0 * 0.0031623;
    static constexpr std::size_t kHissSamples = 16384;
    std::minstd_rand random;
    std::vector<qint16> hiss;
    std::vector<qint16> chunk; // one chunk as the searches hear it, over the hiss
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
