#include "neuralrecognizer.h"

#include "atomicfile.h"
#include "commandmatch.h"
#include "grammar.h"
#include "inputgate.h"
#include "programdir.h"
#include "regularfile.h"
#include "voicedetector.h"
#include "whispertranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <malloc.h>

#include <memory>
#include <optional>

// Lives on the recognizer's thread and owns the model; every call reaches it as a queued
// call, so audio and commands are handled in the order they were given.
class NeuralWorker : public QObject
{
public:
    NeuralWorker(NeuralRecognizer* owner, NeuralRecognizer::Options options)
        : owner(owner), options(std::move(options))
    {
    }

    // Loading takes a few hundred ms and checks every byte of the model, so it happens
    // here rather than before the first window.
    void Load()
    {
        QString why;
        std::optional<ListeningModel> model =
            options.modelDir.isEmpty()
                ? ListeningModel::Find(ProgramDirectory(), ListeningModel::kDefaultName, &why)
                : ListeningModel::Verify(options.modelDir, &why);
        if (model && !options.modelDir.isEmpty() && !ListeningModel::IsChecked(model->dir)) {
            why =
                QStringLiteral("The speech model in %1 has not been checked yet.").arg(model->dir);
            model.reset();
        }
        if (model) {
            vad = std::make_unique<VoiceDetector>(options.vadModel, VoiceDetector::Settings{});
            if (!vad->IsReady())
                why = QStringLiteral("The voice detector's model %1 is missing.")
                          .arg(options.vadModel);
        }
        if (model && vad->IsReady()) {
            transcriber = std::make_unique<WhisperTranscriber>(*model, options.threads);
            if (!transcriber->IsReady()) {
                transcriber.reset();
                why = QStringLiteral("The speech model in %1 could not be loaded.").arg(model->dir);
            }
        }
        const bool ok = transcriber != nullptr;
        if (ok)
            loaded = model;
        // Loading reads each file whole and builds the graphs beside it; what it freed goes
        // back to the system rather than staying in the heap for the clock's whole run.
        malloc_trim(0);
        const QString dir = ok ? model->dir : QString();
        QMetaObject::invokeMethod(
            owner,
            [o = owner, ok, why, dir] {
                o->ready = ok;
                o->modelDir = dir;
                emit o->ModelLoaded(ok, ok ? QString() : why);
            },
            Qt::QueuedConnection);
    }

    void SetGrammar(const Grammar& g)
    {
        match.emplace(g);
        // A command is said on its own, so an utterance far longer than the longest phrase
        // is talk: it is not written down at all, which is most of what continuous talk
        // would cost and a source of false replies the less.
        qsizetype words = 1;
        for (const Grammar::Match& m : g.Phrases())
            words = std::max(words, m.words.count(QLatin1Char(' ')) + 1);
        longestCommand = std::max<qint64>(4 * 16000, (2000 + 500 * words) * 16);
    }

    void SetEpoch(quint64 e)
    {
        epoch = e;
        Abort();
    }

    void Abort()
    {
        if (vad)
            vad->Reset();
        gate.Reset();
        base = vad ? vad->Fed() : 0;
        owner->WantAudioSoon(AnswerMayFollow());
    }

    void Process(const std::vector<qint16>& samples)
    {
        if (!transcriber || !match)
            return;
        constexpr std::size_t kPiece = 2 * InputGate::kFrameSamples;
        for (std::size_t at = 0; at < samples.size(); at += kPiece) {
            passed.clear();
            gate.Admit(samples.data() + at, std::min(kPiece, samples.size() - at), vad->InSpeech(),
                       passed);
            if (passed.empty())
                continue;
            // Where the detector's count of samples stands in the stream as heard.
            streamOffset = gate.SkippedSamples();
            floats.resize(passed.size());
            for (std::size_t i = 0; i < passed.size(); ++i)
                floats[i] = passed[i] / 32768.0f;
            Hear(floats.data(), floats.size());
        }
        owner->WantAudioSoon(gate.IsOpen() || vad->InSpeech() || AnswerMayFollow());
    }

    // The stream ends: quiet after the last utterance lets the detector close it.
    void Flush()
    {
        if (!transcriber || !match)
            return;
        const std::vector<float> quiet(16000, 0.0f);
        Hear(quiet.data(), quiet.size());
    }

private:
    static bool AnswerMayFollow() { return MicrophoneFeed::AnswerMayFollow(); }

