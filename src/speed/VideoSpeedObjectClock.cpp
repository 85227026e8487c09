/*
 * Gives one object its own time on a retimed timeline. The constructor lays the clock's pieces end
 * to end in a local coordinate L, with output length where the object is excluded and source
 * length elsewhere. localCoordinate maps source time to L and sourceForLocalCoordinate maps it
 * back; the public methods shift the result so that the object's own time equals source time at
 * its start.
 */
#include "speed/VideoSpeedObjectClock.h"

#include <algorithm>
#include <cmath>

namespace morvane {

VideoSpeedObjectClock::VideoSpeedObjectClock(const VideoSpeedClock& main,
                                             const std::optional<QUuid>& objectID,
                                             const std::optional<QUuid>& audioTrackID,
                                             bool primaryAudio)
    : clock(main) {
    auto made = std::make_shared<Tables>();
    // Whether each of the clock's effects excludes the object, asked once per effect.
    const std::vector<VideoSpeedEffect>& effects = main.shared->effects;
    std::vector<bool> byEffect(effects.size());
    for (std::size_t i = 0; i < effects.size(); ++i)
        byEffect[i] = effects[i].excludes(objectID, audioTrackID, primaryAudio);
    const auto& pieces = main.pieces();
    made->excluded.reserve(pieces.size());
    made->localEnds.reserve(pieces.size());
    double sum = 0;
    for (const auto& piece : pieces) {
        // piece.effect has to point into this same effects list, because the subtraction turns it
        // into an index; a piece without an effect excludes nothing.
        const bool excludes = piece.effect && byEffect[std::size_t(piece.effect - effects.data())];
        made->excluded.push_back(excludes);
        if (excludes)
            made->followsMain = false;
        sum += excludes ? piece.outputEnd - piece.outputStart : piece.end - piece.start;
        made->localEnds.push_back(sum);
    }
    tables = std::move(made);
}

// With a 10 s source and a steady rate of 2 over an excluded [2, 6), the local ends are 2, 4 and
// 8, so source 5 maps to 2 + 1.5 = 3.5.
double VideoSpeedObjectClock::localCoordinate(double source) const {
    if (followsMain() || source <= 0)
        return source;
    const std::vector<double>& ends = localEnds();
    if (source >= clock.sourceDuration())
        return source + (ends.empty() ? 0 : ends.back()) - clock.sourceDuration();
    const std::size_t i = clock.pieceAtSource(source);
    const auto& piece = clock.pieces()[i];
    const double base = i > 0 ? ends[i - 1] : 0;
    return excluded()[i] ? base + piece.outputDelta(source) : base + (source - piece.start);
}

double VideoSpeedObjectClock::sourceForLocalCoordinate(double local) const {
    if (followsMain() || local <= 0)
        return local;
    const std::vector<double>& ends = localEnds();
    // The list is not empty here, since followsMain turns false only through an excluding piece.
    if (local >= ends.back())
        return local + clock.sourceDuration() - ends.back();
    const std::size_t i =
        std::size_t(std::upper_bound(ends.begin(), ends.end(), local) - ends.begin());
    const auto& piece = clock.pieces()[i];
    const double base = i > 0 ? ends[i - 1] : 0;
    return excluded()[i] ? piece.source(local - base) : local + piece.start - base;
}

double VideoSpeedObjectClock::localTimeAtSource(double source, double start) const {
    if (!std::isfinite(source) || !std::isfinite(start))
        return 0;
    if (followsMain())
        return source;
    return start + localCoordinate(source) - localCoordinate(start);
}

double VideoSpeedObjectClock::localTimeAtOutput(double output, double start) const {
    if (!std::isfinite(output) || !std::isfinite(start))
        return 0;
    return localTimeAtSource(clock.sourceTime(output), start);
}

double VideoSpeedObjectClock::sourceTime(double local, double start) const {
    if (!std::isfinite(local) || !std::isfinite(start))
        return 0;
    if (followsMain())
        return local;
    return sourceForLocalCoordinate(local + localCoordinate(start) - start);
}

// With the clock of localCoordinate's example, an object authored over [2, 6] ends at source 8,
// which is output 6, so it still plays for 4 s.
VideoSpeedClock::Interval VideoSpeedObjectClock::outputRange(double start, double end) const {
    const double from = clock.outputTime(start);
    double last = 0;
    if (std::isfinite(start) && std::isfinite(end))
        last = followsMain() ? end : sourceForLocalCoordinate(end + localCoordinate(start) - start);
    const double to = clock.outputTime(last);
    return {from, to > from ? to : from};
}

bool VideoSpeedObjectClock::isNormalOutputRate() const {
    const auto& pieces = clock.pieces();
    // Excluded pieces are passed over because the object runs with output time there, whatever the
    // piece's rate.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (!excluded()[i] && pieces[i].constantRate != 1.0)
            return false;
    return true;
}

} // namespace morvane
