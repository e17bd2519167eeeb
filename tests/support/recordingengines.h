#pragma once

#include "calllog.h"
#include "fakeclock.h"
#include "recordingrecognizer.h"
#include "recordingsynthesizer.h"
#include "recordingwavedevice.h"

// The main window's engines and clock as a test gives them: recording fakes writing into
// one log, and a clock that stands still at `now`.
struct RecordingEngines
{
    explicit RecordingEngines(const QDateTime& now) : clock(now) {}
    CallLog log;
    RecordingSynthesizer dss{&log};
    RecordingRecognizer dsr{&log};
    RecordingWaveDevice mmc1{QStringLiteral("MMC1"), &log};
    FakeClock clock;
};
