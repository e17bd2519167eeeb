/*
 * Turns load failures of the trained voice, the speech model and the natural voice into message
 * boxes that say what Horvik falls back to. TellVoiceNotLoaded opens its box at once; the other
 * functions only connect to a signal and return, so they must be called before the failure is
 * signalled. The parent is also the context of each connection, which ends with it, so no lambda
 * runs with a deleted parent.
 */
#include "voicenotice.h"

#include "listeningengine.h"
#include "messagetext.h"
#include "noticebox.h"
#include "pocketsphinxrecognizer.h"
#include "speakingengine.h"

#include <QWidget>

void TellVoiceNotLoaded(QWidget* parent, const QString& transformPath)
{
    OpenNoticeBox(
        parent, QStringLiteral("voiceNotLoadedBox"),
        MessageWithPath(QStringLiteral("What Horvik learnt of your voice could not be loaded "
                                       "from %1. Horvik listens as it did before training. "
                                       "Train it again or forget the training in the "
                                       "recognition options."),
                        transformPath));
}

void TellVoiceNotLoadedAtStart(PocketSphinxRecognizer& recognizer, QWidget* parent)
{
    // Without a stored training nothing is loaded at start; a later training tells its
    // own failures.
    if (!recognizer.Voice().HasTransform())
        return;
    const QString path = recognizer.Voice().TransformPath();
    // The first VoiceLoaded ends the connection whether it reports success or failure, so a
    // training that fails later opens no second box from here.
    QObject::connect(
        &recognizer, &PocketSphinxRecognizer::VoiceLoaded, parent,
        [parent, path](bool, bool ok) {
            if (!ok)
                TellVoiceNotLoaded(parent, path);
        },
        Qt::SingleShotConnection);
}

void TellWhenModelFails(ListeningEngine& engine, QWidget* parent)
{
    QObject::connect(&engine, &ListeningEngine::EngineChanged, parent,
                     [parent](ListeningEngine::Kind active, const QString& why) {
                         // A box needs both the fall back to Grammar and a reason: Grammar with an
                         // empty reason, or a change to another kind, stays silent.
                         if (active != ListeningEngine::Kind::Grammar || why.isEmpty())
                             return;
                         OpenNoticeBox(parent, QStringLiteral("modelNotLoadedBox"),
                                       QStringLiteral("Horvik cannot listen with its speech "
                                                      "model: %1 It listens with its built-in "
                                                      "recognizer instead. Download the model "
                                                      "again in the recognition options.")
                                           .arg(why));
                     });
}

void TellWhenVoiceFails(SpeakingEngine& engine, QWidget* parent)
{
    // No reason is remembered here; each signal is passed on. The reason stands before another
    // sentence, so it has to be a full sentence itself.
    QObject::connect(&engine, &SpeakingEngine::VoiceFailed, parent, [parent](const QString& why) {
        OpenNoticeBox(parent, QStringLiteral("voiceMissingBox"),
                      QStringLiteral("Horvik cannot speak with its natural voice: %1 It speaks "
                                     "with its built-in voice instead. Download the voices in "
                                     "the options.")
                          .arg(why));
    });
}
