#pragma once

#include <QByteArray>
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
    // The user's own line beside the transform (userline.h). Each line names the transform
    // it was chosen for, so a line without its transform, or a transform without its line,
    // as a training that stopped half way leaves them, is never used.
    QString LinePath() const;
    // What the line file holds once `transform`, with its line `offset`, is to replace the
    // transform now in place: the line of each, so that either transform finds its own
    // whichever of the two the store ends up with.
    QByteArray LinesWith(double offset, const QByteArray& transform) const;
    // The line for the transform in the store; 0 (the common line) when there is none, or
    // it is damaged or belongs to another transform.
    double LineOffset() const;
    // A line further from the common one than this is not one Horvik chose.
    static constexpr double kMaxLineOffset = 10;
    // The session's recordings become the training's, replacing the ones before.
    bool KeepNewRecordings() const;
    // Removes everything learnt, the transform first so that a removal that stops half
    // way never leaves a transform without its recordings. False when anything stays.
    bool Forget() const;

private:
    QString dir;
};
