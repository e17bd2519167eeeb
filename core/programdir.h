#pragma once

#include <QString>

// The program directory is the directory of the running executable. The data files
// (grammars, chime, help) are always read from there.
QString ProgramDirectory();

// Where Horvik keeps its state (alarms, horvik.ini, voice messages, the recognizer's
// options): the program directory when the user can write it, so a build tree or a
// user's own install keeps everything in one place; otherwise (a system install)
// $XDG_DATA_HOME/horvik, by default ~/.local/share/horvik, created on first use and kept
// private (0700). Empty when neither can be had.
QString StateDirectory();

// Whether a folder's path can be written into the alarm store and read back the same: the
// store quotes its fields without escapes, one record a line, in UTF-8. A program folder
// whose path holds a double quote, a line break or bytes that are not UTF-8 keeps no state;
// the per-user folder does.
bool StorablePath(const QString& path);

// The choice StateDirectory makes, given the program directory and the environment's
// XDG_DATA_HOME and HOME; creates the per-user directory when it is the one chosen.
QString ChooseStateDirectory(const QString& programDir, const QString& xdgDataHome,
                             const QString& home);

// An XDG base directory: the variable's value when it is an absolute path (a relative
// one is invalid and ignored), else `defaultUnderHome` in the home directory; empty when
// there is no absolute home either.
QString XdgBaseDirectory(const QString& value, const QString& home,
                         const QString& defaultUnderHome);

// The directory, the separator and the file name: the form in which paths are stored.
QString ProgramPath(const QString& directory, const QString& fileName);

// Whether a name of the file system survives its way into a QString and back: bytes that
// are not UTF-8 do not, and a file so named cannot be opened by the name Qt gives it.
bool NameSurvivesDecoding(const QByteArray& bytes);

// A name for a message, its bytes that are not printable ASCII shown as \xNN, the way a
// shell's `ls` quotes them.
QString ShownBytes(const QByteArray& bytes);

// The bytes of the running program's folder, read from the system rather than from Qt.
QByteArray ProgramDirectoryBytes();
