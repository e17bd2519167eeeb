#pragma once

#include <QString>

// Whether the speaker transform (an MLLR matrix file) at `path` is whole and has the
// stream layout of the acoustic model in `hmmDir`. pocketsphinx applies a transform
// of another layout without looking and then reads past its arrays, so a transform
// that does not fit (hand-edited, or made for another model) must never reach it.
bool SpeakerTransformFits(const QString& path, const QString& hmmDir);
