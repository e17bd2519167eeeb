#pragma once

#include "calllog.h"
#include "wavedevice.h"

#include <functional>
#include <QFile>

// Records the calls made on one wave device under its design name ("MMC1.PlayDevice").
// PlayDevice reports which file was open, so a test can see what was heard.
class RecordingWaveDevice : public WaveDevice
{
public:
    RecordingWaveDevice(QString name, CallLog* log) : name(std::move(name)), log(log) {}

    void SetFile(const QString& path) override
    {
        file = path;
        note(QStringLiteral("SetFile(%1)").arg(path));
    }
    QString GetFile() const override { return file; }
    void OpenDevice() override
    {
        open = !file.isEmpty();
        openedFile = file;
        note(QStringLiteral("OpenDevice"));
    }
    void CloseDevice() override
    {
        open = false;
        // What was playing stops; whoever waited for its end has stopped it himself.
        pendingEnd = nullptr;
        note(QStringLiteral("CloseDevice"));
    }
    void PlayDevice() override
    {
        note(QStringLiteral("PlayDevice"));
        if (open) {
            played.append(openedFile);
            if (onPlay)
                onPlay(openedFile);
        }
    }
    bool LastPlayHeard() const override { return heard; }
    bool SoundAvailable() const override { return soundAvailable; }
    void WhenPlayEnds(std::function<void(bool heard)> ended) override
    {
        if (deferEnds)
            pendingEnd = std::move(ended);
        else if (ended)
            ended(heard);
    }
    // Ends the sound that plays now, as the audio server would, heard or not.
    void endPlay(bool heardToTheEnd)
    {
        if (pendingEnd)
            std::exchange(pendingEnd, {})(heardToTheEnd);
    }
    bool isPlaying() const { return bool(pendingEnd); }
    bool SaveDevice() override
    {
        note(QStringLiteral("SaveDevice"));
        // A recording exists only when the test made one with record().
        if (!open || recorded.isEmpty())
            return true;
        QFile f(openedFile);
        return f.open(QIODevice::WriteOnly) && f.write(recorded) == recorded.size();
    }
    void SetWait(bool wait) override { note(QStringLiteral("SetWait(%1)").arg(wait ? 1 : 0)); }
    void RefreshDevice() override { note(QStringLiteral("RefreshDevice")); }
    void EnablePanel(bool on) override
    {
        enabled = on;
        note(QStringLiteral("EnablePanel(%1)").arg(on ? 1 : 0));
    }
    void SetPanelMode(int mode) override { note(QStringLiteral("SetPanelMode(%1)").arg(mode)); }
    void HidePanel() override
    {
        hidden = true;
        note(QStringLiteral("HidePanel"));
    }

    // Stands for the user pressing Record and Stop on the panel.
    void record(QByteArray bytes) { recorded = std::move(bytes); }

    QString name;
    QString file;
    QString openedFile;
    bool open = false;
    bool enabled = false;
    bool hidden = false;
    QByteArray recorded;
    QStringList played;
    // What LastPlayHeard reports: false stands for a playback no speaker gave out.
    bool heard = true;
    // What SoundAvailable reports: false stands for no audio server.
    bool soundAvailable = true;
    // Sounds play until endPlay ends them, as a real device plays: the caller returns at
    // once. Otherwise each ends as soon as it is played.
    bool deferEnds = false;
    std::function<void(bool)> pendingEnd;
    std::function<void(const QString&)> onPlay;

private:
    void note(const QString& c)
    {
        if (log)
            log->add(name + QLatin1Char('.') + c);
    }
    CallLog* log;
};
