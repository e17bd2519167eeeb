#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// Whether a training recording (16 kHz mono) is fit to learn from: empty when it is,
// otherwise a short reason for the user. A recording is refused when it holds no speech,
// when the speech is too quiet to stand out of the room's noise, or when it was clipped.
QString RecordingProblem(const std::vector<qint16>& samples);
