#pragma once

#include "core/WebcamPresentation.h"
#include "platform/Json.h"

#include <QUuid>

#include <optional>

namespace morvane {

// A stretch of the timeline during which the camera is enlarged, with eased ramps at both
// ends. A reveal cut from a longer one keeps that one's bounds as its envelope, so its ramps
// stay where the whole reveal had them.
struct WebcamReveal {
    QUuid id;
    double start = 0;
    // Exclusive.
    double end = 0;
    // `expanded` or `fullFrame`.
    WebcamPresentation presentation = WebcamPresentation::expanded;
    // For an expanded reveal, the share of the frame's width and height it occupies.
    double coverage = 0;
    double rampIn = 0;
    double rampOut = 0;
    std::optional<double> envelopeStart;
    std::optional<double> envelopeEnd;

    bool operator==(const WebcamReveal&) const = default;

    bool isValid() const;
    // 0…1 at time t: 0 outside [start, end) and for a time that is not finite, 1 when fully
    // enlarged. The ramps run from the envelope's bounds and shrink together when the envelope
    // is shorter than both.
    double weight(double t) const;

    // The part inside [clipStart, clipEnd] moved by `offset`, with the envelope of the whole
    // reveal written out and moved too; none when the two do not overlap (touching included).
    std::optional<WebcamReveal> shifted(double offset, double clipStart, double clipEnd) const;
    // The id of a copy moved by `offset`: its own for no move (0 or −0), else one derived from
    // the id and the offset's exact bits, so copies moved alike merge and repeated edits agree.
    QUuid retimingID(double offset) const;
};

void to_json(Json& j, const WebcamReveal& reveal);
void from_json(const Json& j, WebcamReveal& reveal);

} // namespace morvane
