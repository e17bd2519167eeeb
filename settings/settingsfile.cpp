#include "settingsfile.h"

#include "atomicfile.h"
#include "fieldreader.h"
#include "programdir.h"

#include <QFile>
#include <QFileInfo>

namespace {
QString SettingsPath(const QString& programDir)
{
    return ProgramPath(programDir, QStringLiteral("horvik.ini"));
}
} // namespace

bool EnsureSettingsFile(const QString& programDir)
{
    return CreateEmptyFileIfMissing(SettingsPath(programDir));
}

QList<SettingsPair> ReadSettings(const QString& programDir)
{
    QList<SettingsPair> pairs;
    // Only a file is read: opening a pipe of that name would wait for a writer forever.
    if (!QFileInfo(SettingsPath(programDir)).isFile())
        return pairs;
    QFile file(SettingsPath(programDir));
    if (!file.open(QIODevice::ReadOnly))
        return pairs;
    return ParseSettings(file.readAll());
}

QList<SettingsPair> ParseSettings(const QByteArray& bytes)
{
    QList<SettingsPair> pairs;
    FieldReader reader(bytes);
    while (!reader.atEnd()) {
        const std::optional<QByteArray> key = reader.next();
        const std::optional<QByteArray> value = reader.next();
        SettingsPair pair;
        pair.key = key ? QString::fromUtf8(*key) : QString();
        if (value)
            pair.value = QString::fromUtf8(*value);
        pairs.append(pair);
    }
    return pairs;
}

QByteArray SerializeSettings(const std::optional<QString>& voice, const QString& clock,
                             const std::optional<QString>& sayTime)
{
    auto quoted = [](const QString& v) { return '"' + v.toUtf8() + '"'; };
    QByteArray out;
    out += "\"voice\"," + (voice ? quoted(*voice) : QByteArray()) + "\r\n";
    out += "\"clock\"," + quoted(clock) + "\r\n";
    out += "\"saytime\"," + (sayTime ? quoted(*sayTime) : QByteArray()) + "\r\n";
    return out;
}

bool WriteSettings(const QString& programDir, const std::optional<QString>& voice,
                   const QString& clock, const std::optional<QString>& sayTime)
{
    return WriteFileAtomically(SettingsPath(programDir), SerializeSettings(voice, clock, sayTime));
}
