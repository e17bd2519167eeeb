/*
 * Shows the dialog in which the user picks an input device, a strictness and, when a listening
 * engine is passed, the engine that listens; it also starts voice training and the speech model's
 * download. While it is open the shared AudioInput is switched to whichever device is selected,
 * and a timer turns its level and deliveries into the meter and the no-sound message. Device and
 * strictness are stored only by accept; the destructor sets the shared input back to the
 * recognizer's device, whichever way the dialog closed. Training, forgetting and downloading act
 * at once, so Cancel does not undo them. At load time two show functions are handed to the
 * recognizer and the engine, which open the dialog through them.
 */
#include "recognitionoptions.h"

#include "audioinput.h"
#include "levelmeter.h"
#include "listeningengine.h"
#include "listeningmodel.h"
#include "messagetext.h"
#include "modeldownload.h"
#include "pocketsphinxrecognizer.h"
#include "programdir.h"
#include "trainingdialog.h"
#include "voiceadaptation.h"
#include "voicestore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <pulse/pulseaudio.h>

#include <cmath>

namespace {

// Filled by OnSource while ListInputDevices runs the loop. It lives on that function's stack and
// PulseAudio holds only a raw pointer to it, so the context must be gone before the function
// returns.
struct Listing
{
    QVector<RecognitionOptions::Device> devices;
    // Ends the polling loop early; it stays false when the server never completes its answer, and
    // then the iteration limit ends the loop.
    bool done = false;
};

// PulseAudio calls this once per source and then once more with a nonzero eol and no source. A
// negative eol reports an error; it ends the listing too, with whatever was gathered so far.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (eol) {
        listing->done = true;
        return;
    }
    // A source with a valid monitor_of_sink records what a sink plays, not a microphone, so it is
    // left out. The name is the identifier that gets stored and the description is what the user
    // reads; a source without a description shows its name for both.
    if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        listing->devices.append(
            {QString::fromUtf8(info->name),
             QString::fromUtf8(info->description ? info->description : info->name)});
}

} // namespace

// Gives an empty list both when no server was reached and when the server has no inputs; a caller
// that must tell the two apart uses ListInputDevices.
QVector<RecognitionOptions::Device> RecognitionOptions::InputDevices()
{
    return ListInputDevices().value_or(QVector<Device>());
}

// Asks the PulseAudio server for its sources with a private main loop, run to its end inside this
// call, so the calling thread waits. No value means the connection never became ready; an empty
// vector means it did and no input was listed.
std::optional<QVector<RecognitionOptions::Device>> RecognitionOptions::ListInputDevices()
{
    Listing listing;
    bool reached = false;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Horvik");
    // With NOAUTOSPAWN a missing server is reported as missing; merely opening the dialog does not
    // start one.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        bool asked = false;
        // A bounded number of short iterations: a server that hangs never hangs the dialog.
        for (int i = 0; i < 200 && !listing.done; ++i) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // The state is looked at on every pass, but the list may be requested only once: a
            // second request would append every device again.
            if (state == PA_CONTEXT_READY && !asked) {
                reached = true;
                // Dropping the reference does not cancel the request; the answers still arrive
                // through OnSource in later passes of the loop.
                if (pa_operation* op = pa_context_get_source_info_list(context, OnSource, &listing))
                    pa_operation_unref(op);
                asked = true;
            }
            // The timeout is in microseconds: 10000 is 10 ms, so 200 passes wait about 2 s at
            // most. A pass ends sooner when something arrives, so a server that answers promptly
            // costs far less.
            pa_mainloop_prepare(loop, 10000);
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        pa_context_disconnect(context);
    }
    // The context works through the loop's API, so its reference is released before the loop is
    // freed. It is null here when pa_context_new failed.
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    if (!reached)
        return std::nullopt;
    return listing.devices;
}

