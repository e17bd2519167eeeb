// Feeds arbitrary bytes to the settings reader and applies them as start-up does.
#include "settingsfile.h"
#include "startupsettings.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const RunSettings run = ApplyStartupSettings(ParseSettings(bytes), nullptr);
    if (run.clockPattern.isEmpty())
        std::abort();
    return 0;
}
