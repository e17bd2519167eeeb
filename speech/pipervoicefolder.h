#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A natural voice for the clock: a folder named after the voice, under the roots of
// SearchRoots, holding a piper model readied for sherpa-onnx (model.onnx with its metadata),
// its phoneme table (tokens.txt), the voice's settings (voice.txt), SHA256SUMS listing
// exactly those three, and the "checked" stamp (see CheckedFolder).
struct PiperVoiceFolder
{
    QString dir;
    QString model;
    QString tokens;
    QString settings; // voice.txt

    // The voices the options' "Male" and "Female" choose.
    static constexpr const char* kMaleName = "en_US-john-medium";
    static constexpr const char* kFemaleName = "en_US-ljspeech-medium";
    static QStringList Names();

    // $XDG_DATA_HOME/horvik/voices, the program directory's voices/, then each
    // $XDG_DATA_DIRS entry's horvik/voices.
    static QStringList SearchRoots(const QString& programDir);
    // Where a download puts its voices (the first of the roots).
    static QString UserRoot();

    // The folder's files match SHA256SUMS and make a whole voice; *why says what did not.
    static std::optional<PiperVoiceFolder> Verify(const QString& dir, QString* why = nullptr);

    // The first folder named `name` under the roots that is whole and checked; *why says why
    // none was taken (the last reason seen, or that there is none).
    static std::optional<PiperVoiceFolder> Find(const QString& programDir, const QString& name,
                                                QString* why = nullptr);

    // The first folder named `name` whose stamp says it was checked, without reading the
    // model (for a quick answer on the user-interface thread); empty when there is none.
    static QString CheckedDir(const QString& programDir, const QString& name);

    // In this process: load the voice with the runtime and render a short phrase. Only for
    // a child process (a foreign model may end the process that loads it); the caller then
    // writes the stamp with CheckedFolder::MarkChecked.
    static bool LoadAndTry(const QString& dir, QString* why = nullptr);
};
