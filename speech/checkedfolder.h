#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// A downloaded folder the clock may hand to sherpa-onnx: SHA256SUMS lists exactly its
// files, and "checked" holds the SHA-256 of SHA256SUMS once a child process has loaded
// that very content. The runtime ends the whole process on some malformed files, so
// nothing is loaded from a folder that fails either test. Speech models and voices share
// this form; only the kind of folder (`models`, `voices`) differs.
namespace CheckedFolder {

// Where folders of a kind are looked for, most personal first: $XDG_DATA_HOME/horvik/KIND,
// the program directory's KIND/, then each $XDG_DATA_DIRS entry's horvik/KIND.
QStringList SearchRoots(const QString& programDir, const QString& kind);
// Where a download puts folders of a kind (the first of the roots); empty without a home.
QString UserRoot(const QString& kind);

// Reads SHA256SUMS and the files it names; the names, when every file matches. *why says
// what did not, in words.
std::optional<QStringList> Verify(const QString& dir, QString* why = nullptr);
bool IsChecked(const QString& dir);
bool MarkChecked(const QString& dir, QString* why = nullptr);

// The first folder named `name` under the roots whose stamp says it was checked, without
// reading the other files; empty when there is none.
QString CheckedDir(const QStringList& roots, const QString& name);

} // namespace CheckedFolder
