#pragma once

#include <QString>

// The test a downloaded voice passes before it is installed: loaded by sherpa-onnx and made
// to say a short phrase, in this process. Only for the child that `horvik --check-voice
// DIR` starts, since a malformed model ends the process that loads it.
namespace VoiceCheck {

// The folder's files match SHA256SUMS, make a whole voice, load, and render a phrase
// of plausible length at the voice's rate; *why says what failed, in words.
bool LoadAndSpeak(const QString& dir, QString* why = nullptr);

} // namespace VoiceCheck
