/*
 * Works out where a panel's crop sits in the source at a given time and turns that into pixel
 * rectangles, ffmpeg sendcmd text and JSON. center() is the hub: trackingOffset(), reframed(),
 * geometry() and cropCommands() take their position from it, so a change there moves both the
 * starting rectangle and the scripted motion. Times are seconds in ascending order, and positions
 * stay normalised until geometry() or cropCommands() multiplies them by the source size. Pixel
 * rounding goes through one even-floor rule, which the generated expressions repeat as text.
 */
#include "reframe/SmartPanel.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "platform/NumberText.h"
#include "platform/TimeBracket.h"
#include "reframe/CropBreakpoints.h"

#include <fmt/format.h>

#include <QSet>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Panel boxes may reach the frame edge by a hair more than a plain SubjectBox check allows.
bool isWithinFrame(const SubjectBox& box) {
    return box.isValid() && box.x + box.width <= 1.000001 && box.y + box.height <= 1.000001;
}

// Ranges must be in time order with distinct ids. They may touch but not overlap: 0–5 followed by
// 5–8 passes, 0–5 followed by 4–8 does not.
bool areValidRanges(const std::vector<ManualReframeRange>& ranges) {
    if (ranges.size() > SmartPanel::maximumRangeCount)
        return false;
    QSet<QUuid> ids;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ManualReframeRange& range = ranges[i];
        if (!range.isValid() || range.start < 0 || range.end > SmartPanel::maximumTime)
            return false;
        if (ids.contains(range.id))
            return false;
        ids.insert(range.id);
        if (i > 0 && ranges[i - 1].end > range.start)
            return false;
    }
    return true;
}

bool areValidRepairs(const std::vector<BaseTimelineRange>& repairs) {
    if (repairs.size() > SmartPanel::maximumRangeCount)
        return false;
    for (std::size_t i = 0; i < repairs.size(); ++i) {
        if (!repairs[i].isValid() || repairs[i].end > SmartPanel::maximumTime)
            return false;
        if (i > 0 && repairs[i - 1].end > repairs[i].start)
            return false;
    }
    return true;
}

// Times must rise strictly. center() divides by the gap between neighbouring samples, so two
// samples at one time would give a zero divisor.
bool areValidSamples(const CowVector<ReframeSample>& samples) {
    if (samples.size() > SmartPanel::maximumSampleCount)
        return false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ReframeSample& sample = samples[i];
        // The finite test has to be there: not a number fails both range comparisons and would
        // otherwise pass.
        if (!std::isfinite(sample.time) || sample.time < 0 || sample.time > SmartPanel::maximumTime)
            return false;
        if (!ReframeSample::Center{sample.centerX, sample.centerY}.isValid())
            return false;
        if (sample.incomingCenter && !sample.incomingCenter->isValid())
            return false;
        if (i > 0 && !(samples[i - 1].time < sample.time))
            return false;
    }
    return true;
}

// Start ≤ t < end, or start < t ≤ end when approached from the left.
bool holds(double start, double end, double t, bool approachingFromLeft) {
    // With stretches 0–5 and 5–8, time 5 belongs to the second, but to the first when approached
    // from the left, so both sides of a cut can be asked for.
    return approachingFromLeft ? (start < t && t <= end) : (start <= t && t < end);
}

ReframeSample::Center centerOf(const ReframeSample& sample) {
    return {sample.centerX, sample.centerY};
}

ReframeSample::Center centerOf(const ManualReframeKey& key) {
    return {key.centerX, key.centerY};
}

ReframeSample::Center centerOf(const SubjectBox& box) {
    return {box.x + box.width * 0.5, box.y + box.height * 0.5};
}

