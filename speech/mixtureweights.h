#pragma once

#include <QString>

// Debian's acoustic model ships its mixture weights only in the decoder's compact
// quantised form (sendump); the adaptation tools want them as a plain weight file. This
// unpacks one into the other. The file appears whole or not at all. False (and *error
// says why) when the input is not such a file or the output cannot be written.
bool RebuildMixtureWeights(const QString& sendumpPath, const QString& outPath,
                           QString* error = nullptr);