// Without an engine, the engine choice, its status line and the note about the built-in recognizer
// are not created; their pointers may be used only after checking engine.
RecognitionOptions::RecognitionOptions(PocketSphinxRecognizer* recognizer, QWidget* owner,
                                       ListeningEngine* engine)
    : QDialog(owner), recognizer(recognizer), engine(engine)
{
    setObjectName(QStringLiteral("RecognitionOptions"));
    auto* form = new QFormLayout;
    if (engine) {
        engineCombo = new QComboBox(this);
        engineCombo->setObjectName(QStringLiteral("engineCombo"));
        engineCombo->setAccessibleName(tr("Listening engine"));
        engineCombo->addItem(tr("Speech model (writes down what is said)"),
                             int(ListeningEngine::Kind::Neural));
        engineCombo->addItem(tr("Built-in recognizer (needs no download)"),
                             int(ListeningEngine::Kind::Grammar));
        // findData gives -1 for a kind not in the list, and max turns that into the first entry.
        // The index is set before the signal is connected below, because ShowEngineState uses the
        // slider, the training row and the note, which do not exist yet.
        engineCombo->setCurrentIndex(std::max(0, engineCombo->findData(int(engine->Chosen()))));
        engineStatus = new QLabel(this);
        engineStatus->setObjectName(QStringLiteral("engineStatus"));
        engineStatus->setWordWrap(true);
        form->addRow(tr("Listening engine:"), engineCombo);
        form->addRow(QString(), engineStatus);
        connect(engine, &ListeningEngine::EngineChanged, this, [this] { ShowEngineState(); });
        connect(engineCombo, &QComboBox::currentIndexChanged, this, [this] { ShowEngineState(); });
    }
    deviceCombo = new QComboBox(this);
    deviceCombo->setObjectName(QStringLiteral("deviceCombo"));
    deviceCombo->setAccessibleName(tr("Input device"));
    deviceCombo->addItem(tr("The system's default input"), QString());
    const QString current = recognizer->InputDevice();
    bool currentListed = current.isEmpty();
    // May hold up the opening of the dialog for about 2 s when a server is there but does not
    // answer.
    const std::optional<QVector<Device>> devices = ListInputDevices();
    noServer = !devices;
    for (const Device& d : devices.value_or(QVector<Device>())) {
        deviceCombo->addItem(d.description, d.name);
        currentListed = currentListed || d.name == current;
    }
    if (!currentListed) // chosen before, absent now: keep it, it may come back
        deviceCombo->addItem(tr("%1 (not connected)").arg(current), current);
    // Looked up by the stored name rather than the visible text; an empty name finds the first
    // entry, the system's default. The change handler is connected further down, so this selection
    // does not trigger it.
    deviceCombo->setCurrentIndex(std::max(0, deviceCombo->findData(current)));

    levelBar = new QProgressBar(this);
    levelBar->setObjectName(QStringLiteral("levelBar"));
    levelBar->setRange(0, 100);
    levelBar->setTextVisible(false);
    levelBar->setAccessibleName(tr("Input level"));

    silenceLabel = new QLabel(tr("No sound is reaching Horvik from this microphone"), this);
    silenceLabel->setObjectName(QStringLiteral("silenceLabel"));
    silenceLabel->setWordWrap(true);
    silenceLabel->setVisible(noServer);
    if (noServer)
        silenceLabel->setText(tr("Horvik cannot reach an audio server (PulseAudio or PipeWire): "
                                 "it hears nothing, so voice commands cannot work"));
    // Its room is kept, so the dialog does not jump when the message comes and goes.
    QSizePolicy keep = silenceLabel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    silenceLabel->setSizePolicy(keep);
    QFont bold = silenceLabel->font();
    bold.setBold(true);
    silenceLabel->setFont(bold);

    strictnessSlider = new QSlider(Qt::Horizontal, this);
    strictnessSlider->setObjectName(QStringLiteral("strictnessSlider"));
    strictnessSlider->setRange(0, 100);
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would put the
    // slider at 28, so that opening the dialog and pressing OK would lower the strictness by a
    // step. accept divides by 100 again.
    strictnessSlider->setValue(int(std::lround(recognizer->Strictness() * 100)));
    strictnessSlider->setAccessibleName(tr("Rejection of other sounds"));
    strictnessSlider->setAccessibleDescription(
        tr("From lenient to strict: how sure Horvik must be that a sound is a command"));

    auto* strictnessRow = new QHBoxLayout;
    strictnessRow->addWidget(new QLabel(tr("Lenient"), this));
    strictnessRow->addWidget(strictnessSlider, 1);
    strictnessRow->addWidget(new QLabel(tr("Strict"), this));

    form->addRow(tr("Input device:"), deviceCombo);
    form->addRow(tr("Input level:"), levelBar);
    form->addRow(QString(), silenceLabel);
    form->addRow(tr("Rejection of other sounds:"), strictnessRow);

    // Learning the user's voice: a guided session, and the way back to the model as shipped.
    auto* trainButton = new QPushButton(tr("Train Horvik to your voice"), this);
    trainButton->setObjectName(QStringLiteral("trainButton"));
    auto* forgetButton = new QPushButton(tr("Forget my voice"), this);
    forgetButton->setObjectName(QStringLiteral("forgetButton"));
    forgetButton->setEnabled(recognizer->Voice().HasTransform());
    // Inside the lambdas the member is written this->recognizer, because the constructor's
    // parameter of the same name hides it and is not captured.
    connect(trainButton, &QPushButton::clicked, this, [this, forgetButton] {
        // Said before the user reads a single sentence, not after the last.
        const QStringList missing = VoiceAdaptation::MissingTools();
        if (!missing.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Horvik"),
                                 tr("Horvik cannot learn your voice: the programs it needs are "
                                    "not installed (%1). Install the packages sphinxtrain, "
                                    "sphinxbase-utils and pocketsphinx.")
                                     .arg(missing.join(QStringLiteral(", "))));
            return;
        }
        // exec runs its own event loop, so the lines after it wait until the training window has
        // closed, however it ended.
        TrainingDialog training(this->recognizer, this);
        training.exec();
        // The session records from the recognizer's own device; the meter goes back to the
        // one chosen here, and gets its own few seconds again.
        AudioInput::shared().SetDevice(deviceCombo->currentData().toString());
        sinceSound.restart();
        forgetButton->setEnabled(this->recognizer->Voice().HasTransform());
    });
    // The voice is reloaded even when Forget fails: ReloadVoice asks the store again and takes up
    // whatever is still there, or the model as shipped when nothing is. The button likewise
    // follows what the store reports afterwards.
    connect(forgetButton, &QPushButton::clicked, this, [this, forgetButton] {
        const VoiceStore voice = this->recognizer->Voice();
        if (!voice.Forget())
            QMessageBox::warning(this, QStringLiteral("Horvik"),
                                 tr("Horvik cannot remove what it learnt of your voice from %1. "
                                    "Check that the folder is writable.")
                                     .arg(QDir::toNativeSeparators(voice.Dir())));
        this->recognizer->ReloadVoice();
        forgetButton->setEnabled(voice.HasTransform());
    });
    // One widget around both buttons lets ShowEngineState disable them together. Qt keeps a child
    // that was disabled by itself disabled when its parent is enabled again, so the forget
    // button's own state survives a switch of engine and back.
    trainRow = new QWidget(this);
    auto* voiceRow = new QHBoxLayout(trainRow);
    voiceRow->setContentsMargins(0, 0, 0, 0);
    voiceRow->addWidget(trainButton);
    voiceRow->addWidget(forgetButton);
    form->addRow(tr("Your voice:"), trainRow);
    if (engine) {
        grammarOnlyNote = new QLabel(tr("Rejection of other sounds and training to your voice "
                                        "apply to the built-in recognizer only: the speech "
                                        "model answers only when what it wrote down is a "
                                        "command."),
                                     this);
        grammarOnlyNote->setObjectName(QStringLiteral("grammarOnlyNote"));
        grammarOnlyNote->setWordWrap(true);
        form->addRow(QString(), grammarOnlyNote);
    }
    // A stored training that did not load at start (a hand-edited file, say) is said here,
    // where the user can train again or forget it.
    if (recognizer->Voice().HasTransform() && !recognizer->IsAdapted()) {
        auto* voiceStatus = new QLabel(tr("What Horvik learnt of your voice could not be "
                                          "loaded; it listens as before training."),
                                       this);
        voiceStatus->setObjectName(QStringLiteral("voiceStatus"));
        voiceStatus->setWordWrap(true);
        form->addRow(QString(), voiceStatus);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(ModelGroup());
    layout->addWidget(buttons);

    // The meter shows the device being chosen, so the user hears which one works.
    AudioInput::shared().SetDevice(current);
    // A silent room still delivers audio (quiet samples); a device that is unplugged,
    // muted at the source or broken delivers none at all. Counting deliveries tells the two
    // apart, which the level alone cannot.
    levelSubscription = AudioInput::shared().Subscribe(
        [count = deliveries](const qint16*, std::size_t) { count->fetch_add(1); });
    // Started once the subscription is in place, so the device has the full kNoSoundMs to deliver
    // something before the message appears.
    sinceSound.start();
    // Without a server the message is hidden here only until the next timer tick, which shows it
    // again because noServer is still set.
    connect(deviceCombo, &QComboBox::currentIndexChanged, this, [this] {
        AudioInput::shared().SetDevice(deviceCombo->currentData().toString());
        // The new device gets its own few seconds before it is judged.
        sinceSound.restart();
        silenceLabel->setVisible(false);
    });
    levelTimer = new QTimer(this);
    connect(levelTimer, &QTimer::timeout, this, [this] {
        levelBar->setValue(LevelMeterPercent(AudioInput::shared().Level()));
        // The subscriber only raises an atomic counter; widgets are touched here, on the dialog's
        // thread. A change since the last tick means audio came, however quiet. For example, 7
        // seen and 9 now restarts the clock, while 9 and 9 lets it run on towards kNoSoundMs.
        const int delivered = deliveries->load();
        if (delivered != seenDeliveries) {
            seenDeliveries = delivered;
            sinceSound.restart();
            // Sound arrives: a server has come up since the dialog opened.
            if (std::exchange(noServer, false))
                silenceLabel->setText(tr("No sound is reaching Horvik from this microphone"));
        }
        silenceLabel->setVisible(noServer || sinceSound.elapsed() >= kNoSoundMs);
    });
    // Twenty updates a second, and so the meter and the message lag the audio by 50 ms or little
    // more.
    levelTimer->start(50);
    // Comes last because it changes widgets built all through the constructor.
    ShowEngineState();
}