ReframeSample::Center interpolated(const ReframeSample::Center& from,
                                   const ReframeSample::Center& to, double f) {
    return {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
}

// The absolute centre of the keys of one manual range (which has keys).
ReframeSample::Center keyedCenter(const CowVector<ManualReframeKey>& keys, double t,
                                  bool approachingFromLeft) {
    if (t <= keys.front().time)
        return centerOf(keys.front());
    // At exactly the last key, an approach from the left falls through, so that key's jump flag
    // and incoming centre still count.
    if (t > keys.back().time || (t == keys.back().time && !approachingFromLeft))
        return centerOf(keys.back());
    std::size_t i = 0;
    // Finds the first key at or after t. For a finite t the returns above leave it later than the
    // first key, so a previous key exists.
    while (i < keys.size() && !(t <= keys[i].time))
        ++i;
    const ManualReframeKey& previous = keys[i == 0 ? 0 : i - 1];
    const ManualReframeKey& next = keys[i];
    if (t == next.time && !approachingFromLeft)
        return centerOf(next);
    // A jump without an incoming centre holds the previous key's position right up to the jump.
    if ((next.jump && !next.incomingCenter) || previous.time == next.time)
        return centerOf(previous);
    const double f = (t - previous.time) / (next.time - previous.time);
    // The move ends at the incoming centre when there is one. Keys at 2 s (x 0.2) and 4 s (x 0.6,
    // incoming 0.5) give 0.35 at 3 s, 0.5 just before 4 s and 0.6 from 4 s.
    return interpolated(centerOf(previous), next.incomingCenter.value_or(centerOf(next)), f);
}

// 2 × floor(v / 2 + 1e-7): the even integer at or just below v.
double evenFloor(double value) {
    // The small term absorbs floating-point error: 607.9999999 still gives 608, while 607.9 gives
    // 606.
    return 2 * std::floor(value / 2 + 1e-7);
}

// A crop origin for a centre: clamped into [0, limit] (not a number becomes 0), then even.
double cropOrigin(double center, double side, double crop) {
    // For a side of 1920 and a crop of 606, centre 0.5 gives 657, floored to 656; centre 0.95
    // gives 1521, held at the limit of 1314.
    double origin = center * side - crop / 2;
    if (!(origin >= 0))
        origin = 0;
    return evenFloor(std::min(origin, side - crop));
}

// The progress text and the even, clamped linear move of one axis of a panel's crop corner.
std::string axisExpression(double from, double to, double upper, const std::string& progress) {
    // Must keep the same clamp and rounding term as cropOrigin(), or the scripted position would
    // differ from the one geometry() gives. Clamping comes after the interpolation: a move from
    // -100 to 100 rests at 0 for its first half. The brackets around the difference keep a
    // negative number readable in the expression.
    return fmt::format("floor(clip({}+({})*{},0,{})/2+0.0000001)*2", NumberText::fixed6(from),
                       NumberText::fixed6(to - from), progress, NumberText::fixed6(upper));
}

} // namespace

bool SmartPanel::isValid() const {
    if (!hasAtMostGraphemes(title, maximumTitleLength))
        return false;
    if (!isWithinFrame(source))
        return false;
    if (!isWithinFrame(destination) || destination.width < 0.005 || destination.height < 0.005)
        return false;
    if (!std::isfinite(zoom) || zoom < 1 || zoom > 4)
        return false;
    if (subject && !isWithinFrame(*subject))
        return false;
    if (subjectTime && (!std::isfinite(*subjectTime) || *subjectTime < 0))
        return false;
    // An anchor may lie outside the frame, negative values included, because reframed() shifts it
    // by an offset without clamping.
    if (framingAnchor && !(std::isfinite(framingAnchor->x) && std::isfinite(framingAnchor->y) &&
                           std::fabs(framingAnchor->x) <= maximumAnchorMagnitude &&
                           std::fabs(framingAnchor->y) <= maximumAnchorMagnitude))
        return false;
    if (manualRanges && !areValidRanges(*manualRanges))
        return false;
    if (trackingRepairs && !areValidRepairs(*trackingRepairs))
        return false;
    return areValidSamples(samples);
}

