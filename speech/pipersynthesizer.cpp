#include "pipersynthesizer.h"

#include "audiooutput.h"
#include "flitesynthesizer.h"
#include "piperrenderer.h"
#include "pipervoicefolder.h"
#include "spokentext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>

#include <algorithm>
#include <vector>

#include <malloc.h>

PiperSynthesizer::PiperSynthesizer(Options options, const FliteSynthesizer* fallback, Failed failed)
    : options(std::move(options)), fallback(fallback), failed(std::move(failed)),
      worker(std::make_unique<QThreadPool>())
{
    worker->setMaxThreadCount(1);
    worker->start([this] { Load(); });
}

PiperSynthesizer::~PiperSynthesizer()
{
    // What is still queued gives up its places unrendered.
    stopping = true;
    worker->waitForDone();
}

void PiperSynthesizer::Load()
{
    QString reason;
    std::unique_ptr<PiperRenderer> r;
    if (const std::optional<PiperVoiceFolder> folder =
            PiperVoiceFolder::Find(options.programDir, options.name, &reason)) {
        r = std::make_unique<PiperRenderer>(*folder, options.threads);
        if (!r->IsReady()) {
            reason = r->Why();
            r.reset();
        }
        // Loading reads the model whole and builds the graph beside it; what it freed goes
        // back to the system rather than staying in the heap for the clock's whole run.
        malloc_trim(0);
    }
    {
        const std::lock_guard lock(m);
        renderer = std::move(r);
        why = renderer ? QString() : reason;
        loaded = true;
    }
    loadedCv.notify_all();
    if (!why.isEmpty() && failed) {
        const QStringList roots = PiperVoiceFolder::SearchRoots(options.programDir);
        failed(why, std::any_of(roots.begin(), roots.end(), [this](const QString& root) {
                   return QFileInfo(QDir(root).filePath(options.name)).exists();
               }));
    }
}

bool PiperSynthesizer::WaitLoaded(QString* reason)
{
    std::unique_lock lock(m);
    loadedCv.wait(lock, [this] { return loaded; });
    if (reason)
        *reason = why;
    return renderer != nullptr;
}

QStringList PiperSynthesizer::Sentences(const QString& text)
{
    // Sentence by sentence: the first sounds sooner. Clauses stay together, since rendered
    // alone their words run into each other and are misheard; but the runtime's buffers
    // grow with the longest piece it renders (some hundreds of MB for a minute-long
    // sentence), so a long sentence is cut at its commas.
    constexpr qsizetype kLongSentenceWords = 16;
    static const QRegularExpression end(QStringLiteral("(?<=[.!?])\\s+"));
    static const QRegularExpression comma(QStringLiteral("(?<=[,;:])\\s+"));
    // espeak-ng reads the letters "A M" as the article and a letter ("uh em"), but "AM"
    // as the designator.
    static const QRegularExpression designator(QStringLiteral("\\b([AP]) M\\b"));
    QString words = SpokenText(text);
    words.replace(designator, QStringLiteral("\\1M"));
    QStringList sentences;
    for (const QString& s : words.split(end, Qt::SkipEmptyParts)) {
        const QString sentence = s.trimmed();
        if (sentence.isEmpty())
            continue;
        if (sentence.count(QLatin1Char(' ')) < kLongSentenceWords) {
            sentences << sentence;
            continue;
        }
        for (const QString& clause : sentence.split(comma, Qt::SkipEmptyParts))
            if (!clause.trimmed().isEmpty())
                sentences << clause.trimmed();
    }
    return sentences;
}

SpeechClip PiperSynthesizer::RenderWords(const QString& words)
{
    WaitLoaded();
    if (renderer)
        return renderer->RenderWords(words);
    // flite reads the words as well as the text they came from.
    return fallback ? fallback->Render(words) : SpeechClip{};
}

SpeechClip PiperSynthesizer::Render(const QString& text)
{
    SpeechClip whole;
    for (const QString& sentence : Sentences(text)) {
        SpeechClip part = RenderWords(sentence);
        if (part.samples.empty())
            continue;
        whole.sampleRate = part.sampleRate;
        whole.samples.insert(whole.samples.end(), part.samples.begin(), part.samples.end());
    }
    return whole;
}

void PiperSynthesizer::Prepare(const QString& text)
{
    const ClipCache::Key key = KeyOf(text);
    if (!prepared.Reserve(key))
        return;
    worker->start([this, key] {
        if (!stopping)
            prepared.Put(key, Render(key.text));
    });
}

bool PiperSynthesizer::IsPrepared(const QString& text) const
{
    return prepared.Find(KeyOf(text)).has_value();
}

void PiperSynthesizer::SayText(const QString& text)
{
    AudioOutput& output = AudioOutput::shared();
    const bool quiet = !output.IsActive();
    if (std::optional<SpeechClip> clip = prepared.Find(KeyOf(text))) {
        if (quiet)
            *clip = FliteSynthesizer::StartingPromptly(std::move(*clip));
        if (!clip->samples.empty())
            output.Enqueue(std::move(clip->samples), clip->sampleRate);
        return;
    }
    const QStringList sentences = Sentences(text);
    std::vector<AudioOutput::Ticket> places;
    for (qsizetype i = 0; i < sentences.size(); ++i)
        places.push_back(output.Reserve());
    worker->start([this, sentences, places, quiet] {
        AudioOutput& out = AudioOutput::shared();
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            if (stopping) {
                out.Fill(places[i], {}, 0);
                continue;
            }
            SpeechClip clip = RenderWords(sentences[i]);
            if (i == 0 && quiet)
                clip = FliteSynthesizer::StartingPromptly(std::move(clip));
            out.Fill(places[i], std::move(clip.samples), clip.sampleRate);
        }
    });
}
