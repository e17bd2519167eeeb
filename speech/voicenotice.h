#pragma once

class ListeningEngine;
class PocketSphinxRecognizer;
class SpeakingEngine;
class QString;
class QWidget;

// Tells the user, in a "Horvik" message box, that the training of their voice kept at
// `transformPath` could not be loaded, so Horvik listens as it did before training.
// Does not block.
void TellVoiceNotLoaded(QWidget* parent, const QString& transformPath);

// At start: when the recognizer's first loading of the stored training fails, the user
// is told once. Call before the event loop runs, after the recognizer was created.
void TellVoiceNotLoadedAtStart(PocketSphinxRecognizer& recognizer, QWidget* parent);

// Whenever the speech model fails to load (a damaged or foreign file), the user is told
// why, and that Horvik listens with its built-in recognizer instead. Does not block.
void TellWhenModelFails(ListeningEngine& engine, QWidget* parent);

// Whenever the chosen natural voice cannot be loaded (a damaged, foreign or unchecked
// file), the user is told why, once for each reason, and that Horvik speaks with its
// built-in voice instead. Does not block.
void TellWhenVoiceFails(SpeakingEngine& engine, QWidget* parent);
