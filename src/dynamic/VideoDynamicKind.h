#pragma once

#include "platform/Json.h"

#include <QString>

#include <array>

namespace morvane {

// What a dynamic overlay shows: time elapsed, time remaining, or a number running from A to B.
enum class VideoDynamicKind { stopwatch, countdown, counter };

template <> struct EnumNames<VideoDynamicKind> {
    static constexpr std::array values{std::pair{VideoDynamicKind::stopwatch, "stopwatch"},
                                       std::pair{VideoDynamicKind::countdown, "countdown"},
                                       std::pair{VideoDynamicKind::counter, "counter"}};
};

inline constexpr std::array allVideoDynamicKinds{
    VideoDynamicKind::stopwatch, VideoDynamicKind::countdown, VideoDynamicKind::counter};

QString title(VideoDynamicKind kind);
// The symbol name of the kind's icon.
QString icon(VideoDynamicKind kind);

} // namespace morvane
