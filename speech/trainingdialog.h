#pragma once

#include "voiceadaptation.h"

#include <QDialog>
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class PocketSphinxRecognizer;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The guided session in which Horvik learns its user's voice: one sentence at a time is
// shown, recorded from the recognizer's microphone with a level meter, can be heard and
// recorded again, and is refused with a short reason when it is unfit. When every
// sentence is done the adaptation runs in the background with a progress bar, and the
// recognizer takes up the result at once. The recognizer does not act on commands
// while the session is open.
class TrainingDialog : public QDialog
{
    Q_OBJECT
public:
    // sentences: what to read; empty for the session built from the shipped grammars.
    TrainingDialog(PocketSphinxRecognizer* recognizer, QWidget* owner,
                   const QStringList& sentences = {});
    ~TrainingDialog() override;

    int CurrentSentence() const { return current; }
    // Samples of the recording under way or just made.
    qsizetype RecordedSamples();
    bool IsRecording() const { return recording; }

    void reject() override;

private:
    void ShowSentence();
    void StartRecording();
    void StopRecording();
    void Play();
    void Next();
    void Compute();
    void Computed(bool ok, const QString& message);
    void Warn(const QString& message);

    PocketSphinxRecognizer* recognizer;
    QStringList sentences;
    int current = 0;
    bool wasListening = false;
    bool recording = false;
    int subscription = -1;
    QMutex lock; // the capture thread appends, the dialog reads
    std::vector<qint16> samples;
    VoiceAdaptation adaptation;

    QLabel* stepLabel;
    QLabel* sentenceLabel;
    QLabel* statusLabel;
    QProgressBar* levelBar;
    QProgressBar* computeBar;
    QPushButton* recordButton;
    QPushButton* playButton;
    QPushButton* nextButton;
    QPushButton* closeButton;
    QTimer* levelTimer;
};
