/*
 * Turns the settings file into key/value pairs and back. Reading goes through ReadSettings and
 * ParseSettings, and callers then pass the pairs to DispatchSettings, which calls one handler per
 * known key; writing goes through SerializeSettings. Both directions use the table kKeys, so a
 * key's spelling is kept in one place.
 */
#include "settingsfile.h"

#include "atomicfile.h"
#include "fieldreader.h"
#include "programdir.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>

#include <iterator>

namespace {
// The file's keys, in the order WriteSettings writes them.
struct Key
{
    const char* name;
    // A pointer to member, so the constant table can name a handler that is looked up in whichever
    // SettingsHandlers the caller passes.
    SettingsHandlers::Handler SettingsHandlers::*handler;
};
constexpr Key kKeys[] = {{"voice", &SettingsHandlers::voice},
                         {"clock", &SettingsHandlers::clock},
                         {"saytime", &SettingsHandlers::sayTime}};
} // namespace

void DispatchSettings(const QList<SettingsPair>& pairs, const SettingsHandlers& handlers)
{
    for (const SettingsPair& pair : pairs) {
        for (const Key& key : kKeys) {
            // The match is exact and case-sensitive: "Clock" is passed over.
            if (pair.key != QLatin1String(key.name))
                continue;
            // A caller may leave a handler unset; calling an empty std::function would throw.
            if (const SettingsHandlers::Handler& handler = handlers.*key.handler)
                handler(pair.value);
            break;
        }
    }
}

QString SettingsPath(const QString& programDir)
{
    return ProgramPath(programDir, QStringLiteral("horvik.ini"));
}

bool EnsureSettingsFile(const QString& programDir)
{
    return CreateEmptyFileIfMissing(SettingsPath(programDir));
}

QList<SettingsPair> ReadSettings(const QString& programDir)
{
    QList<SettingsPair> pairs;
    // Only a file is read: a pipe of that name would wait for a writer forever, a device
    // would never end. A settings file is a few lines.
    const RegularFileRead read = ReadRegularFile(SettingsPath(programDir), 1024 * 1024);
    if (!read.bytes)
        return pairs;
    return ParseSettings(*read.bytes);
}

QList<SettingsPair> ParseSettings(const QByteArray& bytes)
{
    QList<SettingsPair> pairs;
    FieldReader reader(bytes);
    while (!reader.atEnd()) {
        // Key and value are separate statements because the order of the two reads decides which
        // is which.
        const std::optional<QByteArray> key = reader.next();
        const std::optional<QByteArray> value = reader.next();
        SettingsPair pair;
        // An absent key becomes an empty string, which matches no entry of kKeys.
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
    // Must stay in the order of kKeys, since the loop pairs the two by index; a new key needs an
    // entry in both.
    const std::optional<QString> values[] = {voice, clock, sayTime};
    QByteArray out;
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
        out += '"' + QByteArray(kKeys[i].name) + "\",";
        // An absent value leaves nothing after the comma, as in "saytime", while the clock is
        // always quoted, even when empty.
        if (values[i])
            out += '"' + values[i]->toUtf8() + '"';
        out += "\r\n";
    }
    return out;
}

bool WriteSettings(const QString& programDir, const std::optional<QString>& voice,
                   const QString& clock, const std::optional<QString>& sayTime)
{
    return WriteFileAtomically(SettingsPath(programDir), SerializeSettings(voice, clock, sayTime));
}
