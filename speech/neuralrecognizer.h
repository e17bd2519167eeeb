#pragma once

#include "audioinput.h"
#include "listeningmodel.h"
#include "microphonefeed.h"
#include "speechrecognizer.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

class QThread;
class NeuralWorker;

// The listening engine over a neural speech-to-text model. The microphone's audio passes
// the input gate (a quiet room costs no more than it does for pocketsphinx), the voice
// detector cuts it into utterances, whisper writes each one down, and only a transcript
// that is, as a whole, one of the grammar's phrases reaches the user-interface thread as
// PhraseHeard, while listening. What the microphone hears while Horvik itself is
// speaking or playing is thrown away.
class NeuralRecognizer : public SpeechRecognizer
{
    Q_OBJECT
public:
    struct Options
    {
        QString modelDir;     // a verified and checked model folder; empty: the one Find gives
        QString vadModel;     // empty: silero_vad.onnx in the program directory
        QString settingsPath; // empty: "recognition.ini" in the program directory
        bool useMicrophone = true;
        int threads = 2;
    };

    explicit NeuralRecognizer(const Options& options, QObject* parent = nullptr);
    ~NeuralRecognizer() override;

    // Whether a model to listen with is there, without loading it.
    static bool ModelAvailable(QString* why = nullptr);
    static QString DefaultVadModel();

    void LoadGrammarFile(const QString& path) override;
    void StartListening() override;
    void StopListening() override;
    void ShowRecognitionOptions(QWidget* owner, const QString& title) override;
    using OptionsWindow = void (*)(NeuralRecognizer& recognizer, QWidget* owner,
                                   const QString& title);
    static void SetOptionsWindow(OptionsWindow show);

    // 16 kHz mono samples, as if the microphone had heard them. Any thread.
    void Feed(const qint16* samples, std::size_t count);
    void Feed(const std::vector<qint16>& samples) { Feed(samples.data(), samples.size()); }
    // Ends the utterance under way as if quiet followed it (the end of a recording).
    void Flush();
    // Blocks until everything fed so far is transcribed, then delivers its results.
    void WaitIdle();
    void WhenDecoded(std::function<void()> then);

    bool IsListening() const { return listening; }
    bool IsReady() const { return ready; }
    QString ModelDir() const { return modelDir; }
    QString InputDevice() const { return inputDevice; }
    QString SettingsPath() const { return settingsPath; }
    // Stores the microphone in the recognizer's own file, then applies it; false when
    // the file cannot be written.
    bool SetInputDevice(const QString& sourceName);

signals:
    // The model loaded (or not, and why) on the worker thread.
    void ModelLoaded(bool ok, const QString& why);
    // Every utterance written down, listening or not, with what it matched (for the
    // options dialog and the bench). endSample: where the utterance ended in the stream.
    void UtteranceTranscribed(const QString& text, const QString& topic, qint64 endSample);

private:
    friend class NeuralWorker;
    void Deliver(quint64 epoch, const QString& words, const QString& topic);
    void WantAudioSoon(bool soon) { microphone.WantSoon(soon); }

    Options options;
    QString modelDir;
    QString settingsPath;
    QString inputDevice;
    bool listening = false;
    bool ready = false;
    quint64 epoch = 0;
    QThread* thread = nullptr;
    NeuralWorker* worker = nullptr;
    MicrophoneFeed microphone; // last: stopped before the worker goes
};