    void Hear(const float* samples, std::size_t count)
    {
        heard.insert(heard.end(), samples, samples + count);
        vad->Accept(samples, count);
        TakeUtterances();
        // Enough is kept for the longest utterance the detector gives and its margins.
        const std::size_t keep = WhisperTranscriber::kMaxSamples;
        if (heard.size() > 2 * keep) {
            const std::size_t drop = heard.size() - keep;
            heard.erase(heard.begin(), heard.begin() + std::ptrdiff_t(drop));
            heardStart += qint64(drop);
        }
    }

    // The detector trims an utterance to where it is sure of speech, which can cut the soft
    // start of "help" or "yes"; whisper hears the utterance with a margin of what came
    // before and after it.
    std::vector<float> WithMargins(const VoiceDetector::Segment& s) const
    {
        constexpr qint64 kBefore = 16000 * 3 / 10;
        constexpr qint64 kAfter = 16000 * 2 / 10;
        const qint64 heardEnd = heardStart + qint64(heard.size());
        const qint64 from = std::max(heardStart, base + s.start - kBefore);
        const qint64 to = std::min(heardEnd, base + s.start + qint64(s.samples.size()) + kAfter);
        if (from >= to || base + s.start < heardStart)
            return s.samples;
        return std::vector<float>(heard.begin() + std::ptrdiff_t(from - heardStart),
                                  heard.begin() + std::ptrdiff_t(to - heardStart));
    }

    void TakeUtterances()
    {
        bool transcribed = false;
        while (std::optional<VoiceDetector::Segment> s = vad->Next()) {
            if (s->samples.empty())
                continue;
            const bool talk = qint64(s->samples.size()) > longestCommand;
            const std::vector<float> audio = talk ? std::vector<float>() : WithMargins(*s);
            const QString text =
                talk ? QString() : transcriber->Transcribe(audio.data(), audio.size());
            transcribed = transcribed || !talk;
            const std::optional<Grammar::Match> m = match->Find(text);
            const qint64 end = base + s->start + qint64(s->samples.size()) + streamOffset;
            const quint64 e = epoch;
            const QString words = m ? m->words : QString();
            const QString topic = m ? m->topic : QString();
            QMetaObject::invokeMethod(
                owner,
                [o = owner, e, text, words, topic, end] {
                    emit o->UtteranceTranscribed(text, topic, end);
                    if (!topic.isEmpty())
                        o->Deliver(e, words, topic);
                },
                Qt::QueuedConnection);
        }
        if (transcribed)
            Refresh();
    }

    // The runtime keeps the memory of the encoder's largest run (about 215 MiB for an
    // utterance of whisper tiny) until its session ends, and trimming the heap cannot
    // reach it. Loading afresh once the answer is on its way costs some 400 ms of this
    // thread and gives it back.
    void Refresh()
    {
        transcriber.reset();
        transcriber = std::make_unique<WhisperTranscriber>(*loaded, options.threads);
        malloc_trim(0);
        if (transcriber->IsReady())
            return;
        transcriber.reset();
        const QString why =
            QStringLiteral("The speech model in %1 could not be loaded again.").arg(loaded->dir);
        QMetaObject::invokeMethod(
            owner,
            [o = owner, why] {
                o->ready = false;
                emit o->ModelLoaded(false, why);
            },
            Qt::QueuedConnection);
    }

    NeuralRecognizer* owner;
    NeuralRecognizer::Options options;
    std::unique_ptr<VoiceDetector> vad;
    std::unique_ptr<WhisperTranscriber> transcriber;
    std::optional<ListeningModel> loaded;
    std::optional<CommandMatch> match;
    InputGate gate;
    std::vector<qint16> passed;
    std::vector<float> floats;
    std::vector<float> heard; // what the detector was given, from heardStart on
    qint64 heardStart = 0;
    qint64 streamOffset = 0;
    qint64 base = 0;
    qint64 longestCommand = 0; // samples
    quint64 epoch = 0;
};

