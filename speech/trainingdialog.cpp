/*
 * Runs a voice training session from the first sentence to the reloaded voice. StartRecording and
 * StopRecording collect samples from the audio callback, and a recording is saved, and Next
 * enabled, only when RecordingProblem has no objection. After the last sentence Compute hands the
 * saved files with their sentences to the adaptation, whose Finished signal leads to Computed, and
 * that has the recognizer reload. The callback and the dialog share samples and recording under
 * lock. Listening stops in the constructor and resumes in the destructor.
 */
#include "trainingdialog.h"

#include "audioinput.h"
#include "atomicfile.h"
#include "audiooutput.h"
#include "grammar.h"
#include "levelmeter.h"
#include "pocketsphinxrecognizer.h"
#include "programdir.h"
#include "recordingcheck.h"
#include "trainingscript.h"
#include "voicestore.h"
#include "wavedata.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A grammar that does not load is left out. With neither loaded the ordinary sentences remain, so
// the list is never empty.
QStringList ShippedSentences()
{
    std::vector<Grammar> grammars;
    for (const char* file : {"start.grm", "miss.grm"})
        if (std::optional<Grammar> g =
                Grammar::Load(ProgramPath(ProgramDirectory(), QString::fromLatin1(file))))
            grammars.push_back(std::move(*g));
    return TrainingSentences(grammars);
}

// Index 7 gives "007.wav". StopRecording writes to this path and Compute works it out again, so
// the index is what ties a sentence to its file.
QString RecordingPath(const VoiceStore& store, int index)
{
    return QDir(store.NewRecordingsDir())
        .filePath(QStringLiteral("%1.wav").arg(index, 3, 10, QLatin1Char('0')));
}

} // namespace

