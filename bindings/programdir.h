#pragma once

#include <QString>

// The program directory is the directory of the running executable; every file
// Horvik reads or writes lives there.
QString ProgramDirectory();

// The directory, the separator and the file name: the form in which paths are stored.
QString ProgramPath(const QString& directory, const QString& fileName);
