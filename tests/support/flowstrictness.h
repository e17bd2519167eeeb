#pragma once

#include "storefiles.h"

#include <QByteArray>
#include <QString>

// Tests of what Horvik does once it has heard a command set this strictness, so that how
// readily the recognizer takes a command, which the recognizer tests and the speech bench
// judge at the default, does not decide them. Its line lies 0.5 above the fit's even odds.
constexpr double kFlowStrictness = 1.0 / 3;

// recognition.ini as the recognition options write it, with that strictness.
inline QByteArray FlowRecognitionSettings()
{
    return "[General]\nstrictness=" + QByteArray::number(kFlowStrictness, 'g', 17) + "\ndevice=\n";
}

// Writes those settings where a recognizer about to be made reads its own.
inline bool WriteFlowRecognitionSettings(const QString& settingsPath)
{
    return Write(settingsPath, FlowRecognitionSettings());
}
