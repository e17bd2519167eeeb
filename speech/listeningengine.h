#pragma once

#include "neuralrecognizer.h"
#include "pocketsphinxrecognizer.h"
#include "speechrecognizer.h"

#include <QString>

#include <memory>

// The listening engine the program uses: the neural one whenever its model is there and
// loads, pocketsphinx (which needs no download) otherwise or when the user chooses it.
// The choice lives in the recognizer's own file ("engine"); a switch takes effect at
// once, with the grammar and the listening state carried over.
class ListeningEngine : public SpeechRecognizer
{
    Q_OBJECT
public:
    enum class Kind
    {
        Grammar, // pocketsphinx against the grammar
        Neural,  // a transcript by the neural model, matched against the grammar
    };
    struct Options
    {
        PocketSphinxRecognizer::Options grammar;
        NeuralRecognizer::Options neural;
    };

    explicit ListeningEngine(const Options& options, QObject* parent = nullptr);
    ~ListeningEngine() override;

    void LoadGrammarFile(const QString& path) override;
    void StartListening() override;
    void StopListening() override;
    void ShowRecognitionOptions(QWidget* owner, const QString& title) override;
    using OptionsWindow = void (*)(ListeningEngine& engine, QWidget* owner, const QString& title);
    static void SetOptionsWindow(OptionsWindow show);

    Kind Active() const { return active; }
    // What the user chose; with nothing stored, the neural engine.
    Kind Chosen() const { return chosen; }
    // Why the neural engine is not the one listening although chosen; empty otherwise.
    QString NeuralProblem() const { return neuralProblem; }
    // Stores the choice, then switches; false (and nothing changes) when the file cannot
    // be written.
    bool Choose(Kind kind);
    // Looks for the model again (after a download) and, when it is chosen, listens with it.
    void ReloadModel();

    // pocketsphinx is always there: it costs a thread until it is given a grammar, and its
    // options (strictness, the user's voice) are kept while the other engine listens.
    PocketSphinxRecognizer& Grammar() { return *grammar; }
    NeuralRecognizer* Neural() { return neural.get(); }
    // The input device for both engines, stored with pocketsphinx's strictness.
    bool SetOptions(const QString& device, double strictness);

    static QString KindName(Kind kind);

signals:
    // The engine listening now, after a switch or a failed load of the model (why says
    // what failed, in words).
    void EngineChanged(Kind active, const QString& why);

private:
    void Use(Kind kind, const QString& why = QString());
    void StartNeural();
    SpeechRecognizer* Current() const;

    Options options;
    std::unique_ptr<PocketSphinxRecognizer> grammar;
    std::unique_ptr<NeuralRecognizer> neural;
    Kind active = Kind::Grammar;
    Kind chosen = Kind::Neural;
    QString neuralProblem;
    QString grammarPath;
    bool grammarGiven = false; // pocketsphinx has been given the grammar at least once
    bool listening = false;
};