// A repair overrides manual ranges and brings back the tracked path. A manual range that holds the
// time but has no keys falls through to that path too.
ReframeSample::Center SmartPanel::center(double at, bool approachingFromLeft) const {
    const bool repaired =
        trackingRepairs &&
        std::any_of(trackingRepairs->begin(), trackingRepairs->end(),
                    [&](const BaseTimelineRange& repair) {
                        return holds(repair.start, repair.end, at, approachingFromLeft);
                    });
    if (!repaired && manualRanges) {
        const auto range = std::find_if(
            manualRanges->begin(), manualRanges->end(), [&](const ManualReframeRange& candidate) {
                return approachingFromLeft ? (candidate.start < at && at <= candidate.end)
                                           : candidate.contains(at);
            });
        if (range != manualRanges->end() && !range->keys.empty())
            return keyedCenter(range->keys, at, approachingFromLeft);
    }

    const ReframeSample::Center base = centerOf(source);
    if (samples.empty())
        return base;
    // The anchor has a value here because samples is not empty; this line must stay below the
    // empty test.
    const ReframeSample::Center anchor = *trackingAnchor();
    const std::size_t last = samples.size() - 1;
    ReframeSample::Center tracked;
    if (at < samples.front().time || (at == samples.front().time && approachingFromLeft)) {
        // Without an incoming centre the anchor stands in, which makes the offset zero, so the
        // crop rests at the centre of `source` until the first sample.
        tracked = samples.front().incomingCenter.value_or(anchor);
    } else if (at >= samples.back().time) {
        tracked = approachingFromLeft && at == samples.back().time ? incomingCenter(last)
                                                                   : centerOf(samples.back());
    } else if (at == samples.front().time) {
        tracked = centerOf(samples.front());
    } else {
        // A finite time here lies strictly between the first and last samples, so there is a
        // sample on either side.
        const std::size_t lo =
            timeBracket(samples, at, [](const ReframeSample& sample) { return sample.time; });
        const std::size_t hi = lo + 1;
        const ReframeSample& a = samples[lo];
        const ReframeSample& b = samples[hi];
        if (at == a.time)
            tracked = approachingFromLeft ? incomingCenter(lo) : centerOf(a);
        else if (!a.confident)
            tracked = centerOf(a);
        else
            tracked = interpolated(centerOf(a), b.incomingCenter.value_or(centerOf(b)),
                                   (at - a.time) / (b.time - a.time));
    }
    // Only the displacement from the anchor is applied. With samples x 0.4 at 10 s and 0.6 at 12
    // s, the path is at 0.5 at 11 s; an anchor of 0.45 and a resting centre of 0.5 give 0.55. The
    // result is not clamped here; the crop origin is.
    return {base.x + tracked.x - anchor.x, base.y + tracked.y - anchor.y};
}

// `framingAnchor` has to come first, since reframed() stores its correction there and leaves
// `subject` unchanged.
std::optional<ReframeSample::Center> SmartPanel::trackingAnchor() const {
    if (framingAnchor)
        return framingAnchor;
    if (subject)
        return centerOf(*subject);
    if (!samples.empty())
        return centerOf(samples.front());
    return std::nullopt;
}

// Built on center(), so manual keys count towards the offset as well as samples.
ReframeSample::Center SmartPanel::trackingOffset(double at, bool approachingFromLeft) const {
    const ReframeSample::Center c = center(at, approachingFromLeft);
    const ReframeSample::Center base = centerOf(source);
    return {c.x - base.x, c.y - base.y};
}

// Shifts the framing by the distance from where it stands at `at` to the new region's centre. Keys
// hold absolute positions and are moved one by one; samples stay untouched and the anchor takes up
// the difference.
SmartPanel SmartPanel::reframed(const SubjectBox& newSource, double at) const {
    const ReframeSample::Center framing = center(at, false);
    const ReframeSample::Center base = centerOf(source);
    const ReframeSample::Center target = centerOf(newSource);
    const double dx = target.x - framing.x;
    const double dy = target.y - framing.y;
    // Not a number becomes 0.
    const auto clamped = [](double v) { return v > 0 ? std::min(v, 1.0) : 0.0; };
    SmartPanel result = *this;
    if (result.manualRanges)
        for (ManualReframeRange& range : *result.manualRanges)
            for (ManualReframeKey& key : range.keys.mutate()) {
                // Clamping can cut the shift short near an edge: 0.95 moved by 0.1 becomes 1.
                key.centerX = clamped(key.centerX + dx);
                key.centerY = clamped(key.centerY + dy);
                if (key.incomingCenter)
                    key.incomingCenter = ReframeSample::Center{clamped(key.incomingCenter->x + dx),
                                                               clamped(key.incomingCenter->y + dy)};
            }
    if (!samples.empty()) {
        const ReframeSample::Center anchor = *trackingAnchor();
        // With resting centre 0.5, anchor 0.4 and framing 0.6, the tracked position is 0.5 and the
        // new anchor also becomes 0.5. The offset at `at` is then zero, so the panel shows the new
        // region's centre.
        result.framingAnchor =
            ReframeSample::Center{anchor.x + framing.x - base.x, anchor.y + framing.y - base.y};
    }
    result.source = newSource;
    return result;
}

