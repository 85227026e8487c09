/*
 * Edits a timeline made of spans that each name a range of a medium and play end to end from 0.
 * Spans store no display position: slices() derives it by adding up durations, so changing one
 * span moves all later ones. The edits change nothing in place; they check their input, build a
 * new timeline and return it with the old one and a list of maps from old display ranges to new
 * ones, or return nothing when a check fails. Most of them cut the layout into slices with clip(),
 * give each piece an id, and turn the pieces into spans and maps. Ids must stay unique within a
 * timeline, and a span that survives an edit keeps its own.
 */
#include "timeline/BaseTimeline.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "platform/LineBreak.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace morvane {

namespace {

// A clipped slice of the old timeline and the id of the new span that will hold it.
struct Piece {
    // The slice keeps the old span's id and the old display range; together with newID this lets
    // mapsOf() tie old times to new ones after the piece has changed place.
    BaseTimelineSlice slice;
    QUuid newID;
};

// Checks one span by itself; unique ids and the total length are left to isValid(). The range must
// have a positive length, so an empty span is refused.
bool spanIsValid(const BaseTimelineSpan& span, double sourceDuration) {
    // The comparisons are phrased so that NaN fails them, and the finite checks refuse an infinite
    // end before it reaches the limit below.
    if (!(std::isfinite(span.sourceStart) && span.sourceStart >= 0 &&
          std::isfinite(span.sourceEnd) && span.sourceStart < span.sourceEnd))
        return false;
    // Black filler and a separate medium exclude each other: a span that claims both is refused
    // even if its source is valid.
    if (span.source && (!span.source->isValid() || span.isBlack))
        return false;
    if (span.name && !BaseTimelineSpan::isValidName(*span.name))
        return false;
    // Black filler has no medium to end with, so it gets no tolerance.
    const double limit = span.isBlack  ? BaseTimeline::maximumDuration
                         : span.source ? span.source->duration + BaseTimeline::mediumTolerance
                                       : sourceDuration + BaseTimeline::mediumTolerance;
    return span.sourceEnd <= limit;
}

// The display range is dropped on purpose, since a span's position follows from its place in the
// list.
BaseTimelineSpan spanOf(const Piece& piece) {
    const BaseTimelineSlice& s = piece.slice;
    return {piece.newID, s.sourceStart, s.sourceEnd, s.isBlack, s.source, s.name};
}

// The common builder: the pieces play end to end from 0 in the given order.
std::vector<BaseTimelineTimeMap> mapsOf(const std::vector<Piece>& pieces) {
    // Old ranges are kept and new ones are packed without gaps. Pieces from [5, 8) and then [0, 2)
    // map to [0, 3) and [3, 5).
    std::vector<BaseTimelineTimeMap> maps;
    maps.reserve(pieces.size());
    double position = 0;
    for (const Piece& piece : pieces) {
        const double length = piece.slice.displayEnd - piece.slice.displayStart;
        maps.push_back({piece.slice.spanID, piece.newID, piece.slice.displayStart,
                        piece.slice.displayEnd, position, position + length});
        position += length;
    }
    return maps;
}

// The first piece of an old span keeps its id; later pieces of the same span get fresh ones.
void appendPieces(std::vector<BaseTimelineSlice>&& clipped, QSet<QUuid>& used,
                  std::vector<Piece>& pieces) {
    // Ids are handed out in the order of the pieces. If span A is cut into two pieces, the first
    // stays A and the second gets a new id. The caller passes the same `used` set to successive
    // calls, so a span cut between two lists isn't given its id twice.
    for (BaseTimelineSlice& slice : clipped) {
        QUuid id = slice.spanID;
        if (used.contains(id))
            id = QUuid::createUuid();
        else
            used.insert(id);
        pieces.push_back({std::move(slice), id});
    }
}

// The slices of a valid layout clipped to [start, end). The layout is ordered on the display
// axis, so the scan starts at the first slice that ends after the range's start.
void clip(const std::vector<BaseTimelineSlice>& slices, double duration, double start, double end,
          std::vector<BaseTimelineSlice>& out) {
    const double from = std::max(start, 0.0);
    // The search compares ends, so a slice that ends exactly at `from` is skipped. With slices [0,
    // 4) and [4, 9), a clip from 4 begins at the second one.
    auto it = std::upper_bound(
        slices.begin(), slices.end(), from,
        [](double value, const BaseTimelineSlice& slice) { return value < slice.displayEnd; });
    for (; it != slices.end() && it->displayStart < end; ++it) {
        const double lo = std::max({start, it->displayStart, 0.0});
        const double hi = std::min({end, it->displayEnd, duration});
        // Touching or rounded bounds can leave nothing between lo and hi; such a piece would
        // become an empty span, which makes a timeline invalid.
        if (!(lo < hi))
            continue;
        BaseTimelineSlice piece = *it;
        piece.displayStart = lo;
        piece.displayEnd = hi;
        // Both source ends move by the slice's own offset. A slice at display [4, 9) with source
        // [10, 15), clipped to [5, 7), gets source 5 + 10 - 4 = 11 to 13.
        piece.sourceStart = lo + it->sourceStart - it->displayStart;
        piece.sourceEnd = hi + it->sourceStart - it->displayStart;
        out.push_back(std::move(piece));
    }
}

// The last end is the sum slices() has built up by the same additions, in the same order, as
// duration(), so nothing has to be summed again when a layout is at hand.
double layoutDuration(const std::vector<BaseTimelineSlice>& slices) {
    return slices.empty() ? 0 : slices.back().displayEnd;
}

// The last gate of most edits: a result that breaks a rule of isValid(), for example by too many
// spans or too great a length, is dropped here and the caller gets nothing.
std::optional<BaseTimelineEdit> editOf(const BaseTimeline& before, BaseTimeline after,
                                       std::vector<BaseTimelineTimeMap> maps) {
    if (!after.isValid())
        return std::nullopt;
    return BaseTimelineEdit{before, std::move(after), std::move(maps)};
}

BaseTimeline timelineOf(double sourceDuration, const std::vector<Piece>& pieces) {
    std::vector<BaseTimelineSpan> spans;
    spans.reserve(pieces.size());
    for (const Piece& piece : pieces)
        spans.push_back(spanOf(piece));
    return {sourceDuration, CowVector<BaseTimelineSpan>(std::move(spans))};
}

} // namespace

