#include "pocketsphinxrecognizer.h"

#include "atomicfile.h"
#include "audioinput.h"
#include "audiooutput.h"
#include "flitesynthesizer.h"
#include "grammar.h"
#include "inputgate.h"
#include "pocketsphinxdecoder.h"
#include "programdir.h"
#include "regularfile.h"
#include "utterance.h"

#include <QCoreApplication>
#include <QSettings>
#include <QThread>

#include <optional>

// Lives on the recognizer's thread and owns the decoder; every call reaches it as a
// queued call, so audio and commands are handled in the order they were given.
class PocketSphinxWorker : public QObject
{
public:
    PocketSphinxWorker(PocketSphinxRecognizer* owner, PocketSphinxRecognizer::Options options,
                       std::vector<qint16> warmUp, QString transform, double lineOffset)
        : owner(owner), options(std::move(options)), warmUp(std::move(warmUp)),
          transform(std::move(transform)), verifier(Verifier::kDefaultStrictness, lineOffset)
    {
    }

    // A decoder with the new transform (none: the model as shipped) replaces the one in
    // use only once it is ready and has the grammar; the user's line comes with it.
    void UseTransform(const QString& path, double line)
    {
        std::unique_ptr<PocketSphinxDecoder> fresh = MakeDecoder(path);
        // Before the first grammar arrives, readiness alone is enough; SetGrammar supplies the
        // grammar later.
        bool ok = fresh->IsReady() && (!grammar || fresh->SetGrammar(*grammar));
        if (ok) {
            decoder = std::move(fresh);
            transform = path;
            SetLine(line);
            // The new decoder has heard nothing yet, so the warm-up phrase must be run again for
            // it.
            warmedUp = false;
            gate.Reset();
            WarmUp();
        }
        ReportVoice(ok);
    }

    void SetGrammar(const Grammar& g)
    {
        EnsureDecoder();
        if (decoder->IsReady() && !decoder->SetGrammar(g))
            return; // a word without pronunciation: the grammar in use stays
        // Kept even when the decoder is not ready, so that a decoder made later by UseTransform
        // can be given it.
        grammar = g;
        WarmUp();
    }

    // Audio queued before this call has been decoded under the old epoch by now. Abort drops the
    // utterance still open, so no phrase begins in one epoch and ends in the next.
    void SetEpoch(quint64 e)
    {
        epoch = e;
        Abort();
    }

    // The verifier is replaced whole, so the user's line is carried over; SetLine does the same
    // for the strictness.
    void SetStrictness(double s) { verifier = Verifier(s, verifier.LineOffset()); }

    void Abort()
    {
        if (decoder)
            decoder->Abort();
        gate.Reset();
        owner->WantAudioSoon(AnswerMayFollow());
    }

    // Quiet stretches go no further than the gate: the decoder's front end is most of
    // what listening costs while nobody speaks.
    void Process(const std::vector<qint16>& samples)
    {
        if (!decoder || !decoder->IsReady() || !grammar)
            return;
        results.clear();
        // The chunk is cut up so that the gate learns the decoder's current InSpeech between
        // pieces: a quiet-time chunk of 500 ms is 8000 samples, and speech may start or end inside
        // it. The last piece may be shorter.
        constexpr std::size_t kPiece = 2 * InputGate::kFrameSamples;
        for (std::size_t at = 0; at < samples.size(); at += kPiece) {
            passed.clear();
            gate.Admit(samples.data() + at, std::min(kPiece, samples.size() - at),
                       decoder->InSpeech(), passed);
            if (passed.empty())
                continue;
            // The decoder counts the stretches the gate left out as heard quiet.
            decoder->Skip(gate.SkippedSamples() - skippedSoFar);
            // The gate's count is a running total and Skip takes the increase: if the total goes
            // from 3200 to 4800, the decoder is told of 1600 more samples.
            skippedSoFar = gate.SkippedSamples();
            // Results from earlier pieces have already been shifted, so the loop below starts
            // here. With a warm-up of 20000 samples, an end at 52000 becomes 32000, two seconds
            // into the stream at 16 kHz.
            const std::size_t before = results.size();
            decoder->Process(passed.data(), passed.size(), results);
            // Positions in the stream as heard, the warm-up not.
            for (std::size_t i = before; i < results.size(); ++i)
                results[i].endSample -= warmUpSamples;
        }
        // Chosen after the whole chunk, from the state it left behind; WantAudioSoon ignores an
        // unchanged wish, so calling it for each chunk costs little.
        owner->WantAudioSoon(gate.IsOpen() || decoder->InSpeech() || AnswerMayFollow());
        Report();
    }

private:
    // Horvik has just spoken or is speaking: the user may answer at once, and the end of
    // its voice must be told from the audio after it in short pieces.
    static bool AnswerMayFollow() { return MicrophoneFeed::AnswerMayFollow(); }

