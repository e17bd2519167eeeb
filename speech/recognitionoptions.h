#pragma once

#include <optional>

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class ListeningEngine;
class ModelDownload;
class PocketSphinxRecognizer;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QProgressBar;
class QSlider;
class QTimer;

// The recognizer's own settings: which engine listens (given the program's engine), which
// input device it listens to, a live level of what that device hears, and how strictly
// pocketsphinx judges sounds to be commands. OK stores them in the recognizer's own file;
// Cancel changes nothing.
class RecognitionOptions : public QDialog
{
    Q_OBJECT
public:
    struct Device
    {
        QString name;        // the audio server's source name; empty for its default
        QString description; // what the user sees
    };

    RecognitionOptions(PocketSphinxRecognizer* recognizer, QWidget* owner,
                       ListeningEngine* engine = nullptr);
    ~RecognitionOptions() override;

    // The audio server's input devices, without the monitors of its outputs; empty
    // when there is no server.
    static QVector<Device> InputDevices();
    // The same, or nothing when no audio server could be reached.
    static std::optional<QVector<Device>> ListInputDevices();

    void accept() override;

    // How long the chosen input may deliver nothing before the dialog says so.
    static constexpr int kNoSoundMs = 3000;

private:
    void ShowEngineState();
    // The speech model's group: which model is there, and its download.
    QGroupBox* ModelGroup();
    void ShowModelStatus();
    void StartOrCancelDownload();

    PocketSphinxRecognizer* recognizer;
    ListeningEngine* engine;
    QComboBox* engineCombo = nullptr;
    QLabel* engineStatus = nullptr;
    QLabel* grammarOnlyNote = nullptr;
    QWidget* trainRow = nullptr;
    QComboBox* deviceCombo;
    QProgressBar* levelBar;
    QSlider* strictnessSlider;
    QLabel* silenceLabel;
    QTimer* levelTimer;
    int levelSubscription = -1;
    // Audio deliveries so far, counted on the capture thread.
    std::shared_ptr<std::atomic<int>> deliveries = std::make_shared<std::atomic<int>>(0);
    int seenDeliveries = 0;
    bool noServer = false; // no audio server answered when the dialog opened
    QElapsedTimer sinceSound;
    QLabel* modelStatus = nullptr;
    QPushButton* downloadButton = nullptr;
    QProgressBar* modelProgress = nullptr;
    ModelDownload* download = nullptr; // while one runs
};