NeuralRecognizer::NeuralRecognizer(const Options& opts, QObject* parent)
    : SpeechRecognizer(parent), options(opts),
      microphone([this](const qint16* s, std::size_t n) { Feed(s, n); },
                 // Horvik's own voice or chime: drop a half-heard utterance.
                 [this] {
                     QMetaObject::invokeMethod(
                         worker, [w = worker] { w->Abort(); }, Qt::QueuedConnection);
                 })
{
    if (options.vadModel.isEmpty())
        options.vadModel = DefaultVadModel();
    settingsPath =
        options.settingsPath.isEmpty() ? OptionsPath(ProgramDirectory()) : options.settingsPath;
    if (AbsentOrRegularFile(settingsPath))
        inputDevice = QSettings(settingsPath, QSettings::IniFormat)
                          .value(QStringLiteral("device"))
                          .toString();
    thread = new QThread(this);
    thread->setObjectName(QStringLiteral("neural recognizer"));
    worker = new NeuralWorker(this, options);
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    thread->start();
    QMetaObject::invokeMethod(
        worker, [w = worker] { w->Load(); }, Qt::QueuedConnection);
}

NeuralRecognizer::~NeuralRecognizer()
{
    microphone.Stop();
    thread->quit();
    thread->wait();
}

QString NeuralRecognizer::DefaultVadModel()
{
    return ProgramPath(ProgramDirectory(), QStringLiteral("silero_vad.onnx"));
}

bool NeuralRecognizer::ModelAvailable(QString* why)
{
    // The voice detector comes with the program; without it (a program folder copied
    // without its data files) the neural engine is as absent as without a model.
    if (!QFileInfo(DefaultVadModel()).isFile()) {
        if (why)
            *why = QStringLiteral("The voice detector's model %1 is missing.")
                       .arg(QDir::toNativeSeparators(DefaultVadModel()));
        return false;
    }
    if (!ListeningModel::CheckedDir(ProgramDirectory()).isEmpty())
        return true;
    if (why)
        *why = QStringLiteral("No speech model is installed.");
    return false;
}

void NeuralRecognizer::LoadGrammarFile(const QString& path)
{
    std::optional<Grammar> g = Grammar::Load(path);
    if (!g)
        return; // missing or malformed: the grammar in use stays
    const quint64 e = ++epoch;
    QMetaObject::invokeMethod(
        worker,
        [w = worker, g = std::move(*g), e] {
            w->SetEpoch(e);
            w->SetGrammar(g);
        },
        Qt::QueuedConnection);
}

void NeuralRecognizer::StartListening()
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

void NeuralRecognizer::StopListening()
{
    listening = false;
    const quint64 e = ++epoch;
    QMetaObject::invokeMethod(
        worker, [w = worker, e] { w->SetEpoch(e); }, Qt::QueuedConnection);
    microphone.Stop();
}

void NeuralRecognizer::Feed(const qint16* samples, std::size_t count)
{
    std::vector<qint16> chunk(samples, samples + count);
    QMetaObject::invokeMethod(
        worker, [w = worker, chunk = std::move(chunk)] { w->Process(chunk); },
        Qt::QueuedConnection);
}

void NeuralRecognizer::Flush()
{
    QMetaObject::invokeMethod(
        worker, [w = worker] { w->Flush(); }, Qt::QueuedConnection);
}

void NeuralRecognizer::WhenDecoded(std::function<void()> then)
{
    QMetaObject::invokeMethod(
        worker,
        [o = this, then = std::move(then)] {
            QMetaObject::invokeMethod(o, then, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void NeuralRecognizer::WaitIdle()
{
    QMetaObject::invokeMethod(
        worker, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this);
}

void NeuralRecognizer::Deliver(quint64 resultEpoch, const QString& words, const QString& topic)
{
    if (listening && resultEpoch == epoch)
        emit PhraseHeard(words, topic);
}

bool NeuralRecognizer::SetInputDevice(const QString& sourceName)
{
    if (!AbsentOrRegularFile(settingsPath))
        return false;
    // QSettings writes through a link; the options stay in the state folder.
    if (!DetachLink(settingsPath, kMaxOptionsBytes))
        return false;
    QSettings stored(settingsPath, QSettings::IniFormat);
    stored.setValue(QStringLiteral("device"), sourceName);
    stored.sync();
    if (stored.status() != QSettings::NoError)
        return false;
    inputDevice = sourceName;
    if (options.useMicrophone)
        AudioInput::shared().SetDevice(inputDevice);
    return true;
}

namespace {
NeuralRecognizer::OptionsWindow optionsWindow = nullptr;
} // namespace

void NeuralRecognizer::SetOptionsWindow(OptionsWindow show)
{
    optionsWindow = show;
}

void NeuralRecognizer::ShowRecognitionOptions(QWidget* owner, const QString& title)
{
    if (!optionsWindow) {
        qWarning("NeuralRecognizer: no options window is linked in");
        return;
    }
    optionsWindow(*this, owner, title);
}