// The duration is taken unchecked; an unusable one, such as 0, gives a timeline that isValid()
// refuses.
BaseTimeline BaseTimeline::identity(double sourceDuration) {
    return {sourceDuration, {BaseTimelineSpan{QUuid::createUuid(), 0, sourceDuration}}};
}

double BaseTimeline::duration() const {
    double total = 0;
    for (const BaseTimelineSpan& span : spans)
        total += span.duration();
    return total;
}

// Identity is judged by times and not by the number of spans: a timeline that was only split, with
// source ranges [0, 4) and [4, 10) of a medium of 10, still counts. The negated comparisons make
// NaN count as a difference.
bool BaseTimeline::isIdentity() const {
    if (!(std::abs(duration() - sourceDuration) <= mediumTolerance))
        return false;
    for (const BaseTimelineSlice& slice : slices()) {
        if (!slice.isSourceMaterial() ||
            !(std::abs(slice.sourceStart - slice.displayStart) <= mediumTolerance) ||
            !(std::abs(slice.sourceEnd - slice.displayEnd) <= mediumTolerance))
            return false;
    }
    return true;
}

// Each slice starts at exactly the value where the one before ended, so the layout has no gaps or
// overlaps and can be searched by bisection. Source ranges [0, 3) and [10, 12) are laid at display
// [0, 3) and [3, 5). The index leads back to the span in the list.
std::vector<BaseTimelineSlice> BaseTimeline::slices() const {
    std::vector<BaseTimelineSlice> result;
    result.reserve(spans.size());
    double position = 0;
    int index = 0;
    for (const BaseTimelineSpan& span : spans) {
        const double start = position;
        position += span.duration();
        result.push_back({span.id, index++, start, position, span.sourceStart, span.sourceEnd,
                          span.isBlack, span.source, span.name});
    }
    return result;
}