    std::unique_ptr<PocketSphinxDecoder> MakeDecoder(const QString& speakerTransform) const
    {
        return std::make_unique<PocketSphinxDecoder>(
            options.modelDir.isEmpty() ? PocketSphinxDecoder::DefaultModelDir() : options.modelDir,
            options.seed, options.roomHiss, speakerTransform);
    }

    // Run for each grammar, so a decoder that failed to become ready is tried again at the next
    // one.
    void EnsureDecoder()
    {
        if (decoder && decoder->IsReady())
            return;
        decoder = MakeDecoder(transform);
        warmedUp = false;
        warmUpSamples = 0;
        // What the gate left out before this decoder existed is not reported to it.
        skippedSoFar = gate.SkippedSamples();
        if (transform.isEmpty())
            return;
        // A stored transform that does not load: the model as shipped, and a word of it.
        const bool ok = decoder->IsReady();
        // Clearing the transform before the second attempt also makes ReportVoice send adapted as
        // false, together with ok as false.
        if (!ok) {
            transform.clear();
            SetLine(0);
            decoder = MakeDecoder(transform);
        }
        ReportVoice(ok);
    }

    void SetLine(double line) { verifier = Verifier(verifier.Strictness(), line); }

    // The state is worked out here and stored in the owner on the owner's thread, so IsAdapted can
    // read it there without a lock.
    void ReportVoice(bool ok)
    {
        const bool adapted = !transform.isEmpty() && decoder && decoder->IsReady();
        QMetaObject::invokeMethod(
            owner,
            [o = owner, adapted, ok] {
                o->adapted = adapted;
                emit o->VoiceLoaded(adapted, ok);
            },
            Qt::QueuedConnection);
    }

    void WarmUp()
    {
        if (warmedUp || warmUp.empty() || !decoder->IsReady())
            return;
        warmedUp = true;
        results.clear();
        decoder->Process(warmUp.data(), warmUp.size(), results);
        // Finish may add results as well, so they are cleared after it; the warm-up phrase must
        // not be reported as something the user said.
        decoder->Finish(results);
        results.clear();
        warmUpSamples = decoder->Position();
    }

    void Report()
    {
        for (const PocketSphinxDecoder::Result& r : results) {
            // Process has checked that a grammar is present. A hypothesis that the grammar does
            // not match is still reported, with empty words and accepted false.
            std::optional<Grammar::Match> match = grammar->Interpret(r.hypothesis);
            const bool accepted = match && verifier.Accept(r.measures, match->words);
            // Everything the queued call needs is copied, because epoch and results may have
            // changed by the time the owner runs it.
            const quint64 e = epoch;
            const QString words = match ? match->words : QString();
            const QString topic = match ? match->topic : QString();
            QMetaObject::invokeMethod(
                owner,
                [o = owner, e, words, topic, accepted, r] {
                    emit o->UtteranceDecoded(r.hypothesis, r.measures, accepted, r.endSample);
                    if (accepted)
                        o->Deliver(e, words, topic);
                },
                Qt::QueuedConnection);
        }
    }

