#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A whisper model for sherpa-onnx in a folder of its own:
//   <root>/whisper-tiny.en/{encoder.int8.onnx, decoder.int8.onnx, tokens.txt, SHA256SUMS, checked}
// SHA256SUMS lists the three model files in sha256sum's format. `checked` is written only
// after `horvik --check-model DIR` succeeded in a child process and holds the SHA-256 of
// SHA256SUMS, so a folder whose files changed is not trusted again until it is re-checked:
// a model with wrong metadata makes the engine end the whole process.
struct ListeningModel
{
    QString dir, encoder, decoder, tokens;

    static constexpr const char* kDefaultName = "whisper-tiny.en";

    // Where models are looked for, in order: the user's own folder, the program
    // directory's, then each of $XDG_DATA_DIRS.
    static QStringList SearchRoots(const QString& programDir);
    // $XDG_DATA_HOME/horvik/models (by default ~/.local/share/horvik/models); empty when
    // there is no home.
    static QString UserRoot();
    // The model files are all there and match SHA256SUMS.
    static bool Verify(const QString& dir, QString* why);
    // `checked` names the SHA256SUMS the folder holds now.
    static bool IsChecked(const QString& dir);
    static bool MarkChecked(const QString& dir, QString* why);
    // The first verified, checked model of the default name in the search roots.
    static std::optional<ListeningModel> Find(const QString& programDir, QString* why);
    // In this process: load with sherpa-onnx and transcribe a short rendered phrase. Only
    // for the child started by `horvik --check-model`.
    static bool LoadAndTry(const QString& dir, QString* why);
};
