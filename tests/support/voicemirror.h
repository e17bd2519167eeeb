#pragma once

#include "httpfixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

// The hub's files of the two default voices, as tools/preparepipervoices.py keeps them in
// ${XDG_CACHE_HOME:-~/.cache}/horvik/piper-voices, served on a loopback server in the
// repository's layout. Read before a test moves XDG_CACHE_HOME.
class VoiceMirror
{
public:
    struct Voice
    {
        QString name, folder;
    };
    static QList<Voice> Voices()
    {
        return {
            {QStringLiteral("en_US-john-medium"), QStringLiteral("en/en_US/john/medium")},
            {QStringLiteral("en_US-ljspeech-medium"), QStringLiteral("en/en_US/ljspeech/medium")}};
    }

    VoiceMirror()
    {
        QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        if (cache.isEmpty())
            cache = QDir::home().filePath(QStringLiteral(".cache"));
        for (const Voice& v : Voices())
            for (const QString& suffix : {QStringLiteral(".onnx"), QStringLiteral(".onnx.json")}) {
                QFile f(QDir(cache).filePath(
                    QStringLiteral("horvik/piper-voices/%1/%1%2").arg(v.name, suffix)));
                if (!f.open(QIODevice::ReadOnly)) {
                    missing = f.fileName();
                    return;
                }
                files.insert((v.folder + QLatin1Char('/') + v.name + suffix).toUtf8(), f.readAll());
            }
    }

    // Empty when both voices were read; else the file that was not there.
    QString Missing() const { return missing; }

    void ServeOn(FixtureHttpServer& server) const
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            server.serve(it.key(), it.value());
    }
    // The path on the server of a voice's model or configuration.
    static QByteArray Path(const Voice& v, const char* suffix)
    {
        return (v.folder + QLatin1Char('/') + v.name + QLatin1String(suffix)).toUtf8();
    }
    QByteArray File(const Voice& v, const char* suffix) const
    {
        return files.value(Path(v, suffix));
    }

private:
    QMap<QByteArray, QByteArray> files;
    QString missing;
};

// What a test says when the cache is not there.
#define HORVIK_NEEDS_VOICE_CACHE(mirror)                                                           \
    do {                                                                                           \
        if (!(mirror).Missing().isEmpty())                                                         \
            QFAIL(qPrintable((mirror).Missing() +                                                  \
                             QStringLiteral(" is missing: run /usr/bin/python3 "                   \
                                            "tools/preparepipervoices.py once")));                 \
    } while (false)