    // Not owned. It stays valid because the owner's destructor waits for this thread to finish.
    PocketSphinxRecognizer* owner;
    PocketSphinxRecognizer::Options options;
    std::vector<qint16> warmUp;
    QString transform; // the speaker transform the decoder uses; empty for none
    bool warmedUp = false;
    qint64 warmUpSamples = 0;
    qint64 skippedSoFar = 0;
    std::unique_ptr<PocketSphinxDecoder> decoder;
    std::optional<Grammar> grammar;
    Verifier verifier;
    quint64 epoch = 0;
    std::vector<PocketSphinxDecoder::Result> results;
    InputGate gate;
    std::vector<qint16> passed;
};

namespace {

// A phrase in a quiet room, to settle the decoder's normalisation.
std::vector<qint16> WarmUpAudio()
{
    FliteSynthesizer voice;
    const FliteSynthesizer::Clip clip = voice.Render(QStringLiteral("what time is it"));
    // A voice at another rate gives no audio, and WarmUp then does nothing.
    if (clip.sampleRate != AudioInput::kSampleRate)
        return {};
    return UtteranceAudio{}.Make(clip.samples);
}

} // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer(QObject* parent)
    : PocketSphinxRecognizer(Options{}, parent)
{
}

PocketSphinxRecognizer::PocketSphinxRecognizer(const Options& opts, QObject* parent)
    : SpeechRecognizer(parent), options(opts),
      voice(opts.voiceDir.isEmpty() ? VoiceStore::InProgramDirectory() : VoiceStore(opts.voiceDir)),
      microphone([this](const qint16* s, std::size_t n) { Feed(s, n); },
                 // Horvik's own voice or chime: drop a half-heard utterance.
                 [this] {
                     QMetaObject::invokeMethod(
                         worker, [w = worker] { w->Abort(); }, Qt::QueuedConnection);
                 })
{
    settingsPath =
        options.settingsPath.isEmpty() ? OptionsPath(ProgramDirectory()) : options.settingsPath;
    strictness = Verifier::kDefaultStrictness;
    // QSettings opens by name: a fifo or a device there would stop the start.
    if (AbsentOrRegularFile(settingsPath)) {
        QSettings stored(settingsPath, QSettings::IniFormat);
        bool ok = false;
        const double s = stored.value(QStringLiteral("strictness")).toDouble(&ok);
        strictness = ok ? std::clamp(s, 0.0, 1.0) : Verifier::kDefaultStrictness;
        inputDevice = stored.value(QStringLiteral("device")).toString();
    }

    thread = new QThread(this);
    thread->setObjectName(QStringLiteral("recognizer"));
    worker = new PocketSphinxWorker(this, options,
                                    options.warmUp ? WarmUpAudio() : std::vector<qint16>{},
                                    voice.HasTransform() ? voice.TransformPath() : QString(),
                                    voice.HasTransform() ? voice.LineOffset() : 0.0);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    const double st = strictness;
    QMetaObject::invokeMethod(
        worker, [w = worker, st] { w->SetStrictness(st); }, Qt::QueuedConnection);
}

PocketSphinxRecognizer::~PocketSphinxRecognizer()
{
    microphone.Stop();
    thread->quit();
    thread->wait();
}

void PocketSphinxRecognizer::LoadGrammarFile(const QString& path)
{
    std::optional<Grammar> g = Grammar::Load(path);
    if (!g)
        return; // missing or malformed: the grammar in use stays
    const quint64 e = ++epoch;
    QMetaObject::invokeMethod(
        worker,
        [w = worker, g = std::move(*g), e] {
            // Both steps share one queued call, so no audio comes between them. The epoch moves
            // even if the worker then refuses the grammar.
            w->SetEpoch(e);
            w->SetGrammar(g);
        },
        Qt::QueuedConnection);
}

void PocketSphinxRecognizer::StartListening()
{
    if (listening)
        return;
    listening = true;
    const quint64 e = ++epoch;
    QMetaObject::invokeMethod(
        worker, [w = worker, e] { w->SetEpoch(e); }, Qt::QueuedConnection);
    if (options.useMicrophone)
        microphone.Start(inputDevice);
}