// Runs when the engine reports a change, when the combo box changes and once at construction. The
// controls follow the entry selected in the combo box, while the status text follows what the
// engine is doing now. Selecting the speech model while the built-in recognizer is active
// therefore greys the slider at once, yet the text still names the built-in recognizer until the
// choice is stored and the engine changes.
void RecognitionOptions::ShowEngineState()
{
    if (!engine)
        return;
    const auto kind = ListeningEngine::Kind(engineCombo->currentData().toInt());
    const bool grammarChosen = kind == ListeningEngine::Kind::Grammar;
    strictnessSlider->setEnabled(grammarChosen);
    trainRow->setEnabled(grammarChosen);
    grammarOnlyNote->setVisible(!grammarChosen);
    QString text;
    // What is active is tested before what was chosen. The reason for falling back is given only
    // when the speech model was chosen and the engine has a problem to report; chosen but not
    // active, with no problem text, ends in the plain last sentence.
    if (engine->Active() == ListeningEngine::Kind::Neural)
        text = tr("Listening now with the speech model.");
    else if (engine->Chosen() == ListeningEngine::Kind::Neural &&
             !engine->NeuralProblem().isEmpty())
        text = tr("Listening now with the built-in recognizer: %1").arg(engine->NeuralProblem());
    else
        text = tr("Listening now with the built-in recognizer.");
    engineStatus->setText(text);
    engineStatus->setAccessibleName(text);
}

