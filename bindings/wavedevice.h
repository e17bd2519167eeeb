#pragma once

#include <QString>

#include <functional>

// One wave audio device (MMC1 on the main window, the panels MM and MM2 in the
// alarm editor). A command that fails leaves the device silent or closed, and the caller
// goes on with its next step; only SaveDevice says whether the user's recording was kept.
class WaveDevice
{
public:
    virtual ~WaveDevice() = default;

    // Full path, or empty for no file. The next OpenDevice uses it.
    virtual void SetFile(const QString& path) = 0;
    virtual QString GetFile() const = 0;
    // Opens the file: an existing wave file to play, or a path not yet on disk to record into.
    virtual void OpenDevice() = 0;
    // Stops playing or recording and releases the file; harmless when nothing is open.
    virtual void CloseDevice() = 0;
    // Plays the open file. After SetWait(true) it returns only when the last sample
    // has been heard, so a CloseDevice right after it cuts nothing.
    virtual void PlayDevice() = 0;
    // Whether the last PlayDevice after SetWait(true) was heard: false when there was no
    // sound to play or no audio server took it. A device that cannot tell says true.
    virtual bool LastPlayHeard() const { return true; }
    // After a PlayDevice without wait: `ended` is called once, on this thread, when that
    // sound has ended, with whether it was heard to its last sample. A sound cut short by
    // CloseDevice, OpenDevice or another PlayDevice ends unheard. When nothing is playing
    // (a device that plays only while it waits, or nothing to play) it is called at once.
    virtual void WhenPlayEnds(std::function<void(bool heard)> ended)
    {
        const std::function<void(bool)> done = std::move(ended);
        if (done)
            done(LastPlayHeard());
    }
    // Whether sound can be played now: an audio server answers. A device that cannot
    // tell says true.
    virtual bool SoundAvailable() const { return true; }
    // Writes what was recorded through the panel to the file name as a wave file;
    // with nothing open or nothing recorded it writes nothing. False when there was a
    // recording and it could not be written (the file keeps what it had).
    virtual bool SaveDevice() = 0;
    virtual void SetWait(bool wait) = 0;
    virtual void RefreshDevice() = 0;
    virtual void EnablePanel(bool on) = 0;
    virtual void SetPanelMode(int mode) = 0;
    virtual void HidePanel() = 0;
};
