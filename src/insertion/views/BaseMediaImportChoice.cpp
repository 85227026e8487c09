/*
 * Derives the default part of a file and the limits of its start and length from the session,
 * counting a picture as a day of material.
 */
#include "insertion/views/BaseMediaImportChoice.h"

#include "timeline/editing/BaseMediaImportSession.h"

#include <algorithm>

namespace morvane {

namespace {

// One day of a still picture.
constexpr double pictureLimit = 86400;

double available(const BaseMediaImportSession& session) {
    return session.isImage() ? pictureLimit : session.info().duration;
}

} // namespace

BaseMediaImportChoice BaseMediaImportChoice::initial(const BaseMediaImportSession& session) {
    if (const auto& range = session.replacement())
        return {0, range->end - range->start};
    return {0, session.isImage() ? 3.0 : std::min(session.info().duration, 15.0)};
}

double BaseMediaImportChoice::latestStart(const BaseMediaImportSession& session) {
    return session.isImage() ? 0 : std::max(session.info().duration - 0.001, 0.0);
}

double BaseMediaImportChoice::longestLength(const BaseMediaImportSession& session) const {
    // Near the end the floor wins: a 10 s video started at 9.999 gives 0.05, not 0.001, and
    // isValid then refuses that length.
    return std::max(available(session) - start, shortestLength);
}

bool BaseMediaImportChoice::isValid(const BaseMediaImportSession& session) const {
    // The small tolerance keeps rounding in the sum from refusing a part that ends exactly at the
    // file's end.
    return length > 0 && start >= 0 && start + length <= available(session) + 1e-6;
}

} // namespace morvane