TrainingDialog::TrainingDialog(PocketSphinxRecognizer* recognizer, QWidget* owner,
                               const QStringList& list)
    : QDialog(owner), recognizer(recognizer), sentences(list.isEmpty() ? ShippedSentences() : list),
      adaptation(recognizer->Voice().Dir(), recognizer->Voice().TransformPath())
{
    setObjectName(QStringLiteral("TrainingDialog"));
    setWindowTitle(tr("Train Horvik to your voice"));

    auto* intro = new QLabel(tr("Read each sentence aloud in your usual voice, where you "
                                "usually speak to Horvik. Press Record, read, then press Stop."),
                             this);
    intro->setWordWrap(true);
    stepLabel = new QLabel(this);
    stepLabel->setObjectName(QStringLiteral("stepLabel"));
    sentenceLabel = new QLabel(this);
    sentenceLabel->setObjectName(QStringLiteral("sentenceLabel"));
    sentenceLabel->setWordWrap(true);
    QFont big = sentenceLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    sentenceLabel->setFont(big);
    sentenceLabel->setAccessibleName(tr("Sentence to read"));
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    statusLabel->setAccessibleName(tr("Recording result"));

    levelBar = new QProgressBar(this);
    levelBar->setObjectName(QStringLiteral("levelBar"));
    levelBar->setRange(0, 100);
    levelBar->setTextVisible(false);
    levelBar->setAccessibleName(tr("Input level"));
    computeBar = new QProgressBar(this);
    computeBar->setObjectName(QStringLiteral("computeBar"));
    computeBar->setRange(0, 100);
    computeBar->setAccessibleName(tr("Learning progress"));
    computeBar->hide();

    recordButton = new QPushButton(tr("&Record"), this);
    recordButton->setObjectName(QStringLiteral("recordButton"));
    recordButton->setAccessibleName(tr("Record the sentence"));
    playButton = new QPushButton(tr("&Hear it"), this);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setAccessibleName(tr("Hear the recording"));
    nextButton = new QPushButton(tr("&Next"), this);
    nextButton->setObjectName(QStringLiteral("nextButton"));
    nextButton->setAccessibleName(tr("Next sentence"));
    closeButton = new QPushButton(tr("Cancel"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAccessibleName(tr("Cancel the training"));
    // Push buttons in a QDialog are auto-default, so without this Enter could press one of them by
    // accident.
    for (QPushButton* b : {recordButton, playButton, nextButton, closeButton})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(recordButton);
    buttons->addWidget(playButton);
    buttons->addWidget(nextButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(stepLabel);
    layout->addWidget(sentenceLabel);
    layout->addWidget(levelBar);
    layout->addWidget(statusLabel);
    layout->addWidget(computeBar);
    layout->addLayout(buttons);
    setMinimumWidth(480);

    connect(recordButton, &QPushButton::clicked, this,
            [this] { recording ? StopRecording() : StartRecording(); });
    connect(playButton, &QPushButton::clicked, this, &TrainingDialog::Play);
    connect(nextButton, &QPushButton::clicked, this, &TrainingDialog::Next);
    connect(closeButton, &QPushButton::clicked, this, &TrainingDialog::reject);
    connect(&adaptation, &VoiceAdaptation::Progress, computeBar, &QProgressBar::setValue);
    connect(&adaptation, &VoiceAdaptation::Finished, this, &TrainingDialog::Computed);
    // No line of the user's own is chosen (VoiceAdaptation::SetGrammars): from the training
    // recordings it only ever fell below the common line, which took more commands and
    // more ordinary talk alike (bench_speech enrolled), so the common line stays.

    // What the user reads is no command: the recognizer must not act on it.
    wasListening = recognizer->IsListening();
    // Remembered so that the destructor restarts only a recognizer that was listening before.
    if (wasListening)
        recognizer->StopListening();
    AudioInput::shared().SetDevice(recognizer->InputDevice());
    // The meter runs for the whole session, so the user sees the microphone work
    // before recording.
    subscription = AudioInput::shared().Subscribe([this](const qint16* s, std::size_t n) {
        // Deliveries keep coming for as long as the dialog exists, so recording decides whether
        // they are kept.
        QMutexLocker locked(&lock);
        if (recording)
            samples.insert(samples.end(), s, s + n);
    });
    levelTimer = new QTimer(this);
    connect(levelTimer, &QTimer::timeout, this,
            [this] { levelBar->setValue(LevelMeterPercent(AudioInput::shared().Level())); });
    levelTimer->start(50);
    ShowSentence();
}

// Unsubscribing comes first, while lock and samples still exist, because the callback uses both.
// Listening resumes when the object is destroyed, not at the moment the dialog closes.
TrainingDialog::~TrainingDialog()
{
    AudioInput::shared().Unsubscribe(subscription);
    if (wasListening)
        recognizer->StartListening();
}

// Takes the lock because an append on the capture thread may be moving the buffer at the same
// moment.
qsizetype TrainingDialog::RecordedSamples()
{
    QMutexLocker locked(&lock);
    return qsizetype(samples.size());
}

// Resets the dialog for the sentence at current. Next stays off until StopRecording has saved a
// fit recording of it.
void TrainingDialog::ShowSentence()
{
    stepLabel->setText(tr("Sentence %1 of %2").arg(current + 1).arg(sentences.size()));
    sentenceLabel->setText(sentences.value(current));
    statusLabel->clear();
    playButton->setEnabled(false);
    nextButton->setEnabled(false);
    recordButton->setText(tr("&Record"));
    recordButton->setFocus();
}

void TrainingDialog::StartRecording()
{
    {
        // Clearing the samples and raising the flag under one lock makes the new recording start
        // without a sample of the old one.
        QMutexLocker locked(&lock);
        samples.clear();
        recording = true;
    }
    recordButton->setText(tr("&Stop"));
    recordButton->setAccessibleName(tr("Stop recording"));
    statusLabel->setText(tr("Recording: read the sentence, then press Stop."));
    playButton->setEnabled(false);
    nextButton->setEnabled(false);
}

// Ends the recording, judges it and saves it. StartRecording has switched Next off, so both early
// returns keep the user on this sentence.
void TrainingDialog::StopRecording()
{
    std::vector<qint16> made;
    {
        // Once the flag is down nothing more is appended, so made is complete. Judging, encoding
        // and writing then work on the copy without holding up the capture thread.
        QMutexLocker locked(&lock);
        recording = false;
        made = samples;
    }
    recordButton->setText(tr("&Record again"));
    recordButton->setAccessibleName(tr("Record the sentence again"));
    // Set before the judging, so that a refused recording can be heard too.
    playButton->setEnabled(!made.empty());
    const QString problem = RecordingProblem(made);
    if (!problem.isEmpty()) {
        statusLabel->setText(problem + QLatin1Char(' ') + tr("Please record it again."));
        recordButton->setFocus();
        return;
    }
    const VoiceStore store = recognizer->Voice();
    const QByteArray wave = EncodeWave({made, AudioInput::kSampleRate, 1});
    // Recording a sentence again replaces its earlier file, as the path depends only on current.
    if (!QDir().mkpath(store.NewRecordingsDir()) ||
        !WriteFileAtomically(RecordingPath(store, current), wave)) {
        Warn(tr("The recording cannot be saved: Horvik cannot write %1. Check that the folder "
                "is writable and the disk is not full.")
                 .arg(QDir::toNativeSeparators(store.Dir())));
        return;
    }
    statusLabel->setText(tr("Recorded. Press Next, or Hear it to check it."));
    nextButton->setEnabled(true);
    nextButton->setFocus();
}

void TrainingDialog::Play()
{
    // The output is given a copy of its own, so samples stays for another hearing.
    std::vector<qint16> copy;
    {
        QMutexLocker locked(&lock);
        copy = samples;
    }
    AudioOutput::shared().Enqueue(std::move(copy), AudioInput::kSampleRate);
}

void TrainingDialog::Next()
{
    // Holds the rule in Next itself: no step forward during a recording or before a fit one is
    // saved.
    if (recording || !nextButton->isEnabled())
        return;
    // With 40 sentences, the last press takes current from 39 to 40 and Compute runs.
    if (++current < sentences.size()) {
        ShowSentence();
        return;
    }
    Compute();
}

// Starts the adaptation and returns; Computed gets the result. Each index has its file by now,
// because Next opens only after a successful save.
void TrainingDialog::Compute()
{
    stepLabel->setText(tr("Horvik is learning your voice. This takes a moment."));
    sentenceLabel->clear();
    statusLabel->clear();
    for (QPushButton* b : {recordButton, playButton, nextButton})
        b->setEnabled(false);
    computeBar->setValue(0);
    computeBar->show();
    const VoiceStore store = recognizer->Voice();
    QList<VoiceAdaptation::Recording> recordings;
    for (int i = 0; i < sentences.size(); ++i)
        recordings.append({RecordingPath(store, i), sentences[i]});
    adaptation.Start(recordings);
}

void TrainingDialog::Computed(bool ok, const QString& message)
{
    if (!ok) {
        // A failure that arrives after the dialog was closed is not worth a message box.
        if (isVisible())
            Warn(message);
        return;
    }
    // Has to happen before the dialog closes: reject deletes NewRecordingsDir, and the Close
    // button goes through reject after a success as well.
    recognizer->Voice().KeepNewRecordings();
    // The new transform was checked to load; the recognizer takes it up at once.
    connect(
        recognizer, &PocketSphinxRecognizer::VoiceLoaded, this,
        [this](bool adapted, bool loaded) {
            // A voice that loads without the adaptation counts as a failure too, since nothing
            // learnt would be in use.
            if (!loaded || !adapted) {
                Warn(tr("Horvik learnt your voice but cannot use what it learnt. It goes "
                        "on listening as before."));
                return;
            }
            stepLabel->setText(tr("Horvik has learnt your voice."));
            closeButton->setText(tr("Close"));
            closeButton->setAccessibleName(tr("Close"));
            closeButton->setFocus();
        },
        Qt::SingleShotConnection);
    // The connection above must exist before this call, or a VoiceLoaded emitted during it would
    // be missed. Being single-shot, it does not answer later reloads.
    recognizer->ReloadVoice();
}

// The message box blocks until it is dismissed, so the labels behind it change only afterwards.
void TrainingDialog::Warn(const QString& message)
{
    QMessageBox::warning(this, QStringLiteral("Horvik"), message);
    stepLabel->setText(tr("The training did not finish. Horvik goes on listening as before."));
    computeBar->hide();
    closeButton->setText(tr("Close"));
}

// Serves Cancel, Close and the Escape key alike, so it must work in each stage of the session.
void TrainingDialog::reject()
{
    {
        // The subscription lasts until the destructor, so lowering the flag is what stops the
        // callback from collecting.
        QMutexLocker locked(&lock);
        recording = false;
    }
    // The adaptation was given the files deleted below, so it is cancelled first. Dropping its
    // connections before that keeps a Finished emitted during Cancel from reaching Computed.
    if (adaptation.IsRunning()) {
        adaptation.disconnect(this);
        adaptation.Cancel();
    }
    // An unfinished session's recordings are of no use.
    QDir(recognizer->Voice().NewRecordingsDir()).removeRecursively();
    QDialog::reject();
}
