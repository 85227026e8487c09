#pragma once

#include "speed/VideoSpeedEffect.h"

#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

class VideoSpeedObjectClock;

// The one map between source time (the edited timeline, on which effects and overlays are
// authored) and output time (the retimed result) of a fragment with speed effects. The source
// interval [0, sourceDuration] is cut into pieces: constant-rate pieces map linearly, pieces
// inside a ramp integrate 1/rate with Gauss–Legendre quadrature, split until exact to about
// 1e-12 relative. Outside the interval, and for negative times, the map runs at rate 1.
//
// An immutable value, never stored in a project: copies share their pieces, and any thread may
// read it. Construction never fails; a rejected duration or effect list only clears isValid and
// leaves the identity where the effects were ignored.
class VideoSpeedClock {
    struct Piece;

public:
    // The longest source interval a clock covers (365 days).
    static constexpr double maximumDuration = 31'536'000;

    // An output interval; `end` is never below `start`.
    struct Interval {
        double start = 0;
        double end = 0;
        bool operator==(const Interval&) const = default;
    };
    // One matched pair of source and output times.
    struct Sample {
        double source = 0;
        double output = 0;
        bool operator==(const Sample&) const = default;
    };

    VideoSpeedClock(double duration, const std::vector<VideoSpeedEffect>& effects);

    double sourceDuration() const { return shared->sourceDuration; }
    double outputDuration() const { return shared->outputDuration; }
    bool isValid() const { return shared->valid; }
    // The pieces in increasing source order: contiguous, covering [0, sourceDuration].
    const std::vector<Piece>& pieces() const;

    // Source to output and back; a time that is not finite maps to 0.
    double outputTime(double source) const;
    double sourceTime(double output) const;
    // The playback rate at a source time: 1 outside the covered interval.
    double rate(double source) const;
    Interval outputRange(double start, double end) const;
    // No pieces, or every piece runs at the constant rate 1 (whether or not the clock is valid).
    bool isIdentity() const;
    // The objects that some effect of the clock keeps at normal speed.
    const std::set<QUuid>& excludedObjectIDs() const { return shared->excludedObjectIDs; }

    VideoSpeedObjectClock objectClock(const std::optional<QUuid>& objectID,
                                      const std::optional<QUuid>& audioTrackID,
                                      bool primaryAudio) const;
    double objectTimeAtSource(double source, double start, const std::optional<QUuid>& objectID,
                              const std::optional<QUuid>& audioTrackID, bool primaryAudio) const;
    double objectTimeAtOutput(double output, double start, const std::optional<QUuid>& objectID,
                              const std::optional<QUuid>& audioTrackID, bool primaryAudio) const;
    double objectSourceTime(double local, double start, const std::optional<QUuid>& objectID,
                            const std::optional<QUuid>& audioTrackID, bool primaryAudio) const;
    Interval objectOutputRange(double start, double end, const std::optional<QUuid>& objectID,
                               const std::optional<QUuid>& audioTrackID, bool primaryAudio) const;

    // Matched pairs dense enough for linear interpolation: at most `maximumOutputStep` apart in
    // output time inside varying pieces, one sample at the end of a constant-rate piece. None,
    // never a partial list, when the step is not a positive finite number, the limit is below 2
    // or the samples would exceed it.
    std::optional<std::vector<Sample>> mappingSamples(double maximumOutputStep = 1.0 / 60,
                                                      std::int64_t limit = 32'768) const;

private:
    friend class VideoSpeedObjectClock;

    // A stretch of the source with one governing effect (or none). Constant-rate pieces carry
    // their rate; a piece whose rate varies is evaluated through its effect.
    struct Piece {
        double start = 0;
        double end = 0;
        double outputStart = 0;
        double outputEnd = 0;
        // Points into the clock's own list of effects.
        const VideoSpeedEffect* effect = nullptr;
        std::optional<double> constantRate;

        // The output length from `start` to a source time inside the piece.
        double outputDelta(double to) const;
        // The source time at an output length from `outputStart`.
        double source(double outputDelta) const;
        // 1/rate integrated over [start, to] in one 16-point panel.
        double integral(double to) const;
        double rateAt(double t) const;
    };

    struct Shared {
        double sourceDuration = 0;
        double outputDuration = 0;
        bool valid = true;
        std::vector<VideoSpeedEffect> effects;
        std::vector<Piece> pieces;
        std::set<QUuid> excludedObjectIDs;
    };

    class Builder;

    // The index of the piece a source time (or an output time) falls in: a time on a boundary
    // belongs to the later piece; past the end, the last piece. Needs pieces.
    std::size_t pieceAtSource(double t) const;
    std::size_t pieceAtOutput(double o) const;

    std::shared_ptr<const Shared> shared;
};

} // namespace morvane
