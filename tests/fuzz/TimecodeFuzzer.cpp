// Typed timecode: any text gives either no value or a finite time of at least 0, and a time
// the editor can hold survives being shown and typed back within half a millisecond.
#include "core/TimecodeFormatter.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<double> seconds = TimecodeFormatter::seconds(typed);
    if (!seconds)
        return 0;
    if (!std::isfinite(*seconds) || *seconds < 0)
        std::abort();
    // Far beyond any length the editor holds, milliseconds stop being exact in a double.
    if (*seconds > 1e9)
        return 0;
    const auto shown = TimecodeFormatter::seconds(TimecodeFormatter::string(*seconds));
    if (!shown || std::abs(*shown - *seconds) > 0.0005 + 1e-9)
        std::abort();
    return 0;
}
