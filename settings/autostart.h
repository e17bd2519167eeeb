#pragma once

#include <QString>

// "Start Horvik when I log in": an XDG autostart entry, horvik.desktop in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart). It is not a setting of
// horvik.ini, so that file's format stays as it is.

// The entry's path for that environment; empty when there is no home to put it in.
QString AutostartEntryPath(const QString& xdgConfigHome, const QString& home);
// The same for this process's environment.
QString AutostartEntryPath();

// Whether an entry of ours is there and not switched off (Hidden=true).
bool StartsAtLogin(const QString& entryPath);

// Writes the entry, starting `program` (a full path), or removes it. Returns false when
// the file could not be written or removed.
bool SetStartAtLogin(const QString& entryPath, bool on, const QString& program);

// The entry's text: a desktop entry that starts the program by its full path.
QByteArray AutostartEntry(const QString& program);
