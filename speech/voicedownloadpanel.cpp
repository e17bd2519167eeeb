/*
 * Shows whether the natural voices are installed and runs one VoiceDownload at a time behind a
 * single button. The download pointer is the state: while it is null a click starts a download,
 * otherwise the same click cancels it. Progress and stage signals write to the label meanwhile.
 * The finished signal alone brings the panel back to idle, after success, failure and cancel
 * alike, and ShowStatus then works out afresh which voices are missing.
 */
#include "voicedownloadpanel.h"

#include "voicedownload.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

VoiceDownloadPanel::VoiceDownloadPanel(QWidget* parent)
    : QWidget(parent), button(new QPushButton(tr("Download voices"), this)),
      bar(new QProgressBar(this)), status(new QLabel(this))
{
    setObjectName(QStringLiteral("VoiceDownload"));
    button->setObjectName(QStringLiteral("DownloadVoices"));
    button->setAccessibleName(tr("Download voices"));
    button->setAccessibleDescription(
        tr("Fetches the natural voices Male and Female speak with (about 127 MB)"));
    bar->setObjectName(QStringLiteral("VoiceProgress"));
    bar->setAccessibleName(tr("Voice download progress"));
    bar->setRange(0, 1000);
    bar->setFormat(QStringLiteral("%p %"));
    bar->setVisible(false);
    status->setObjectName(QStringLiteral("VoiceStatus"));
    status->setAccessibleName(tr("Natural voices status"));
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    status->setFocusPolicy(Qt::TabFocus);
    // The page's design leaves a narrow column; the panel is laid out by hand to fit it.
    button->setGeometry(0, 0, 112, 23);
    bar->setGeometry(118, 3, 85, 17);
    status->setGeometry(0, 25, 203, 27);
    setFocusProxy(button);
    setTabOrder(button, status);
    connect(button, &QPushButton::clicked, this, &VoiceDownloadPanel::StartOrCancel);
    ShowStatus();
}

VoiceDownloadPanel::~VoiceDownloadPanel() = default;

void VoiceDownloadPanel::setDownloadSetup(std::function<void(VoiceDownload&)> setup)
{
    downloadSetup = std::move(setup);
    // The constructor showed a status without this setup, which may choose another root folder, so
    // the status is worked out again.
    ShowStatus();
}

void VoiceDownloadPanel::ShowStatus()
{
    // The stamps alone, as the options open: loading checks the files all the same, and so
    // does the button, which fetches again a voice damaged since its check.
    VoiceDownload probe;
    // The probe gets the same setup as a real download, so both look in the same root folder. An
    // empty std::function would throw if called.
    if (downloadSetup)
        downloadSetup(probe);
    const QList<VoiceSource> all = VoiceDownload::DefaultVoices();
    const QList<VoiceSource> missing = VoiceDownload::Missing(all, probe.rootDir());
    QString text;
    if (missing.isEmpty())
        text = tr("Both natural voices are installed.");
    else if (missing.size() == all.size())
        text = tr("Not downloaded: Horvik speaks with its built-in voices.");
    else
        text = tr("%1 is not downloaded yet.").arg(missing.constFirst().name);
    status->setText(text);
    status->setToolTip(text);
}

void VoiceDownloadPanel::StartOrCancel()
{
    if (download) {
        // Set before cancel(), since finished reads the flag and may come from within that call.
        cancelled = true;
        download->cancel(); // ends in finished, below
        return;
    }
    cancelled = false;
    download = new VoiceDownload(VoiceDownload::BaseFromEnvironment(), this);
    if (downloadSetup)
        downloadSetup(*download);
    connect(download, &VoiceDownload::progress, this, [this](qint64 done, qint64 total) {
        // Multiplied before dividing, as whole-number division would give 0 until the very end:
        // 31750000 of 127000000 bytes gives 250, a quarter of the bar. A total of 0 shows an empty
        // bar instead of dividing by zero.
        bar->setValue(total > 0 ? int(done * 1000 / total) : 0);
        status->setText(tr("Downloading the voices: %1 of %2 MB")
                            .arg(double(done) / 1e6, 0, 'f', 1)
                            .arg(double(total) / 1e6, 0, 'f', 1));
    });
    connect(download, &VoiceDownload::stageChanged, this,
            [this](const QString& voice, ModelDownload::Stage stage) {
                if (stage == ModelDownload::Stage::Converting)
                    status->setText(tr("Preparing %1…").arg(voice));
                else if (stage == ModelDownload::Stage::Checking)
                    status->setText(tr("Checking %1…").arg(voice));
            });
    connect(download, &VoiceDownload::finished, this, [this](bool ok, const QString& message) {
        // The signal comes from this very object, so it is deleted only once control is back in
        // the event loop. The pointer is cleared at once, so the next click starts a new download.
        download->deleteLater();
        download = nullptr;
        button->setText(tr("Download voices"));
        button->setAccessibleName(tr("Download voices"));
        bar->setVisible(false);
        // Goes first because it sets both text and tooltip; the branches for cancel and failure
        // then overwrite them.
        ShowStatus();
        if (ok) {
            emit installed();
            return;
        }
        // Success is tested first, so a cancel that comes too late still counts as installed. A
        // cancel opens no box; its message goes to the tooltip.
        if (cancelled) {
            status->setText(tr("Cancelled; the next download resumes where it stopped."));
            status->setToolTip(message);
            return;
        }
        status->setText(tr("The download stopped; start it again to resume."));
        status->setToolTip(message);
        // Not exec(): the options stay alive under it, and so does the clock.
        QString told = message;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Horvik"),
                                    told.replace(QLatin1Char('\n'), QStringLiteral("\n\n")),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("VoiceDownloadFault"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    button->setText(tr("Cancel download"));
    button->setAccessibleName(tr("Cancel the voice download"));
    bar->setValue(0);
    bar->setVisible(true);
    status->setText(tr("Downloading the voices…"));
    // Started last, so that signals sent from within start() already find their slots connected.
    download->start();
}
