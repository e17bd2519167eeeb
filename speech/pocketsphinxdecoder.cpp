#include "pocketsphinxdecoder.h"

#include "speakertransform.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

constexpr std::size_t kChunk = 320; // 20 ms at 16 kHz

double ChunkDb(const qint16* s, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    const double rms = std::sqrt(sum / std::max<std::size_t>(n, 1)) / 32768.0;
    return 20.0 * std::log10(std::max(rms, 1e-6));
}

bool IsFiller(const QString& w)
{
    return w.isEmpty() || w.startsWith(QLatin1Char('<')) || w.startsWith(QLatin1Char('[')) ||
           w.startsWith(QLatin1Char('+')) || w == QLatin1String("SIL");
}

cmd_ln_t* MakeOptions(const QString& modelDir, bool allPhone)
{
    const QByteArray hmm = QDir(modelDir).filePath(QStringLiteral("en-us")).toLocal8Bit();
    const QByteArray phoneLm =
        QDir(modelDir).filePath(QStringLiteral("en-us-phone.lm.bin")).toLocal8Bit();
    // The dither is added by the decoder itself (see ProcessChunk). A VAD threshold of 3
    // keeps a spurious first segment away; 30 frames of post-speech make results come
    // quickly.
    if (allPhone)
        return cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-allphone",
                           phoneLm.constData(), "-allphone_ci", "yes", "-dither", "no",
                           "-vad_threshold", "3.0", "-vad_postspeech", "30", nullptr);
    return cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dither", "no",
                       "-vad_threshold", "3.0", "-vad_postspeech", "30", nullptr);
}

// A speaker's transform, when given, applies to both searches: the verifier weighs one
// against the other.
cmd_ln_t* MakeConfig(const QString& modelDir, bool allPhone, const QString& speakerTransform)
{
    cmd_ln_t* config = MakeOptions(modelDir, allPhone);
    const QByteArray mllr = speakerTransform.toLocal8Bit();
    if (config && !mllr.isEmpty())
        cmd_ln_set_str_r(config, "-mllr", mllr.constData());
    return config;
}

} // namespace

QString PocketSphinxDecoder::DefaultModelDir()
{
    return QStringLiteral(HORVIK_POCKETSPHINX_MODELDIR "/en-us");
}

PocketSphinxDecoder::PocketSphinxDecoder(const QString& modelDir, int seed, bool roomHiss,
                                         const QString& speakerTransform)
    : random(seed >= 0 ? std::uint32_t(seed) : std::random_device{}()), chunk(kChunk)
{
    // Without the hiss, the dither alone: one sample in four raised by one.
    std::normal_distribution<double> noise(0.0, kHissRms);
    hiss.resize(kHissSamples);
    for (qint16& h : hiss)
        h = roomHiss ? qint16(std::lround(noise(random))) : qint16(random() % 4 == 0 ? 1 : 0);
    hissSeed = random();
    dictionaryPath = QDir(modelDir).filePath(QStringLiteral("cmudict-en-us.dict"));
    if (!QFile::exists(QDir(modelDir).filePath(QStringLiteral("en-us/mdef"))))
        return;
    // A transform that does not fit the model would crash pocketsphinx: not ready instead.
    if (!speakerTransform.isEmpty() &&
        !SpeakerTransformFits(speakerTransform, QDir(modelDir).filePath(QStringLiteral("en-us"))))
        return;
    // pocketsphinx logs to one process-wide stream and sets it up unguarded: silence it
    // once, and build decoders one at a time.
    static std::mutex initLock;
    const std::lock_guard<std::mutex> lock(initLock);
    err_set_logfp(nullptr);
    grammarConfig = MakeConfig(modelDir, false, speakerTransform);
    phoneConfig = MakeConfig(modelDir, true, speakerTransform);
    if (grammarConfig)
        grammarPs = ps_init(grammarConfig);
    if (phoneConfig)
        phonePs = ps_init(phoneConfig);
    // The searches' own front end, with the model's settings, for the voice detection.
    if (phonePs)
        vad = fe_init_auto_r(phoneConfig);
    if (vad) {
        static_assert(sizeof(mfcc_t) <= sizeof(double));
        const std::size_t width = std::size_t(fe_get_output_size(vad));
        cepstra.resize(kVadFrames * width);
        for (std::size_t i = 0; i < kVadFrames; ++i)
            cepstrumRows.push_back(reinterpret_cast<mfcc_t*>(cepstra.data()) + i * width);
    }
    if (!IsReady()) {
        if (grammarPs)
            ps_free(grammarPs);
        if (phonePs)
            ps_free(phonePs);
        grammarPs = phonePs = nullptr;
    }
}

PocketSphinxDecoder::~PocketSphinxDecoder()
{
    if (grammarPs)
        ps_free(grammarPs);
    if (phonePs)
        ps_free(phonePs);
    if (vad)
        fe_free(vad);
    if (grammarConfig)
        cmd_ln_free_r(grammarConfig);
    if (phoneConfig)
        cmd_ln_free_r(phoneConfig);
}

