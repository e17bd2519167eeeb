/*
 * Presents two recognizers as one: calls and heard phrases pass through the engine in use, and
 * phrases from the other are dropped. The user's choice (chosen) is kept apart from the engine in
 * use (active), since a missing or failed neural model falls back to pocketsphinx without touching
 * the stored choice. Use is the one place that changes active; it also carries over the grammar
 * and the listening state. For that, the grammar path and the listening flag are remembered here,
 * so an engine made later can catch up.
 */
#include "listeningengine.h"

#include "atomicfile.h"
#include "regularfile.h"

#include <QSettings>

namespace {

const QString kEngineKey = QStringLiteral("engine");

ListeningEngine::Kind StoredChoice(const QString& settingsPath)
{
    // QSettings opens by name: a fifo or a device there would stop the start.
    const QString v =
        AbsentOrRegularFile(settingsPath)
            ? QSettings(settingsPath, QSettings::IniFormat).value(kEngineKey).toString()
            : QString();
    // Anything but the exact pocketsphinx name, a missing key or an empty value included, counts
    // as the neural engine.
    return v == ListeningEngine::KindName(ListeningEngine::Kind::Grammar)
               ? ListeningEngine::Kind::Grammar
               : ListeningEngine::Kind::Neural;
}

// Shared by the whole process; while it is null, pocketsphinx's own options window is shown.
ListeningEngine::OptionsWindow optionsWindow = nullptr;

} // namespace

ListeningEngine::ListeningEngine(const Options& opts, QObject* parent)
    : SpeechRecognizer(parent), options(opts)
{
    grammar = std::make_unique<PocketSphinxRecognizer>(options.grammar);
    if (options.neural.settingsPath.isEmpty())
        options.neural.settingsPath = grammar->SettingsPath();
    connect(grammar.get(), &SpeechRecognizer::PhraseHeard, this, [this](auto w, auto t) {
        if (active == Kind::Grammar)
            emit PhraseHeard(w, t);
    });
    // A signal emitted from here comes before a caller can connect, so the starting state has to
    // be read from Active and NeuralProblem.
    chosen = StoredChoice(grammar->SettingsPath());
    if (chosen == Kind::Neural)
        StartNeural();
}

ListeningEngine::~ListeningEngine() = default;

QString ListeningEngine::KindName(Kind kind)
{
    return kind == Kind::Grammar ? QStringLiteral("pocketsphinx") : QStringLiteral("neural");
}

SpeechRecognizer* ListeningEngine::Current() const
{
    // After a failed load neural is already gone while active still says Neural; the null test
    // then gives pocketsphinx.
    if (active == Kind::Neural && neural)
        return neural.get();
    return grammar.get();
}

// The neural engine hears nothing until its model has loaded (under a second after the
// start); pocketsphinx takes over only when it fails, so its decoder's memory is spent
// only then.
void ListeningEngine::StartNeural()
{
    QString why;
    if (!NeuralRecognizer::ModelAvailable(&why)) {
        // Not downloaded yet is no fault: the options say so, nothing interrupts.
        neuralProblem = why;
        Use(Kind::Grammar);
        return;
    }
    neural = std::make_unique<NeuralRecognizer>(options.neural);
    connect(neural.get(), &SpeechRecognizer::PhraseHeard, this, [this](auto w, auto t) {
        if (active == Kind::Neural)
            emit PhraseHeard(w, t);
    });
    connect(neural.get(), &NeuralRecognizer::ModelLoaded, this,
            [this](bool ok, const QString& reason) {
                if (chosen != Kind::Neural)
                    return;
                if (ok) {
                    neuralProblem.clear();
                    // Usually active is Neural already: no signal follows, but StartListening is
                    // repeated if listening is on.
                    Use(Kind::Neural);
                } else {
                    neuralProblem = reason;
                    neural.reset();
                    Use(Kind::Grammar, reason);
                }
            });
    if (!grammarPath.isEmpty())
        neural->LoadGrammarFile(grammarPath);
    Use(Kind::Neural);
}

void ListeningEngine::Use(Kind kind, const QString& why)
{
    const Kind before = active;
    // Taken before active changes, so that the engine being left can be stopped.
    SpeechRecognizer* old = Current();
    active = kind;
    SpeechRecognizer* now = Current();
    if (old != now)
        old->StopListening();
    // The first switch to pocketsphinx hands over the grammar remembered so far; later grammars
    // reach it through LoadGrammarFile.
    if (now == grammar.get() && !grammarGiven && !grammarPath.isEmpty()) {
        grammar->LoadGrammarFile(grammarPath);
        grammarGiven = true;
    }
    if (listening)
        now->StartListening();
    // A reason forces the signal even when active stays the same, so a failed load is still told.
    if (before != active || !why.isEmpty())
        emit EngineChanged(active, why);
}

void ListeningEngine::LoadGrammarFile(const QString& path)
{
    grammarPath = path;
    if (neural)
        neural->LoadGrammarFile(path);
    // Until pocketsphinx is first needed only the path is kept. Once it has had a grammar it is
    // kept up to date, even while the neural engine listens.
    if (Current() == grammar.get() || grammarGiven) {
        grammar->LoadGrammarFile(path);
        grammarGiven = true;
    }
}

void ListeningEngine::StartListening()
{
    listening = true;
    Current()->StartListening();
}

void ListeningEngine::StopListening()
{
    listening = false;
    Current()->StopListening();
}

bool ListeningEngine::Choose(Kind kind)
{
    if (!AbsentOrRegularFile(grammar->SettingsPath()))
        return false;
    // QSettings writes through a link; the options stay in the state folder.
    if (!DetachLink(grammar->SettingsPath(), kMaxOptionsBytes))
        return false;
    QSettings stored(grammar->SettingsPath(), QSettings::IniFormat);
    stored.setValue(kEngineKey, KindName(kind));
    stored.sync();
    if (stored.status() != QSettings::NoError)
        return false;
    // Nothing in the running state has changed up to here, so a refused write leaves the engines
    // as they were.
    chosen = kind;
    if (kind == Kind::Grammar) {
        // Switch first, destroy after: Use still has to stop the neural engine.
        Use(Kind::Grammar);
        neural.reset(); // its memory goes back
        neuralProblem.clear();
    } else if (!neural) {
        StartNeural();
    } else if (neural->IsReady()) {
        Use(Kind::Neural);
    }
    return true;
}

void ListeningEngine::ReloadModel()
{
    if (chosen != Kind::Neural)
        return;
    // Pocketsphinx takes over first, so the old neural engine is stopped while it exists.
    // Listeners may see EngineChanged twice, for Grammar and then for Neural.
    if (active == Kind::Neural)
        Use(Kind::Grammar);
    neural.reset();
    StartNeural();
}

bool ListeningEngine::SetOptions(const QString& device, double strictness)
{
    if (!grammar->SetOptions(device, strictness))
        return false;
    if (neural)
        neural->SetInputDevice(device);
    return true;
}

void ListeningEngine::SetOptionsWindow(OptionsWindow show)
{
    optionsWindow = show;
}

void ListeningEngine::ShowRecognitionOptions(QWidget* owner, const QString& title)
{
    if (!optionsWindow) {
        grammar->ShowRecognitionOptions(owner, title);
        return;
    }
    optionsWindow(*this, owner, title);
}
