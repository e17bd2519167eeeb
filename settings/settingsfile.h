#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The settings file "horvik.ini" in the program directory: three lines
// "voice", "clock", "saytime" of comma-separated quoted fields, CR LF.
struct SettingsPair
{
    QString key;
    std::optional<QString> value; // an empty field is an absent value
};

// What a reader of the settings does with the value of each key Horvik knows.
struct SettingsHandlers
{
    using Handler = std::function<void(const std::optional<QString>& value)>;
    Handler voice;
    Handler clock;
    Handler sayTime;
};
// Hands each pair of a known key to its handler, in file order; other keys are passed
// over.
void DispatchSettings(const QList<SettingsPair>& pairs, const SettingsHandlers& handlers);

// "horvik.ini" in that directory.
QString SettingsPath(const QString& programDir);
// Creates "horvik.ini" with zero bytes when the directory has none.
bool EnsureSettingsFile(const QString& programDir);
// The key/value pairs in file order; none (or those read so far) when unreadable.
QList<SettingsPair> ReadSettings(const QString& programDir);
// The pairs of a settings file's bytes, as ReadSettings reads them.
QList<SettingsPair> ParseSettings(const QByteArray& bytes);
// Replaces the whole file atomically with the three lines. Returns false when the file
// could not be written; the old file is then left whole.
bool WriteSettings(const QString& programDir, const std::optional<QString>& voice,
                   const QString& clock, const std::optional<QString>& sayTime);

// The bytes WriteSettings writes.
QByteArray SerializeSettings(const std::optional<QString>& voice, const QString& clock,
                             const std::optional<QString>& sayTime);
