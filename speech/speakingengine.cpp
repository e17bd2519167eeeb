/*
 * Passes text to one natural engine at a time, which is given flite as a second synthesizer.
 * Changing the voice, or a new installation after a failure, retires that engine to a thread pool
 * and makes another. Failures come back as queued calls and count only if the current engine sent
 * them.
 */
#include "speakingengine.h"

#include "pipersynthesizer.h"
#include "pipervoicefolder.h"

#include <QMetaObject>
#include <QThreadPool>

SpeakingEngine::SpeakingEngine(Options options, QObject* parent)
    : QObject(parent), options(std::move(options)), retiring(std::make_unique<QThreadPool>())
{
    flite.UseVoice(FliteSynthesizer::Slt);
}

SpeakingEngine::~SpeakingEngine()
{
    // Engines hold a pointer to flite and a callback into this object, so all must end before the
    // members go.
    natural.reset();
    retiring->waitForDone();
}

QString SpeakingEngine::VoiceName(int voice)
{
    return QString::fromLatin1(voice == Male ? PiperVoiceFolder::kMaleName
                                             : PiperVoiceFolder::kFemaleName);
}

int SpeakingEngine::FindVoice(const QString& attributes)
{
    // flite knows the attribute text; its choice only says which gender was asked for.
    return flite.FindVoice(attributes) == FliteSynthesizer::Slt ? Female : Male;
}

void SpeakingEngine::UseVoice(int number)
{
    if (number != Female && number != Male)
        return;
    // Without an engine even the current voice goes on, so the first call makes one.
    if (number == voice && natural)
        return;
    voice = number;
    flite.UseVoice(voice == Male ? FliteSynthesizer::Rms : FliteSynthesizer::Slt);
    problem.clear();
    if (PiperSynthesizer* old = natural.release())
        // Its worker may be loading or rendering: it ends off this thread.
        retiring->start([old] { delete old; });
    Current();
}

void SpeakingEngine::VoicesInstalled()
{
    // With no failure recorded, the present engine is kept.
    if (problem.isEmpty())
        return;
    problem.clear();
    if (PiperSynthesizer* old = natural.release())
        retiring->start([old] { delete old; });
    Current();
}

SpeechSynthesizer& SpeakingEngine::Current()
{
    if (!natural) {
        // After a switch from engine 1 to engine 2, a late failure carrying 1 is dropped in
        // Failed.
        const quint64 made = ++generation;
        natural = std::make_unique<PiperSynthesizer>(
            PiperSynthesizer::Options{options.programDir, VoiceName(voice), options.threads},
            &flite, [this, made](const QString& why, bool installed) {
                QMetaObject::invokeMethod(
                    this, [this, made, why, installed] { Failed(made, why, installed); },
                    Qt::QueuedConnection);
            });
    }
    return *natural;
}

void SpeakingEngine::Failed(quint64 from, const QString& why, bool installed)
{
    if (from != generation)
        return;
    problem = why;
    // Not downloaded yet is no fault: the options say so, nothing interrupts.
    if (!installed || told.contains(why))
        return;
    // Never cleared, so a reason stays told across voice changes.
    told.insert(why);
    emit VoiceFailed(why);
}

void SpeakingEngine::SayText(const QString& text)
{
    Current().SayText(text);
}

void SpeakingEngine::Prepare(const QString& text)
{
    Current().Prepare(text);
}