bool PocketSphinxDecoder::SetGrammar(const Grammar& grammar, QString* error)
{
    if (!IsReady()) {
        if (error)
            *error = QStringLiteral("no acoustic model");
        return false;
    }
    // Only the grammar's words go into the dictionary: the decoder starts in
    // milliseconds instead of a fifth of a second.
    std::set<QByteArray> wanted;
    for (const QString& w : grammar.Words())
        if (!pronunciations.count(w))
            wanted.insert(w.toUtf8());
    std::map<QString, QStringList> found;
    if (!wanted.empty()) {
        QFile dict(dictionaryPath);
        if (!dict.open(QIODevice::ReadOnly)) {
            if (error)
                *error = QStringLiteral("no pronunciation dictionary");
            return false;
        }
        const QByteArray all = dict.readAll();
        std::set<QByteArray> seen;
        for (qsizetype at = 0; at < all.size();) {
            qsizetype end = all.indexOf('\n', at);
            if (end < 0)
                end = all.size();
            const QByteArrayView line(all.constData() + at, end - at);
            at = end + 1;
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            const QByteArrayView entry = line.first(space);
            const qsizetype paren = entry.indexOf('(');
            const QByteArray base = (paren > 0 ? entry.first(paren) : entry).toByteArray();
            if (!wanted.count(base))
                continue;
            seen.insert(base);
            found[QString::fromUtf8(entry)] = QString::fromUtf8(line.sliced(space + 1))
                                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        for (const QByteArray& w : wanted)
            if (!seen.count(w)) {
                if (error)
                    *error =
                        QStringLiteral("no pronunciation for \"%1\"").arg(QString::fromUtf8(w));
                return false;
            }
    }
    const bool wasOpen = inUtterance;
    if (inUtterance)
        EndUtterance(nullptr);
    for (auto it = found.begin(); it != found.end(); ++it) {
        const QByteArray word = it->first.toUtf8();
        const QByteArray phones = it->second.join(QLatin1Char(' ')).toUtf8();
        if (ps_add_word(grammarPs, word.constData(), phones.constData(),
                        std::next(it) == found.end()) >= 0)
            pronunciations[it->first] = it->second;
    }
    const QByteArray jsgf = grammar.ToJsgf().toUtf8();
    bool ok = ps_set_jsgf_string(grammarPs, "horvik", jsgf.constData()) == 0 &&
              ps_set_search(grammarPs, "horvik") == 0;
    if (!ok && error)
        *error = QStringLiteral("the grammar search could not be built");
    if (ok)
        grammarPhrases = int(grammar.PhraseCount());
    hasGrammar = hasGrammar || ok;
    if (wasOpen || hasGrammar)
        StartUtterance();
    return ok;
}

void PocketSphinxDecoder::StartUtterance()
{
    if (!IsReady() || !hasGrammar || inUtterance)
        return;
    // While listening only the front end runs, for its voice detection.
    fe_start_utt(vad);
    inUtterance = true;
    inSpeech = false;
    speechEnergy = 0;
    speechSamples = 0;
    utterance.clear();
    overlong = false;
}

void PocketSphinxDecoder::DecodeWhole(ps_decoder_t* ps)
{
    ps_start_utt(ps);
    ps_process_raw(ps, utterance.data(), utterance.size(), FALSE, TRUE);
    ps_end_utt(ps);
}

QStringList PocketSphinxDecoder::PhonesOf(const QString& words) const
{
    QStringList phones;
    for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        auto it = pronunciations.find(w);
        if (it != pronunciations.end())
            phones += it->second;
    }
    return phones;
}

void PocketSphinxDecoder::EndUtterance(std::vector<Result>* out)
{
    if (!inUtterance)
        return;
    int32 last = 0;
    fe_end_utt(vad, reinterpret_cast<mfcc_t*>(cepstra.data()), &last);
    inUtterance = false;
    const bool hadSpeech = inSpeech;
    inSpeech = false;
    if (!out || !hadSpeech || overlong)
        return;
    // The two searches share nothing: side by side, the answer waits for one of them.
    std::thread phonePass([this] { DecodeWhole(phonePs); });
    DecodeWhole(grammarPs);
    phonePass.join();

    Result r;
    r.endSample = samplesSeen;
    const auto outcome = [](ps_decoder_t* ps) {
        SearchOutcome out;
        for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
            int sf = 0, ef = 0;
            int32 ascr = 0, lscr = 0, lback = 0;
            ps_seg_frames(seg, &sf, &ef);
            ps_seg_prob(seg, &ascr, &lscr, &lback);
            const QString w = QString::fromUtf8(ps_seg_word(seg));
            if (!IsFiller(w) && ef >= sf)
                out.segments.push_back({w, sf, ef, ascr});
        }
        out.frames = ps_get_n_frames(ps);
        return out;
    };
    UtteranceFacts facts;
    int32 grammarPath = 0, phonePath = 0;
    const char* hyp = ps_get_hyp(grammarPs, &grammarPath);
    r.hypothesis = QString::fromUtf8(hyp ? hyp : "").simplified();
    facts.hypothesis = r.hypothesis;
    facts.grammar = outcome(grammarPs);
    facts.grammar.pathScore = grammarPath;
    ps_get_hyp(phonePs, &phonePath);
    facts.phones = outcome(phonePs);
    facts.phones.pathScore = phonePath;
    QString withAlternates;
    for (const PathSegment& w : facts.grammar.segments)
        withAlternates += w.name + QLatin1Char(' ');
    facts.expectedPhones = PhonesOf(withAlternates);
    facts.grammarPhrases = grammarPhrases;
    facts.quietBeforeMs = double(speechStartAt - lastSpeechAt) / 16.0;
    facts.levelDb =
        speechSamples > 0 ? 10.0 * std::log10(std::max(speechEnergy / speechSamples, 1e-12)) : -100;
    facts.backgroundDb = backgroundDb;
    r.measures = MeasureUtterance(facts);
    out->push_back(std::move(r));
}

