#pragma once

#include "flitesynthesizer.h"
#include "speechsynthesizer.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class PiperSynthesizer;
class QThreadPool;

// The speaking engine the program uses: the natural voice the options choose ("Female"
// en_US-ljspeech-medium, "Male" en_US-john-medium) when it is installed and loads, flite
// (which needs no download) otherwise. A voice is loaded only once it is chosen or first
// needed, on the natural engine's own worker.
class SpeakingEngine : public QObject, public SpeechSynthesizer
{
    Q_OBJECT
public:
    enum Voice
    {
        Female = 0, // the options' default
        Male = 1,
    };
    enum class Kind
    {
        Natural,
        Flite,
    };
    struct Options
    {
        QString programDir;
        int threads = 2;
    };

    explicit SpeakingEngine(Options options, QObject* parent = nullptr);
    ~SpeakingEngine() override;

    void SayText(const QString& text) override;
    void Prepare(const QString& text) override;
    // "Gender=1" is the female voice, "Gender=2" the male one; anything else the default.
    int FindVoice(const QString& attributes) override;
    void UseVoice(int voice) override;
    // A voice was installed while the clock runs: a voice that could not be had is looked
    // for again, so the new one speaks from the next text on.
    void VoicesInstalled();

    int CurrentVoice() const { return voice; }
    // The folder name of a natural voice.
    static QString VoiceName(int voice);
    // Flite once the chosen natural voice failed to load; natural until then.
    Kind Active() const { return problem.isEmpty() ? Kind::Natural : Kind::Flite; }
    // Why the natural voice does not speak, in words; empty while it does or may.
    QString Problem() const { return problem; }
    // The natural engine of the current voice, once made (for tests).
    PiperSynthesizer* Natural() { return natural.get(); }

signals:
    // The chosen natural voice is there but could not be loaded (damaged, unchecked), so
    // flite speaks; once for each reason. A voice not downloaded is told by Problem() only.
    void VoiceFailed(const QString& why);

private:
    SpeechSynthesizer& Current();
    void Failed(quint64 generation, const QString& why, bool installed);

    Options options;
    FliteSynthesizer flite;
    std::unique_ptr<PiperSynthesizer> natural;
    int voice = Female;
    quint64 generation = 0; // which natural engine a failure comes from
    QString problem;
    QSet<QString> told;
    std::unique_ptr<QThreadPool> retiring; // ends the engines of voices given up
};
