#pragma once

#include <QString>
#include <QStringList>

// "Start Horvik when I log in": an XDG autostart entry, horvik.desktop in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart). It is not a setting of
// horvik.ini, so that file's format stays as it is.

// The entry's path for that environment; empty when there is no home to put it in.
QString AutostartEntryPath(const QString& xdgConfigHome, const QString& home);
// The same for this process's environment.
QString AutostartEntryPath();

// Whether an entry of ours is there and not switched off (Hidden=true).
bool StartsAtLogin(const QString& entryPath);

// What the entry starts for `program` (a full path): the command `horvik` when that
// name, looked up in `searchPath`, is this program, so the entry keeps working when a
// package moves its program directory and is skipped once it is removed; otherwise the
// program's own path.
QString AutostartCommand(const QString& program, const QStringList& searchPath);

// Whether the entry starts `program`: by its path, or as the command `horvik`.
bool EntryStartsProgram(const QString& entryPath, const QString& program,
                        const QStringList& searchPath);

// Writes the entry, starting AutostartCommand(program), or removes an entry that starts
// this program (one that starts something else is left alone, and that is a failure).
// Returns false when the file could not be written or removed. `searchPath` is PATH's
// folders; without it, this process's PATH.
bool SetStartAtLogin(const QString& entryPath, bool on, const QString& program);
bool SetStartAtLogin(const QString& entryPath, bool on, const QString& program,
                     const QStringList& searchPath);

// The entry's text: a desktop entry that starts `command` (a path, or `horvik`), and that
// the desktop skips when the command is gone.
QByteArray AutostartEntry(const QString& command);
