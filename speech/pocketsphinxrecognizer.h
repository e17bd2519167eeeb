#pragma once

#include "audioinput.h"
#include "microphonefeed.h"
#include "speechrecognizer.h"
#include "verifier.h"
#include "voicestore.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QThread;
class PocketSphinxWorker;

// The listening engine over pocketsphinx. Audio from the program's capture path (or fed
// directly) is decoded on a worker thread against the loaded grammar; each utterance
// the verifier accepts and the grammar maps to a topic reaches the user-interface
// thread as PhraseHeard, while listening. What the microphone hears while Horvik itself
// is speaking or playing is thrown away.
class PocketSphinxRecognizer : public SpeechRecognizer
{
    Q_OBJECT
public:
    struct Options
    {
        QString modelDir;     // empty: the model Debian installs
        QString settingsPath; // empty: "recognition.ini" in the program directory
        int seed = -1;        // dither seed; tests fix it for repeatable results
        bool useMicrophone = true;
        bool warmUp = true; // decode one synthesized phrase first, to settle the
                            // decoder's normalisation before the user's first command
        bool roomHiss = true; // off for a digital line (a sink's monitor), not a microphone
        QString voiceDir;     // what was learnt of the user's voice; empty: "voice" in the
                              // program directory
    };

    explicit PocketSphinxRecognizer(QObject* parent = nullptr);
    explicit PocketSphinxRecognizer(const Options& options, QObject* parent = nullptr);
    ~PocketSphinxRecognizer() override;

    void LoadGrammarFile(const QString& path) override;
    void StartListening() override;
    void StopListening() override;
    // Opens the options window installed with SetOptionsWindow; without one, says so in
    // the log and does nothing.
    void ShowRecognitionOptions(QWidget* owner, const QString& title) override;
    // The options window is a widget, built in horvik_speech_ui, which installs it here
    // when the program starts; so the engine links without QtWidgets.
    using OptionsWindow = void (*)(PocketSphinxRecognizer& recognizer, QWidget* owner,
                                   const QString& title);
    static void SetOptionsWindow(OptionsWindow show);

    // 16 kHz mono samples, as if the microphone had heard them. Any thread.
    void Feed(const qint16* samples, std::size_t count);
    void Feed(const std::vector<qint16>& samples) { Feed(samples.data(), samples.size()); }
    // Blocks until everything fed so far is decoded, then delivers its results.
    void WaitIdle();
    // Calls `then` on this object's thread once everything fed so far is decoded and its
    // results delivered, without waiting for it.
    void WhenDecoded(std::function<void()> then);

    bool IsListening() const { return listening; }
    double Strictness() const { return strictness; }
    QString InputDevice() const { return inputDevice; }
    // Stores the choices in the recognizer's own file, then applies them; when the file
    // cannot be written, returns false and keeps what it had.
    bool SetOptions(const QString& sourceName, double strictness);
    QString SettingsPath() const { return settingsPath; }

    // What was learnt of the user's voice, and whether the decoder now uses it.
    VoiceStore Voice() const { return voice; }
    bool IsAdapted() const { return adapted; }
    // Takes up the voice store's transform and the user's line with it at once, or returns to the
    // model as shipped when there is none; VoiceLoaded follows. A transform that does not load
    // changes nothing.
    void ReloadVoice();

signals:
    // adapted: the decoder uses a transform of the user's voice. ok: false when the
    // store's transform could not be loaded, and the decoder kept what it had.
    void VoiceLoaded(bool adapted, bool ok);
    // Every decoded utterance with its measures and verdict, listening or not (for the
    // options dialog's meter and the tuning tools).
    void UtteranceDecoded(const QString& hypothesis, const UtteranceMeasures& measures,
                          bool accepted, qint64 endSample);

private:
    friend class PocketSphinxWorker;
    void Deliver(quint64 epoch, const QString& words, const QString& topic);
    // From the worker: whether the audio may wait (nothing worth decoding is going on)
    // or should reach it soon (an utterance may be under way, or Horvik has just spoken
    // and an answer may follow).
    void WantAudioSoon(bool soon) { microphone.WantSoon(soon); }

    Options options;
    VoiceStore voice;
    bool adapted = false;
    QString settingsPath;
    QString inputDevice;
    double strictness = Verifier::kDefaultStrictness;
    bool listening = false;
    quint64 epoch = 0;
    QThread* thread = nullptr;
    PocketSphinxWorker* worker = nullptr;
    MicrophoneFeed microphone; // last: stopped before the worker goes
};