// Builds the status text, the button and the progress bar that StartOrCancelDownload works on
// later. The group belongs to the dialog, and the widgets to the group, so nobody has to delete
// them.
QGroupBox* RecognitionOptions::ModelGroup()
{
    auto* group = new QGroupBox(tr("Speech model"), this);
    group->setObjectName(QStringLiteral("ModelGroup"));
    modelStatus = new QLabel(group);
    modelStatus->setObjectName(QStringLiteral("ModelStatus"));
    modelStatus->setAccessibleName(tr("Speech model status"));
    modelStatus->setWordWrap(true);
    // Reachable with the keyboard, so a screen reader's user can read it again.
    modelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    modelStatus->setFocusPolicy(Qt::TabFocus);
    downloadButton = new QPushButton(tr("Download speech model"), group);
    downloadButton->setObjectName(QStringLiteral("DownloadModel"));
    downloadButton->setAccessibleName(tr("Download speech model"));
    downloadButton->setAccessibleDescription(
        tr("Fetches the whisper model (about 150 MB), converts it and checks it"));
    modelProgress = new QProgressBar(group);
    modelProgress->setObjectName(QStringLiteral("ModelProgress"));
    modelProgress->setAccessibleName(tr("Speech model download progress"));
    // Thousandths rather than hundredths, so the bar moves in finer steps; %p still shows a
    // percentage.
    modelProgress->setRange(0, 1000);
    modelProgress->setValue(0);
    modelProgress->setFormat(QStringLiteral("%p %"));
    modelProgress->setVisible(false);
    connect(downloadButton, &QPushButton::clicked, this,
            &RecognitionOptions::StartOrCancelDownload);

    auto* row = new QHBoxLayout;
    row->addWidget(downloadButton);
    row->addWidget(modelProgress, 1);
    auto* box = new QVBoxLayout(group);
    box->addWidget(modelStatus);
    box->addLayout(row);
    ShowModelStatus();
    return group;
}