// Cheap checks come first, then unique ids, then the single spans and the total. A timeline
// without spans is valid and has length 0. The edits call this on entry, so the helpers can rely
// on ordered, finite slices.
bool BaseTimeline::isValid() const {
    if (!(std::isfinite(sourceDuration) && sourceDuration > 0 && sourceDuration <= maximumDuration))
        return false;
    if (spans.size() > maximumSpanCount)
        return false;
    // Raw 128-bit keys: QUuid's own ordering looks at the variant on every comparison, which
    // costs more than the rest of the check on a long timeline.
    std::vector<std::pair<quint64, quint64>> ids;
    ids.reserve(spans.size());
    for (const BaseTimelineSpan& span : spans) {
        const QUuid& id = span.id;
        quint64 low = 0;
        std::memcpy(&low, id.data4, sizeof low);
        // The first three fields fill one 64-bit word and the remaining eight bytes the other.
        // Byte order doesn't matter, because the keys are only tested for equality and sorted to
        // bring equal ones together.
        ids.push_back({(quint64(id.data1) << 32) | (quint64(id.data2) << 16) | id.data3, low});
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return false;
    for (const BaseTimelineSpan& span : spans) {
        if (!spanIsValid(span, sourceDuration))
            return false;
    }
    const double total = duration();
    return std::isfinite(total) && total >= 0 && total <= maximumDuration;
}

// A probed length may differ by up to 0.001: for a stored 12, a probe of 12.0004 passes and one of
// 12.002 does not.
bool BaseTimeline::isValid(double probedSourceDuration) const {
    return isValid() && std::isfinite(probedSourceDuration) &&
           std::abs(sourceDuration - probedSourceDuration) <= 0.001;
}

std::optional<BaseTimeline> BaseTimeline::renaming(const QUuid& spanID, const QString& name) const {
    if (!isValid())
        return std::nullopt;
    const auto found = std::find_if(spans.begin(), spans.end(),
                                    [&](const BaseTimelineSpan& s) { return s.id == spanID; });
    if (found == spans.end())
        return std::nullopt;
    // Line breaks become spaces before trimming, so breaks at either end vanish and those inside
    // separate words. The length limit is tested on the cleaned text, not on the input.
    QString text = name;
    for (QChar& c : text)
        if (isLineBreak(c.unicode()))
            c = u' ';
    text = text.trimmed();
    if (!hasAtMostGraphemes(text, BaseTimelineSpan::maximumNameLength))
        return std::nullopt;
    BaseTimeline result = *this;
    // `found` points into this timeline's own list, so it serves only to compute the index in the
    // copy.
    BaseTimelineSpan& span = result.spans.mutate()[found - spans.begin()];
    // A name with nothing left after trimming removes the span's name instead of storing an empty
    // one.
    span.name = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// Names are left out, so renaming a span doesn't count as a media change. Times are compared
// exactly and span by span in order; the same spans in another order differ.
bool BaseTimeline::hasSameMedia(const std::optional<BaseTimeline>& other) const {
    if (!other || other->sourceDuration != sourceDuration || other->spans.size() != spans.size())
        return false;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const BaseTimelineSpan& a = spans[i];
        const BaseTimelineSpan& b = other->spans[i];
        if (a.id != b.id || a.sourceStart != b.sourceStart || a.sourceEnd != b.sourceEnd ||
            a.isBlack != b.isBlack || a.source != b.source)
            return false;
    }
    return true;
}

std::optional<BaseTimelineLocation> BaseTimeline::mapping(double at) const {
    if (!isValid() || !std::isfinite(at) || at < 0 || spans.empty())
        return std::nullopt;
    const double t = at + 0.0; // -0 is 0
    const std::vector<BaseTimelineSlice> laid = slices();
    const double total = layoutDuration(laid);
    if (t > total)
        return std::nullopt;
    // The end of the timeline belongs to the last slice, so a playhead at the very end still has a
    // location. Any other border belongs to the later slice: with display ranges [0, 3) and [3,
    // 5), 3 falls in the second and 5 does too.
    auto it = laid.end() - 1;
    if (t != total) {
        // The first slice that ends after t; it holds t unless t falls before its start.
        it = std::upper_bound(
            laid.begin(), laid.end(), t,
            [](double value, const BaseTimelineSlice& slice) { return value < slice.displayEnd; });
        if (it == laid.end() || !(it->displayStart <= t))
            return std::nullopt;
    }
    // Adding the offset can round slightly past the slice's end, so the result is capped at
    // sourceEnd.
    const double sourceTime = std::min(it->sourceStart + (t - it->displayStart), it->sourceEnd);
    return BaseTimelineLocation{*it, t, sourceTime};
}

// One source time can be shown several times or not at all. With source [0, 5) at display 0 and
// source [3, 6) at display 5, source time 4 appears at 4 and at 4 + 5 - 3 = 6. The end of a slice
// is excluded.
std::vector<BaseTimelineLocation> BaseTimeline::displayTimes(double forSourceTime) const {
    std::vector<BaseTimelineLocation> result;
    if (!isValid() || !std::isfinite(forSourceTime))
        return result;
    for (BaseTimelineSlice& slice : slices()) {
        if (slice.isSourceMaterial() && slice.sourceStart <= forSourceTime &&
            forSourceTime < slice.sourceEnd) {
            // This is computed before the slice is moved into the result, in a separate statement,
            // so it doesn't depend on the order in which the initializer reads its values.
            const double displayTime = forSourceTime + slice.displayStart - slice.sourceStart;
            result.push_back({std::move(slice), displayTime, forSourceTime});
        }
    }
    return result;
}

// The range may reach past either end of the timeline, since clip() cuts it to the layout. An
// empty or reversed range gives an empty list.
std::vector<BaseTimelineSlice> BaseTimeline::intersections(double start, double end) const {
    std::vector<BaseTimelineSlice> result;
    if (!isValid() || !std::isfinite(start) || !std::isfinite(end) || start >= end)
        return result;
    const std::vector<BaseTimelineSlice> laid = slices();
    clip(laid, layoutDuration(laid), start, end, result);
    return result;
}

std::optional<BaseTimelineEdit> BaseTimeline::splitting(double at, double minimumDuration) const {
    if (!isValid() || !std::isfinite(at) || !std::isfinite(minimumDuration) || minimumDuration < 0)
        return std::nullopt;
    const auto location = mapping(at);
    if (!location)
        return std::nullopt;
    const BaseTimelineSlice& cut = location->slice;
    // Both halves must reach the minimum. The strict comparisons matter when the minimum is 0:
    // they refuse a cut on a border, where one half would be empty.
    if (!(minimumDuration <= at - cut.displayStart && minimumDuration <= cut.displayEnd - at &&
          cut.displayStart < at && at < cut.displayEnd && spans.size() < maximumSpanCount))
        return std::nullopt;

    const QUuid secondID = QUuid::createUuid();
    BaseTimeline after = *this;
    std::vector<BaseTimelineSpan>& list = after.spans.mutate();
    // The copy is taken before the first half is shortened, so it still has the old sourceEnd, and
    // it carries the medium and the name along. Source [10, 16) at display [4, 10), cut at 6,
    // becomes [10, 12) and [12, 16).
    BaseTimelineSpan second = list[cut.spanIndex];
    second.id = secondID;
    second.sourceStart = location->sourceTime;
    list[cut.spanIndex].sourceEnd = location->sourceTime;
    list.insert(list.begin() + cut.spanIndex + 1, std::move(second));

    // A split moves no display time, but the second half has a new id, so the maps still have to
    // say which span now holds each range.
    std::vector<Piece> pieces;
    pieces.reserve(spans.size() + 1);
    for (BaseTimelineSlice& slice : slices()) {
        if (slice.spanIndex != cut.spanIndex) {
            const QUuid id = slice.spanID;
            pieces.push_back({std::move(slice), id});
            continue;
        }
        BaseTimelineSlice first = slice;
        first.displayEnd = at;
        first.sourceEnd = location->sourceTime;
        slice.displayStart = at;
        slice.sourceStart = location->sourceTime;
        pieces.push_back({std::move(first), cut.spanID});
        pieces.push_back({std::move(slice), secondID});
    }
    // A cut a hair inside a span far from its medium's start can round onto the span's edge;
    // the validity check refuses the zero-length span that would leave.
    return editOf(*this, std::move(after), mapsOf(pieces));
}

std::optional<BaseTimelineRange> BaseTimeline::leadingRemovalRange(double at) const {
    if (!isValid() || !std::isfinite(at) || !(at > 0) || spans.empty())
        return std::nullopt;
    const double total = duration();
    if (!(total > 0))
        return std::nullopt;
    const double a = std::min(at, total);
    // Stepping to the nearest number below the cut makes a border belong to the slice that ends
    // there. With slices [0, 4) and [4, 9), a cut at 4 gives [0, 4), one at 6 gives [4, 6), and
    // one at 12 is first limited to 9 and gives [4, 9).
    const auto before = mapping(std::nextafter(a, -std::numeric_limits<double>::infinity()));
    if (!before || !(a > before->slice.displayStart))
        return std::nullopt;
    return BaseTimelineRange{before->slice.displayStart, a};
}

// The counterpart looks forward, so a border belongs to the slice that begins there: with [0, 4)
// and [4, 9), 4 gives [4, 9) and 2 gives [2, 4). At or past the end there is nothing to remove.
std::optional<BaseTimelineRange> BaseTimeline::trailingRemovalRange(double at) const {
    if (!isValid() || !std::isfinite(at) || at < 0 || !(at < duration()))
        return std::nullopt;
    const auto location = mapping(at);
    if (!location || !(at < location->slice.displayEnd))
        return std::nullopt;
    // Adding 0.0 turns -0 into 0, as in mapping().
    return BaseTimelineRange{at + 0.0, location->slice.displayEnd};
}

std::optional<BaseTimelineEdit> BaseTimeline::removing(double start, double end) const {
    if (!isValid() || !std::isfinite(start) || !std::isfinite(end))
        return std::nullopt;
    // The range is limited to the timeline first, so a removal that overlaps it only in part works
    // and one wholly outside gives nothing.
    const double a = std::max(start, 0.0);
    const double b = std::min(end, duration());
    if (!(a < b))
        return std::nullopt;

    std::vector<Piece> pieces;
    pieces.reserve(spans.size() + 1);
    for (const BaseTimelineSlice& slice : slices()) {
        const double S = slice.displayStart;
        const double E = slice.displayEnd;
        bool kept = false;
        const auto keep = [&](double from, double to) {
            BaseTimelineSlice part = slice;
            part.displayStart = from;
            part.displayEnd = to;
            part.sourceStart = slice.sourceStart + (from - S);
            part.sourceEnd = slice.sourceStart + (to - S);
            // A slice can survive on both sides of the gap. Removing [3, 5) from a single span [0,
            // 10) leaves [0, 3) with the old id and [5, 10) with a new one, which then plays at
            // [3, 8).
            pieces.push_back({std::move(part), kept ? QUuid::createUuid() : slice.spanID});
            kept = true;
        };
        // The two conditions cover all cases: a slice wholly before or after the range is kept
        // whole by one of them, and a slice inside it meets neither. Removing everything leaves a
        // valid timeline without spans.
        if (S < std::min(a, E))
            keep(S, std::min(a, E));
        if (E > std::max(b, S))
            keep(std::max(b, S), E);
    }
    if (pieces.size() > maximumSpanCount)
        return std::nullopt;
    return editOf(*this, timelineOf(sourceDuration, pieces), mapsOf(pieces));
}

std::optional<BaseTimelineEdit> BaseTimeline::trimming(const QUuid& spanID, double sourceStart,
                                                       double sourceEnd,
                                                       double minimumDuration) const {
    if (!isValid() || !std::isfinite(sourceStart) || !std::isfinite(sourceEnd) ||
        !std::isfinite(minimumDuration) || sourceStart < 0)
        return std::nullopt;
    // The tolerance is a lower bound for the minimum, so a zero or negative argument can't let an
    // empty range through.
    const double shortest = std::max(minimumDuration, mediumTolerance);
    if (!(sourceEnd - sourceStart >= shortest))
        return std::nullopt;
    const auto found = std::find_if(spans.begin(), spans.end(),
                                    [&](const BaseTimelineSpan& s) { return s.id == spanID; });
    if (found == spans.end())
        return std::nullopt;
    // No tolerance here: a trim never reaches past the end of the medium.
    const double limit = found->isBlack  ? maximumDuration
                         : found->source ? found->source->duration
                                         : sourceDuration;
    if (sourceEnd > limit)
        return std::nullopt;

    BaseTimeline after = *this;
    BaseTimelineSpan& span = after.spans.mutate()[found - spans.begin()];
    span.sourceStart = sourceStart;
    span.sourceEnd = sourceEnd;
    if (!after.isValid())
        return std::nullopt;

    const std::vector<BaseTimelineSlice> oldSlices = slices();
    const std::vector<BaseTimelineSlice> newSlices = after.slices();
    std::vector<BaseTimelineTimeMap> maps;
    maps.reserve(oldSlices.size());
    // A trim changes one span and neither the number nor the order of spans, so the old and new
    // slices can be paired by index.
    for (std::size_t i = 0; i < oldSlices.size(); ++i) {
        const BaseTimelineSlice& o = oldSlices[i];
        const BaseTimelineSlice& n = newSlices[i];
        // Only material present before and after gets a map. If source [10, 14) at display 0 is
        // trimmed to [11, 16), the common part [11, 14) maps from display [1, 4) to [0, 3), and
        // all later slices move by 1. If the new range shares nothing with the old, the span has
        // no map.
        const double lo = std::max(o.sourceStart, n.sourceStart);
        const double hi = std::min(o.sourceEnd, n.sourceEnd);
        if (!(lo < hi))
            continue;
        const double oldShift = o.displayStart - o.sourceStart;
        const double newShift = n.displayStart - n.sourceStart;
        maps.push_back(
            {o.spanID, n.spanID, lo + oldShift, hi + oldShift, lo + newShift, hi + newShift});
    }
    return BaseTimelineEdit{*this, std::move(after), std::move(maps)};
}

std::optional<BaseTimelineEdit>
BaseTimeline::replacing(const std::vector<BaseTimelineRange>& ranges) const {
    if (!isValid())
        return std::nullopt;
    const std::vector<BaseTimelineSlice> laid = slices();
    const double total = layoutDuration(laid);
    // All ranges are checked before any is clipped. An end may pass the total by the tolerance,
    // which absorbs rounding in the caller's sums; clip() then cuts it back to the real end.
    for (const BaseTimelineRange& range : ranges) {
        if (!range.isValid() || !(range.end <= total + mediumTolerance))
            return std::nullopt;
    }
    std::vector<BaseTimelineSlice> clipped;
    // Ranges play in the order given and may overlap or repeat, which is how a span can yield
    // several pieces. No ranges at all give an empty timeline. The count is tested inside the loop
    // so that a long list of repeated ranges stops early.
    for (const BaseTimelineRange& range : ranges) {
        clip(laid, total, range.start, range.end, clipped);
        if (clipped.size() > maximumSpanCount)
            return std::nullopt;
    }
    std::vector<Piece> pieces;
    pieces.reserve(clipped.size());
    QSet<QUuid> used;
    appendPieces(std::move(clipped), used, pieces);
    return editOf(*this, timelineOf(sourceDuration, pieces), mapsOf(pieces));
}

std::optional<BaseTimeline> BaseTimeline::extendingWithBlack(double to) const {
    if (!isValid() || !std::isfinite(to) || to < 0 || to > maximumDuration)
        return std::nullopt;
    const double total = duration();
    // A target at or before the current end is a success that returns the timeline as it is; this
    // never shortens it.
    if (to <= total)
        return *this;
    BaseTimeline result = *this;
    // The filler's source range starts at 0 and only its length matters: extending 7.5 to 10
    // appends black [0, 2.5). It is a new span even if the last one is already black.
    result.spans.push_back({QUuid::createUuid(), 0, to - total, true});
    if (!result.isValid())
        return std::nullopt;
    return result;
}

std::optional<BaseTimelineEdit> BaseTimeline::inserting(const BaseTimelineSource& source,
                                                        double sourceStart, double sourceEnd,
                                                        double at) const {
    if (!isValid() || !source.isValid() || !std::isfinite(at) || at < 0)
        return std::nullopt;
    const std::vector<BaseTimelineSlice> laid = slices();
    const double total = layoutDuration(laid);
    // Inserting exactly at the end is allowed and appends. The end of the source range may pass
    // its medium by the same tolerance that spanIsValid() grants.
    if (!(at <= total) || !std::isfinite(sourceStart) || !std::isfinite(sourceEnd) ||
        !(0 <= sourceStart && sourceStart < sourceEnd &&
          sourceEnd <= source.duration + mediumTolerance))
        return std::nullopt;

    std::vector<BaseTimelineSlice> before;
    std::vector<BaseTimelineSlice> after;
    // Clipping on both sides of `at` also splits a span that lies across it; the shared `used` set
    // leaves the old id with the left half.
    clip(laid, total, 0, at, before);
    clip(laid, total, at, total, after);
    std::vector<Piece> pieces;
    pieces.reserve(before.size() + after.size());
    QSet<QUuid> used;
    appendPieces(std::move(before), used, pieces);
    const std::size_t splitAt = pieces.size();
    appendPieces(std::move(after), used, pieces);

    std::vector<BaseTimelineSpan> list;
    list.reserve(pieces.size() + 1);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == splitAt)
            list.push_back({QUuid::createUuid(), sourceStart, sourceEnd, false, source});
        list.push_back(spanOf(pieces[i]));
    }
    // With nothing after the insertion point, or with no spans at all, the loop never reaches
    // splitAt, so the new span is added here.
    if (splitAt == pieces.size())
        list.push_back({QUuid::createUuid(), sourceStart, sourceEnd, false, source});

    const double inserted = sourceEnd - sourceStart;
    std::vector<BaseTimelineTimeMap> maps;
    maps.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        const BaseTimelineSlice& s = piece.slice;
        // clip() ends the left pieces at `at` and starts the right ones there or later, so the
        // start alone tells the sides apart. Inserting 2 at 4 into [0, 6) leaves [0, 4) in place
        // and maps [4, 6) to [6, 8). The inserted span has no old time and so no map.
        const double shift = s.displayStart >= at ? inserted : 0;
        maps.push_back({s.spanID, piece.newID, s.displayStart, s.displayEnd, s.displayStart + shift,
                        s.displayEnd + shift});
    }
    return editOf(*this, {sourceDuration, CowVector<BaseTimelineSpan>(std::move(list))},
                  std::move(maps));
}

