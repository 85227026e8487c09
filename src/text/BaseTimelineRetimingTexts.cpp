/*
 * Cuts text overlays to the pieces an edit keeps and shifts their time-bound parts by each piece's
 * offset. videoTexts sends text and piece through eachPiece to retimed, which starts from a full
 * copy and rebuilds the animation window, mask, samples, keys, repairs and projection from the
 * untouched original, because the piece's old times apply only there. textKeys filters and shifts
 * the keys, and asks boundaryKey for a pin where a cut falls on a path that had already begun.
 */
#include "text/BaseTimelineRetimingTexts.h"

#include "timeline/BaseTimelineRetimingPieces.h"
#include "tracking/BaseTimelineRetimingBlur.h"
#include "tracking/BaseTimelineRetimingProjection.h"
#include "tracking/BaseTimelineRetimingSamples.h"

#include <algorithm>
#include <cmath>

namespace morvane::BaseTimelineRetiming {

namespace {

// A key that pins the path where a piece cuts it: the values the text had at the old instant.
std::optional<TextTrackingKey> boundaryKey(const VideoTextOverlay& text, double oldTime,
                                           bool fromLeft, double newTime) {
    // Where the text has no region at the instant there is nothing to pin, and textKeys leaves
    // that cut without an extra key.
    const std::optional<SubjectBox> box = text.trackingRawROI(oldTime, fromLeft);
    if (!box)
        return std::nullopt;
    TextTrackingKey key;
    key.time = newTime;
    key.box = *box;
    key.automaticCenter = text.trackingAutomaticCenter(oldTime, fromLeft);
    key.incomingOffset = text.trackingCorrection(oldTime, fromLeft);
    key.incomingBox = SubjectBox{0, 0, box->width, box->height};
    // The last key at (or, from the left, strictly before) the instant.
    const std::vector<TextTrackingKey>& keys = text.trackingKeys.vector();
    const TextTrackingKey* governing = nullptr;
    for (const TextTrackingKey& k : keys)
        if (fromLeft ? k.time < oldTime : k.time <= oldTime)
            governing = &k;
    // The pin inherits the flag of the key in force on its side of the cut. With keys at 1 and 4
    // and a cut at 4, the left side takes the flag of 1, the right side that of 4.
    key.overridesVerifiedPath = governing && governing->overridesVerifiedPath;
    return key;
}

// Both ends count as inside, so a key exactly on a cut goes to the pieces on both sides. With keys
// at 2 and 7 and a piece 4–10 moved to 0–6, key 7 becomes 3, and pins are added at 0 and 6.
CowVector<TextTrackingKey> textKeys(const VideoTextOverlay& text, const BaseTimelineTimeMap& m) {
    const std::vector<TextTrackingKey>& keys = text.trackingKeys.vector();
    std::vector<TextTrackingKey> kept;
    for (const TextTrackingKey& key : keys) {
        if (m.oldStart <= key.time && key.time <= m.oldEnd) {
            TextTrackingKey moved = key;
            moved.time += m.offset();
            kept.push_back(std::move(moved));
        }
    }
    if (keys.empty())
        return kept;
    // Relies on keys in time order. No pin is made at a cut the first key does not precede.
    const double firstKey = keys.front().time;
    const bool startCovered = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
        return std::abs(k.time - m.newStart) < timeTolerance;
    });
    if (firstKey < m.oldStart && !startCovered)
        if (auto key = boundaryKey(text, m.oldStart, false, m.newStart))
            kept.insert(kept.begin(), std::move(*key));
    if (firstKey < m.oldEnd &&
        (kept.empty() || std::abs(kept.back().time - m.newEnd) >= timeTolerance))
        if (auto key = boundaryKey(text, m.oldEnd, true, m.newEnd))
            kept.push_back(std::move(*key));
    return kept;
}

std::optional<VideoTextOverlay> retimed(const VideoTextOverlay& text, const BaseTimelineTimeMap& m,
                                        const BaseTimelineEdit& edit) {
    const double offset = m.offset();
    const BaseTimelineEdit single = pieceEdit(edit, m);
    VideoTextOverlay copy = text;
    // Written out because an unset window means the text's own start and end. A text 2–12 whose
    // piece 5–9 moves to 1–5 gets the window -2–8, so its animation does not start again at the
    // cut.
    copy.animationStart = text.animationStart.value_or(text.start) + offset;
    copy.animationEnd = text.animationEnd.value_or(text.end) + offset;
    if (text.foreground) {
        const auto region = blurRegions({text.foreground->region}, single);
        if (!region.empty())
            copy.foreground->region = region.front();
    }
    if (text.trackingSamples) {
        std::optional<ReframeSample::Center> seed;
        if (text.trackingBox)
            seed = ReframeSample::Center{text.trackingBox->x + text.trackingBox->width / 2,
                                         text.trackingBox->y + text.trackingBox->height / 2};
        copy.trackingSamples =
            samples(*text.trackingSamples, {m}, seed, false, text.trackingProjection);
    }
    copy.trackingKeys = textKeys(text, m);
    copy.trackingRepairs.clear();
    for (const TextTrackingRepairRange& range : text.trackingRepairs) {
        // A repair 3–8 in a piece 5–10 moved to 0–5 becomes 0–3; one that only touches the piece
        // is dropped.
        const double lo = std::max(range.start, m.oldStart);
        const double hi = std::min(range.end, m.oldEnd);
        if (lo < hi)
            copy.trackingRepairs.push_back({lo + offset, hi + offset});
    }
    if (text.trackingProjection)
        if (auto projection = retimedProjection(*text.trackingProjection, single))
            copy.trackingProjection = std::move(projection);
    return copy;
}

} // namespace

CowVector<VideoTextOverlay> videoTexts(const CowVector<VideoTextOverlay>& texts,
                                       const BaseTimelineEdit& edit) {
    return eachPiece(texts, edit,
                     [&edit](const VideoTextOverlay& text, const BaseTimelineTimeMap& piece) {
                         return retimed(text, piece, edit);
                     });
}

} // namespace morvane::BaseTimelineRetiming
