#pragma once

#include "clipcache.h"
#include "speechclip.h"
#include "speechsynthesizer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FliteSynthesizer;
class PiperRenderer;
class QThreadPool;

// The speaking engine over a natural (piper) voice. Rendering takes a noticeable part of
// a second, so it never happens on the caller's thread: SayText holds the text's places
// on the program's one playback path at once (so what is queued after it plays after
// it), and one worker renders sentence by sentence into them, the first sounding while
// the next renders. The voice is looked up, verified and loaded on that
// worker too. When it cannot be had, `fallback` renders every text instead, and
// `failed` is told why, once, from the worker thread. A text given to Prepare is
// rendered ahead and SayText of it then plays without waiting.
class PiperSynthesizer : public SpeechSynthesizer
{
public:
    struct Options
    {
        QString programDir; // the voice is looked for under PiperVoiceFolder::SearchRoots
        QString name;       // the voice's folder name
        int threads = 2;    // the runtime's threads while it renders; none while silent
    };

    // `failed` is told why the voice cannot be had, and whether a folder of it is there at
    // all (false: not downloaded).
    using Failed = std::function<void(const QString& why, bool installed)>;
    PiperSynthesizer(Options options, const FliteSynthesizer* fallback, Failed failed = {});
    ~PiperSynthesizer() override;
    PiperSynthesizer(const PiperSynthesizer&) = delete;
    PiperSynthesizer& operator=(const PiperSynthesizer&) = delete;

    void SayText(const QString& text) override;
    void Prepare(const QString& text) override;
    // One voice per object: the front chooses among them.
    int FindVoice(const QString&) override { return 0; }
    void UseVoice(int) override {}

    // Blocks until the voice has loaded or failed; false (and *why) when it failed.
    bool WaitLoaded(QString* why = nullptr);
    // The text as SayText reads it, rendered on the calling thread after the voice loaded.
    SpeechClip Render(const QString& text);
    bool IsPrepared(const QString& text) const;
    // The pieces a text is rendered and queued in, one by one, already in words: its
    // sentences, a long one cut at its commas.
    static QStringList Sentences(const QString& text);

private:
    void Load();
    SpeechClip RenderWords(const QString& words);
    ClipCache::Key KeyOf(const QString& text) const { return {text, 0, 1.0}; }

    Options options;
    const FliteSynthesizer* fallback;
    Failed failed;
    std::unique_ptr<PiperRenderer> renderer;
    std::mutex m;
    std::condition_variable loadedCv;
    bool loaded = false; // the load was tried (renderer set when it succeeded)
    QString why;
    std::atomic<bool> stopping{false};
    ClipCache prepared;
    std::unique_ptr<QThreadPool> worker; // last: it ends first
};
