#pragma once

#include <QString>

// Where Horvik keeps what it has learnt of its user's voice: a folder ("voice" beside the
// other state) holding the speaker transform the recognizer loads, the recordings
// it was learnt from, and the model files the learning tools need.
class VoiceStore
{
public:
    explicit VoiceStore(const QString& dir) : dir(dir) {}
    // The folder "voice" in a state directory.
    static VoiceStore In(const QString& stateDir);
    // The folder in the program directory, for a recognizer given no folder of its own.
    static VoiceStore InProgramDirectory();

    QString Dir() const { return dir; }
    QString TransformPath() const;
    // The recordings of the training in use, and those of a session under way.
    QString RecordingsDir() const;
    QString NewRecordingsDir() const;
    bool HasTransform() const;
    // The session's recordings become the training's, replacing the ones before.
    bool KeepNewRecordings() const;
    // Removes everything learnt, the transform first so that a removal that stops half
    // way never leaves a transform without its recordings. False when anything stays.
    bool Forget() const;

private:
    QString dir;
};
