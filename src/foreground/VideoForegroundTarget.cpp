/*
 * Hashes a target by kind and id, in step with its equality.
 */
#include "foreground/VideoForegroundTarget.h"

namespace morvane {

std::size_t qHash(const VideoForegroundTarget& target, std::size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(target.kind), target.id);
}

} // namespace morvane