// If the previous sample is not confident, center() holds its position up to this one, so that
// held position is the left limit and this sample's own incoming centre is ignored. `index` must
// be below the sample count.
ReframeSample::Center SmartPanel::incomingCenter(std::size_t index) const {
    const ReframeSample& sample = samples[index];
    if (index == 0 || samples[index - 1].confident)
        return sample.incomingCenter.value_or(centerOf(sample));
    return centerOf(samples[index - 1]);
}

SmartPanelGeometry SmartPanel::geometry(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                        std::int64_t outputWidth, double at) const {
    const double sw = static_cast<double>(std::max<std::int64_t>(sourceWidth, 2));
    const double sh = static_cast<double>(std::max<std::int64_t>(sourceHeight, 2));
    const double w = static_cast<double>(outputWidth);
    // Multiplying before the integer division matters: 1080 gives 1920, whereas 16 / 9 taken first
    // would be 1.
    const double oh = outputWidth < 2 ? 2 : static_cast<double>(outputWidth * 16 / 9);

    const double dx = evenFloor(destination.x * w);
    const double dy = evenFloor(destination.y * oh);
    // Size is the floored far edge minus the floored near edge, so neighbouring panels meet. At
    // width 1080, a panel from 0.3335 to 1 starts at 360 and is 720 wide; flooring its width alone
    // would give 718 and leave a gap.
    const double dw = std::max(evenFloor((destination.x + destination.width) * w) - dx, 2.0);
    const double dh = std::max(evenFloor((destination.y + destination.height) * oh) - dy, 2.0);

    double u = std::min(source.width * sw, sw);
    double v = std::min(source.height * sh, sh);
    // Trims the longer side to the destination's shape. A 1920×1080 region for a 1080×960
    // destination becomes 1215×1080, and zoom 2 then makes the crop 606×540.
    if (fit == SmartFitMode::fill) {
        const double aspect = dw / dh;
        if (aspect < u / v)
            u = v * aspect;
        else
            v = u / aspect;
    }
    const double cw = std::max(evenFloor(u / zoom), 2.0);
    const double ch = std::max(evenFloor(v / zoom), 2.0);

    const QRectF destinationRect(dx, dy, dw, dh);
    QRectF imageRect = destinationRect;
    if (fit == SmartFitMode::fit) {
        // Scales the whole crop to fit inside the destination and centres it. A 1920×1080 crop in
        // 1080×960 gets factor 0.5625, an image of 1080×606 and a top margin of 176.
        const double k = std::min(dw / cw, dh / ch);
        const double iw = std::max(evenFloor(cw * k), 2.0);
        const double ih = std::max(evenFloor(ch * k), 2.0);
        imageRect = QRectF(dx + evenFloor((dw - iw) / 2), dy + evenFloor((dh - ih) / 2), iw, ih);
    }
    const ReframeSample::Center c = center(at, false);
    return {QRectF(cropOrigin(c.x, sw, cw), cropOrigin(c.y, sh, ch), cw, ch), destinationRect,
            imageRect};
}