void PocketSphinxRecognizer::StopListening()
{
    listening = false;
    const quint64 e = ++epoch;
    QMetaObject::invokeMethod(
        worker, [w = worker, e] { w->SetEpoch(e); }, Qt::QueuedConnection);
    microphone.Stop();
}

void PocketSphinxRecognizer::Feed(const qint16* samples, std::size_t count)
{
    // The samples belong to the caller and the worker runs later, so they are copied.
    std::vector<qint16> chunk(samples, samples + count);
    QMetaObject::invokeMethod(
        worker, [w = worker, chunk = std::move(chunk)] { w->Process(chunk); },
        Qt::QueuedConnection);
}

void PocketSphinxRecognizer::ReloadVoice()
{
    const QString path = voice.HasTransform() ? voice.TransformPath() : QString();
    const double line = voice.HasTransform() ? voice.LineOffset() : 0.0;
    QMetaObject::invokeMethod(
        worker, [w = worker, path, line] { w->UseTransform(path, line); }, Qt::QueuedConnection);
}

// The call passes through both queues: the worker's, behind the audio already fed, and then this
// object's, behind the results that audio produced.
void PocketSphinxRecognizer::WhenDecoded(std::function<void()> then)
{
    QMetaObject::invokeMethod(
        worker,
        [o = this, then = std::move(then)] {
            QMetaObject::invokeMethod(o, then, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// Call it on this object's thread, since it sends this object's posted events itself. From the
// worker's thread the blocking call would deadlock.
void PocketSphinxRecognizer::WaitIdle()
{
    QMetaObject::invokeMethod(
        worker, [] {}, Qt::BlockingQueuedConnection);
    // The worker's results were posted before the call above returned.
    QCoreApplication::sendPostedEvents(this);
}

// The listening flag alone is not enough. Say a phrase is decoded in epoch 7, then a stop and a
// start raise the epoch to 9: listening is true again when the phrase arrives, but 7 is not 9 and
// it is dropped.
void PocketSphinxRecognizer::Deliver(quint64 resultEpoch, const QString& words,
                                     const QString& topic)
{
    // Only phrases heard since the latest Start, Stop or grammar change, while listening.
    if (listening && resultEpoch == epoch)
        emit PhraseHeard(words, topic);
}

bool PocketSphinxRecognizer::SetOptions(const QString& sourceName, double value)
{
    const double s = std::clamp(value, 0.0, 1.0);
    if (!AbsentOrRegularFile(settingsPath))
        return false;
    // QSettings writes through a link; the options stay in the state folder.
    if (!DetachLink(settingsPath, kMaxOptionsBytes))
        return false;
    QSettings stored(settingsPath, QSettings::IniFormat);
    stored.setValue(QStringLiteral("strictness"), s);
    stored.setValue(QStringLiteral("device"), sourceName);
    stored.sync();
    if (stored.status() != QSettings::NoError)
        return false;
    strictness = s;
    QMetaObject::invokeMethod(
        worker, [w = worker, s] { w->SetStrictness(s); }, Qt::QueuedConnection);
    inputDevice = sourceName;
    if (options.useMicrophone)
        AudioInput::shared().SetDevice(inputDevice);
    return true;
}

namespace {
// A constant initial value is in place before start-up functions run, so a window installed by one
// of them is not overwritten.
PocketSphinxRecognizer::OptionsWindow optionsWindow = nullptr;
} // namespace

void PocketSphinxRecognizer::SetOptionsWindow(OptionsWindow show)
{
    optionsWindow = show;
}

void PocketSphinxRecognizer::ShowRecognitionOptions(QWidget* owner, const QString& title)
{
    if (!optionsWindow) {
        qWarning("PocketSphinxRecognizer: no options window is linked in");
        return;
    }
    optionsWindow(*this, owner, title);
}
