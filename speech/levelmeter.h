#pragma once

#include <algorithm>
#include <cmath>

// A level meter's reading, 0 to 100, for a peak level from 0.0 to 1.0: in decibels, so
// quiet speech is visible; -60 dB of full scale is empty, 0 dB full.
inline int LevelMeterPercent(double peak)
{
    const double db = 20.0 * std::log10(std::max(peak, 1e-6));
    return int(std::clamp((db + 60.0) / 60.0 * 100.0, 0.0, 100.0));
}
