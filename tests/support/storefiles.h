#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// Reading and writing the program's files in tests, and the store's line format written
// out by hand, so a test states the exact bytes it expects.

// The file's bytes; a marker that no real file holds when it cannot be read.
inline QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A fixture that cannot be written fails the test that wrote it.
inline bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    return QTest::qVerify(ok, "Write", qPrintable(path), __FILE__, __LINE__);
}

// One record of the alarm store as Horvik writes it.
inline QByteArray Line(const QString& when, const QString& voice = QString())
{
    return '"' + when.toUtf8() + "\",\"" + voice.toUtf8() + "\"\r\n";
}