std::optional<BaseTimelineEdit> BaseTimeline::replacing(double start, double end,
                                                        const BaseTimelineSource& source,
                                                        double sourceStart) const {
    if (!isValid() || !std::isfinite(start) || start < 0 || !std::isfinite(end) || !(start < end) ||
        !source.isValid() || !std::isfinite(sourceStart) || sourceStart < 0)
        return std::nullopt;
    const std::vector<BaseTimelineSlice> laid = slices();
    const double total = layoutDuration(laid);
    const double length = end - start;
    if (!(end <= total) || !(sourceStart + length <= source.duration + mediumTolerance))
        return std::nullopt;

    // The replaced slices are gathered only for their number and name; their material doesn't
    // enter the new timeline.
    std::vector<BaseTimelineSlice> replaced;
    clip(laid, total, start, end, replaced);
    std::vector<BaseTimelineSlice> before;
    std::vector<BaseTimelineSlice> after;
    clip(laid, total, 0, start, before);
    clip(laid, total, end, total, after);
    std::vector<Piece> pieces;
    pieces.reserve(before.size() + after.size());
    QSet<QUuid> used;
    appendPieces(std::move(before), used, pieces);
    const std::size_t splitAt = pieces.size();
    appendPieces(std::move(after), used, pieces);

    // The new span takes over a name only when the range lay within one span; across several there
    // is no single name to keep. Replacing [3, 5) in a span [0, 8) leaves [0, 3) with the old id
    // and gives [5, 8) a new one.
    const BaseTimelineSpan inserted{QUuid::createUuid(),
                                    sourceStart,
                                    sourceStart + length,
                                    false,
                                    source,
                                    replaced.size() == 1 ? replaced.front().name : std::nullopt};
    std::vector<BaseTimelineSpan> list;
    list.reserve(pieces.size() + 1);
    for (std::size_t i = 0; i < splitAt; ++i)
        list.push_back(spanOf(pieces[i]));
    list.push_back(inserted);
    for (std::size_t i = splitAt; i < pieces.size(); ++i)
        list.push_back(spanOf(pieces[i]));
    // The range keeps its length, so no display time moves: no maps.
    return editOf(*this, {sourceDuration, CowVector<BaseTimelineSpan>(std::move(list))}, {});
}

// Display positions aren't written, because slices() can rebuild them from the spans and a stored
// copy could disagree with them.
void to_json(Json& j, const BaseTimeline& timeline) {
    j = Json{{"sourceDuration", timeline.sourceDuration}, {"spans", timeline.spans}};
}

// Both keys are required. Reading doesn't run isValid(); a timeline that breaks its rules is met
// later by the edits and lookups, which return nothing for it.
void from_json(const Json& j, BaseTimeline& timeline) {
    ObjectReader r(j);
    timeline.sourceDuration = r.required<double>("sourceDuration");
    timeline.spans = r.required<CowVector<BaseTimelineSpan>>("spans");
}

} // namespace morvane
