#pragma once

#include "audiowavedevice.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;

// The wave audio panel that the alarm editor shows (MM, MM2): Record, Play and Stop
// buttons over an AudioWaveDevice, with the recording state, the elapsed time and the
// input level while recording, and the position while playing.
// It starts usable; a caller that wants it off at first calls EnablePanel(false).
class WavePanel : public QWidget, public WaveDevice
{
    Q_OBJECT

public:
    explicit WavePanel(QWidget* parent = nullptr);
    ~WavePanel() override;

    void SetFile(const QString& path) override;
    QString GetFile() const override;
    void OpenDevice() override;
    void CloseDevice() override;
    void PlayDevice() override;
    bool SaveDevice() override;
    void SetWait(bool wait) override;
    void RefreshDevice() override;
    void EnablePanel(bool on) override;
    void SetPanelMode(int mode) override;
    void HidePanel() override;

    void setVisible(bool visible) override;

    const AudioWaveDevice& device() const { return dev; }

private:
    void Update();

    AudioWaveDevice dev;
    bool enabled = true;
    bool hiddenForGood = false;
    QToolButton* recordButton;
    QToolButton* playButton;
    QToolButton* stopButton;
    QLabel* statusLabel;
    QProgressBar* levelMeter;
    QTimer* ticker;
};
