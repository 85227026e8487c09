// ffprobe's answers: any stream description gives media facts or a MorvaneError or JsonError
// (never another failure); any packet listing gives no key frame or one shown at or before the
// time asked, and a written extent or none.
#include "core/MorvaneError.h"
#include "platform/JsonError.h"
#include "tools/FFprobeService.h"
#include "tools/MediaExtent.h"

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

    const auto key = FFprobeService::keyframeBeforeFromCsv(answer, 1.5, 10.0);
    if (key && !(key->shown <= 10.000002))
        std::abort();
    for (const PacketEnd end : {PacketEnd::decoding, PacketEnd::presentation})
        MediaExtent::fromPacketListing(answer, end);
    return 0;
}