// Describes the installed state only. It runs at construction and after a successful download;
// while a download runs, and after a failed one, the same label carries the download's own
// messages.
void RecognitionOptions::ShowModelStatus()
{
    // The stamp alone: hashing the model here would hold up the dialog; the engine checks
    // every byte when it loads and says so when they do not match.
    const QString dir = ListeningModel::CheckedDir(ProgramDirectory());
    if (!dir.isEmpty())
        modelStatus->setText(
            tr("The speech model %1 is installed in %2.")
                .arg(QLatin1String(ListeningModel::kDefaultName), QDir::toNativeSeparators(dir)));
    else
        modelStatus->setText(tr("No speech model is installed. Horvik listens with its "
                                "built-in recognizer; the speech model hears better."));
}

// One button both starts and cancels, and a non-null download is what tells the two apart.
// Cancelling only asks: the pointer and the button stay as they are until the finished handler
// below resets them.
void RecognitionOptions::StartOrCancelDownload()
{
    if (download) {
        download->cancel(); // ends in finished, below
        return;
    }
    download = new ModelDownload(ModelDownload::BaseFromEnvironment(), this);
    connect(download, &ModelDownload::progress, this, [this](qint64 done, qint64 total) {
        // With 3 of 4 done the bar gets 750, shown as 75 %. A total of zero or less, as when the
        // size is not known, would break the division and leaves the bar at 0. The product is
        // computed in 64 bits; in 32 it would overflow once done passed about 2.1 million.
        modelProgress->setValue(total > 0 ? int(done * 1000 / total) : 0);
    });
    connect(download, &ModelDownload::stageChanged, this, [this](ModelDownload::Stage stage) {
        switch (stage) {
        case ModelDownload::Stage::Downloading:
            modelStatus->setText(tr("Downloading the speech model…"));
            break;
        case ModelDownload::Stage::Converting:
            modelStatus->setText(tr("Converting the speech model; this takes a few minutes…"));
            break;
        case ModelDownload::Stage::Checking:
            modelStatus->setText(tr("Checking the converted speech model…"));
            break;
        }
    });
    connect(download, &ModelDownload::finished, this, [this](bool ok, const QString& message) {
        // The handler runs inside a signal of this very object, so it must not be deleted
        // directly; deleteLater waits until control is back in the event loop. The pointer is
        // cleared now, so the next click starts a new download instead of cancelling a finished
        // one.
        download->deleteLater();
        download = nullptr;
        downloadButton->setText(tr("Download speech model"));
        downloadButton->setAccessibleName(tr("Download speech model"));
        modelProgress->setVisible(false);
        // On failure the message stays in the status label in place of the installed state, and
        // the engine is not told to reload.
        if (ok) {
            ShowModelStatus();
            // The clock listens with the new model at once.
            if (engine)
                engine->ReloadModel();
        } else
            modelStatus->setText(message);
    });
    // The button and bar are switched before start is called: should the download end within that
    // call, the finished handler's reset comes last and stands.
    downloadButton->setText(tr("Cancel download"));
    downloadButton->setAccessibleName(tr("Cancel the speech model download"));
    modelProgress->setValue(0);
    modelProgress->setVisible(true);
    download->start();
}

