// ffprobe's answers: any stream description gives media facts or a MorvaneError or JsonError
// (never another failure), and any packet listing gives ascending key-frame times of at least
// 0, more than a microsecond apart.
#include "editor/MorvaneError.h"
#include "platform/JsonError.h"
#include "tools/FFprobeService.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray answer(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const MediaInfo info = FFprobeService::mediaInfoFromJson(answer, std::int64_t(size));
        if (!std::isfinite(info.duration) || !(info.duration > 0))
            std::abort();
    } catch (const MorvaneError&) {
    } catch (const JsonError&) {
    }

    const std::vector<double> keyframes = FFprobeService::keyframesFromCsv(answer, 1.5);
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        if (!std::isfinite(keyframes[i]) || keyframes[i] < 0)
            std::abort();
        if (i > 0 && !(keyframes[i] - keyframes[i - 1] > 0.000001))
            std::abort();
    }
    return 0;
}
