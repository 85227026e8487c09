#pragma once

#include "platform/Json.h"
#include "speed/VideoSpeedCurve.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace morvane {

// One speed-up or slow-down of the main video over [start, end) of the edited timeline: the
// rate goes from entryRate along a shaped entry ramp to the plateau `rate`, and at the end
// along a shaped exit ramp to exitRate. Rates are playback factors (2 = twice as fast).
struct VideoSpeedEffect {
    QUuid id = QUuid::createUuid();
    double start = 0;
    double end = 0;
    double rate = 2.0;
    double entryRate = 1.0;
    double exitRate = 1.0;
    // Authored ramp lengths, seconds.
    double rampIn = 0;
    double rampOut = 0;
    // The interval over which the ramps are laid out when it differs from [start, end): a cut
    // effect keeps the ramp geometry of the whole effect it came from.
    std::optional<double> envelopeStart;
    std::optional<double> envelopeEnd;
    VideoSpeedCurve entryCurve = VideoSpeedCurve::smooth;
    VideoSpeedCurve exitCurve = VideoSpeedCurve::smooth;
    // A disabled effect keeps its place but changes no rate.
    bool enabled = true;
    std::optional<QString> name;
    // Overlay objects and added-audio tracks that keep normal-speed timing during the effect.
    std::set<QUuid> excludedObjectIDs;
    std::set<QUuid> excludedAudioTrackIDs;
    bool excludesPrimaryAudio = false;

    bool operator==(const VideoSpeedEffect&) const = default;

    struct Ramps {
        double entry = 0;
        double exit = 0;
        bool operator==(const Ramps&) const = default;
    };

    double duration() const { return end - start; }
    // The name, or "Замедление" / "Ускорение" by the plateau rate.
    QString displayName() const;
    double resolvedEnvelopeStart() const { return envelopeStart.value_or(start); }
    double resolvedEnvelopeEnd() const { return envelopeEnd.value_or(end); }
    // Both ramps shrunk by one factor when together they are longer than the envelope.
    Ramps effectiveRamps() const;

    bool isValid() const;
    // Enabled and overlapping the open range; validity is not consulted.
    bool intersects(double rangeStart, double rangeEnd) const;
    // Enabled, valid and start ≤ t < end.
    bool isActive(double t) const;
    // The ramped rate while active, otherwise 1. (Named rateAt because `rate` is the plateau.)
    double rateAt(double t) const;
    // The ramped rate at t without the activity test.
    double rateWithinInterval(double t) const;
    // The part inside [s, e], moved by `offset`, with the envelope made explicit; no value when
    // nothing valid remains.
    std::optional<VideoSpeedEffect> clipped(double s, double e, double offset = 0) const;
    // Whether that object, audio track or the primary soundtrack keeps normal speed.
    bool excludes(const std::optional<QUuid>& objectID, const std::optional<QUuid>& audioTrackID,
                  bool primaryAudio = false) const;

    // At most 128 effects, unique ids, every effect valid, and without allowOverlaps no two
    // enabled effects overlap (touching is allowed).
    static bool valid(const std::vector<VideoSpeedEffect>& effects, bool allowOverlaps = true);
};

// The reader requires "id", "start" and "end"; every other key falls back to the defaults
// above. The excluded sets are written sorted by their UUID text, so equal sets give equal text.
void to_json(Json& j, const VideoSpeedEffect& effect);
void from_json(const Json& j, VideoSpeedEffect& effect);

} // namespace morvane
