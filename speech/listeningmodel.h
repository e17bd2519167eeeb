#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A speech-to-text model for the neural listening engine: a folder holding a whisper
// encoder and decoder in sherpa-onnx's form, their token table, and SHA256SUMS, which
// lists exactly those files. The runtime ends the whole process on some malformed
// models, so the clock loads a folder only when its files match SHA256SUMS and a child
// process has loaded that very content once ("checked" holds the SHA-256 of SHA256SUMS).
struct ListeningModel
{
    QString dir;
    QString encoder;
    QString decoder;
    QString tokens;

    static constexpr const char* kDefaultName = "whisper-tiny.en";

    // Where models are looked for, most personal first: $XDG_DATA_HOME/horvik/models,
    // the program directory's models/, then each $XDG_DATA_DIRS entry's horvik/models.
    static QStringList SearchRoots(const QString& programDir);
    // Where a download puts its model (the first of the roots).
    static QString UserRoot();

    // Reads SHA256SUMS and the files it names, and says whether each matches; *why says
    // what did not, in words.
    static std::optional<ListeningModel> Verify(const QString& dir, QString* why = nullptr);
    static bool IsChecked(const QString& dir);
    static bool MarkChecked(const QString& dir, QString* why = nullptr);

    // The first folder named `name` under the roots whose stamp says it was checked, without
    // reading the model's files (for a quick answer on the user-interface thread); empty
    // when there is none. Loading verifies the files all the same.
    static QString CheckedDir(const QString& programDir, const QString& name = kDefaultName);

    // The first folder named `name` under the roots that is whole and checked; *why says
    // why none was taken (the last reason seen, or that there is none).
    static std::optional<ListeningModel>
    Find(const QString& programDir, const QString& name = kDefaultName, QString* why = nullptr);

    // In this process: load the model with the runtime and transcribe a short rendered
    // phrase. Only for the child process that `horvik --check-model DIR` starts, since a
    // foreign model may end the process that loads it.
    static bool LoadAndTry(const QString& dir, const QString& vadModel, QString* why = nullptr);
};