// Stops counting deliveries and gives the shared input the recognizer's device again. After Cancel
// that undoes the trial of other devices; after recognizer->SetOptions has succeeded it is the
// newly stored one. The recognizer must therefore outlive the dialog.
RecognitionOptions::~RecognitionOptions()
{
    AudioInput::shared().Unsubscribe(levelSubscription);
    AudioInput::shared().SetDevice(recognizer->InputDevice());
}

// Replaces QDialog's accept, which the OK button's signal reaches, so the dialog closes only after
// everything was stored. With an engine, both choices go through it, and Choose is not called when
// SetOptions has failed.
void RecognitionOptions::accept()
{
    const QString device = deviceCombo->currentData().toString();
    // Back from the slider's 0 to 100 to the 0 to 1 that the recognizer stores; 35 becomes 0.35.
    const double strictness = strictnessSlider->value() / 100.0;
    // When the file cannot be written the user is told, the dialog stays open and the
    // recognizer keeps what it had.
    const bool stored =
        engine ? engine->SetOptions(device, strictness) &&
                     engine->Choose(ListeningEngine::Kind(engineCombo->currentData().toInt()))
               : recognizer->SetOptions(device, strictness);
    if (!stored) {
        QMessageBox::warning(
            this, QStringLiteral("Horvik"),
            MessageWithPath(
                QStringLiteral("The recognition options could not be saved: Horvik cannot write "
                               "%1. Check that the folder is writable and the disk is not full."),
                recognizer->SettingsPath()));
        // Leaving without QDialog::accept keeps the dialog open with the user's selections in
        // place, for another try or for Cancel.
        return;
    }
    QDialog::accept();
}

namespace {

// Used when the recognizer runs without a ListeningEngine, so the dialog has no engine choice.
// exec returns once the dialog is closed, and the destructor then sets the input device back
// before this function returns.
void ShowOptionsWindow(PocketSphinxRecognizer& recognizer, QWidget* owner, const QString& title)
{
    RecognitionOptions dialog(&recognizer, owner);
    dialog.setWindowTitle(title);
    dialog.exec();
}

// The dialog works on the engine's own built-in recognizer for device, strictness and voice, and
// on the engine for the choice between the two.
void ShowEngineOptionsWindow(ListeningEngine& engine, QWidget* owner, const QString& title)
{
    RecognitionOptions dialog(&engine.Grammar(), owner, &engine);
    dialog.setWindowTitle(title);
    dialog.exec();
}

// Every program that links the windows of speech/ gets the recognizer's options window.
void InstallOptionsWindow()
{
    PocketSphinxRecognizer::SetOptionsWindow(ShowOptionsWindow);
    ListeningEngine::SetOptionsWindow(ShowEngineOptionsWindow);
}

} // namespace

// Runs while the program or library is being loaded, before main and so before any QApplication
// exists. The installer may therefore only store function pointers; creating a widget there would
// fail. The recognizer's pointer starts as a constant null, set before any such code runs, so its
// own initialisation cannot overwrite what is installed here.
Q_CONSTRUCTOR_FUNCTION(InstallOptionsWindow)
