#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class VoiceDownload;

// The natural voices on the options' Voice page: whether they are installed, and a button
// that fetches the missing ones with a progress bar, or cancels that. A failure is said in
// words in a message box over the page; what was fetched is resumed by the next download.
class VoiceDownloadPanel : public QWidget
{
    Q_OBJECT
public:
    explicit VoiceDownloadPanel(QWidget* parent = nullptr);
    ~VoiceDownloadPanel() override;

    // Called on each download before it starts (a test points it at its own server).
    void setDownloadSetup(std::function<void(VoiceDownload&)> setup);

signals:
    // The missing voices are all installed now.
    void installed();

private:
    void ShowStatus();
    void StartOrCancel();

    QPushButton* button;
    QProgressBar* bar;
    QLabel* status;
    VoiceDownload* download = nullptr; // while one runs
    bool cancelled = false;
    std::function<void(VoiceDownload&)> downloadSetup;
};