std::string SmartPanel::cropCommands(std::int64_t index, std::int64_t sourceWidth,
                                     std::int64_t sourceHeight, std::int64_t outputWidth,
                                     double start, double end) const {
    const bool hasManualRanges = manualRanges && !manualRanges->empty();
    if (!(start < end) || (samples.empty() && !hasManualRanges))
        return {};
    // The crop size does not depend on time, so one geometry at `start` serves the whole script;
    // only the corner moves.
    const QRectF crop = geometry(sourceWidth, sourceHeight, outputWidth, start).sourceRect;
    const double cw = crop.width();
    const double ch = crop.height();
    const double sw = static_cast<double>(sourceWidth);
    const double sh = static_cast<double>(sourceHeight);
    const std::vector<ManualReframeRange> noRanges;
    const std::vector<BaseTimelineRange> noRepairs;
    const std::vector<double> points = CropBreakpoints::points(
        CropBreakpoints::times(samples.vector(), manualRanges.value_or(noRanges),
                               trackingRepairs.value_or(noRepairs)),
        start, end);
    std::string script;
    // Written as i + 1 < size so that an empty list does not wrap the unsigned count.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double t0 = points[i];
        const double t1 = points[i + 1];
        const ReframeSample::Center c0 = center(t0, false);
        // The end is taken from the left and the next stretch starts from the right, so a cut at
        // t1 stays a jump instead of being smeared over the stretch before it.
        const ReframeSample::Center c1 = center(t1, true);
        const std::string begin = NumberText::fixed6(t0 - start);
        // With `start` 10, a stretch from 12 to 14 prints as 2 to 4, with progress (t-2)/2.
        const std::string progress =
            fmt::format("clip((t-{})/{},0,1)", begin, NumberText::fixed6(t1 - t0));
        if (!script.empty())
            script += '\n';
        // The command is sent once on entering the interval; the expression contains t, so the
        // crop filter keeps moving frame by frame. The quotes keep the commas inside it from being
        // read as command separators.
        script += fmt::format(
            "{}-{} [enter] crop@smart{} x '{}', [enter] crop@smart{} y '{}';", begin,
            NumberText::fixed6(t1 - start), index,
            axisExpression(c0.x * sw - cw / 2, c1.x * sw - cw / 2, sw - cw, progress), index,
            axisExpression(c0.y * sh - ch / 2, c1.y * sh - ch / 2, sh - ch, progress));
    }
    return script;
}

// Optional fields are written only when set, so an absent key reads back as unset.
void to_json(Json& j, const SmartPanel& panel) {
    j = Json{{"id", panel.id},          {"title", panel.title},
             {"source", panel.source},  {"destination", panel.destination},
             {"fit", panel.fit},        {"zoom", panel.zoom},
             {"samples", panel.samples}};
    if (panel.subject)
        j["subject"] = *panel.subject;
    if (panel.subjectTime)
        j["subjectTime"] = *panel.subjectTime;
    if (panel.framingAnchor)
        j["framingAnchor"] = *panel.framingAnchor;
    if (panel.manualRanges)
        j["manualRanges"] = *panel.manualRanges;
    if (panel.trackingRepairs)
        j["trackingRepairs"] = *panel.trackingRepairs;
    if (panel.webcamGroupID)
        j["webcamGroupID"] = *panel.webcamGroupID;
    if (panel.followsWebcamCrop)
        j["followsWebcamCrop"] = *panel.followsWebcamCrop;
}

// Key names must match to_json(). Ranges and order are not checked here; that is isValid()'s job.
void from_json(const Json& j, SmartPanel& panel) {
    const ObjectReader r(j);
    panel.id = r.required<QUuid>("id");
    panel.title = r.required<QString>("title");
    panel.source = r.required<SubjectBox>("source");
    panel.destination = r.required<SubjectBox>("destination");
    panel.fit = r.required<SmartFitMode>("fit");
    panel.zoom = r.required<double>("zoom");
    panel.samples = r.required<CowVector<ReframeSample>>("samples");
    panel.subject = r.optional<SubjectBox>("subject");
    panel.subjectTime = r.optional<double>("subjectTime");
    panel.framingAnchor = r.optional<ReframeSample::Center>("framingAnchor");
    panel.manualRanges = r.optional<std::vector<ManualReframeRange>>("manualRanges");
    panel.trackingRepairs = r.optional<std::vector<BaseTimelineRange>>("trackingRepairs");
    panel.webcamGroupID = r.optional<QUuid>("webcamGroupID");
    panel.followsWebcamCrop = r.optional<bool>("followsWebcamCrop");
}

} // namespace morvane