void PocketSphinxDecoder::ProcessChunk(const qint16* samples, std::size_t count,
                                       std::vector<Result>& out)
{
    samplesSeen += qint64(count);
    if (!inUtterance)
        return;
    // The searches hear the audio over a steady hiss, as from a microphone in a quiet
    // room: over it, the speech bench's tuning voices had their commands accepted in a
    // quieter room and in babble noise far more often at about the same share of
    // ordinary sentences passing. The hiss also serves
    // as the dither (exactly-zero audio breaks the search): pocketsphinx's own draws on
    // one random stream for the whole process, so what a decoder heard would depend on
    // every other decoder in it; each decoder has a stream of its own. The level
    // measures below are of the audio as it came.
    // The place in the table follows from the chunk's place in the stream, so the searches
    // hear the same audio whether or not the quiet before it was fed.
    std::uint64_t place = std::uint64_t(samplesSeen) + hissSeed * 0x9e3779b97f4a7c15U;
    place = (place ^ (place >> 30U)) * 0xbf58476d1ce4e5b9U;
    place = (place ^ (place >> 27U)) * 0x94d049bb133111ebU;
    place ^= place >> 31U;
    const std::size_t at = std::size_t(place % hiss.size());
    for (std::size_t i = 0; i < count; ++i)
        chunk[i] =
            qint16(std::clamp(int(samples[i]) + hiss[(at + i) % hiss.size()], -32768, 32767));
    const int16* rest = chunk.data();
    std::size_t left = count;
    while (left > 0) {
        int32 frames = int32(kVadFrames);
        if (fe_process_frames(vad, &rest, &left, reinterpret_cast<mfcc_t**>(cepstrumRows.data()),
                              &frames, nullptr) < 0)
            break;
    }
    const bool speechNow = fe_get_vad_state(vad);
    const double db = ChunkDb(samples, count);
    if ((speechNow || inSpeech) && !overlong) {
        utterance.insert(utterance.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(count));
        if (utterance.size() > kMaxUtteranceSamples) {
            overlong = true;
            utterance = {};
        }
    }
    if (speechNow) {
        if (!inSpeech) {
            speechStartAt = samplesSeen - qint64(count);
            utterance.insert(utterance.begin(), lead.begin(), lead.end());
            lead.clear();
        }
        // The loud part of the utterance: its level, against the background before it.
        if (db > backgroundDb + 3) {
            const double power = std::pow(10.0, db / 10.0);
            speechEnergy += power * double(count);
            speechSamples += qint64(count);
        }
        inSpeech = true;
    } else if (inSpeech) {
        const qint64 speechEnd = samplesSeen;
        EndUtterance(&out);
        lastSpeechAt = speechEnd;
        StartUtterance();
    } else {
        lead.insert(lead.end(), chunk.begin(), chunk.begin() + std::ptrdiff_t(count));
        if (lead.size() > kLeadSamples)
            lead.erase(lead.begin(), lead.end() - std::ptrdiff_t(kLeadSamples));
        backgroundDb = backgroundKnown ? 0.9 * backgroundDb + 0.1 * db : db;
        backgroundKnown = true;
    }
}

void PocketSphinxDecoder::Process(const qint16* samples, std::size_t count,
                                  std::vector<Result>& out)
{
    if (!IsReady() || !hasGrammar) {
        samplesSeen += qint64(count);
        return;
    }
    StartUtterance();
    for (std::size_t at = 0; at < count; at += kChunk)
        ProcessChunk(samples + at, std::min(kChunk, count - at), out);
}

void PocketSphinxDecoder::Abort()
{
    // What follows Horvik's own voice is a new turn, whatever the quiet before it.
    lastSpeechAt = kLongAgo;
    lead.clear();
    if (inUtterance) {
        EndUtterance(nullptr);
        StartUtterance();
    }
}

void PocketSphinxDecoder::Finish(std::vector<Result>& out)
{
    EndUtterance(&out);
    StartUtterance();
}
