// The export stage of VideoBlurRenderer: the filter-graph text and the sendcmd command text.

#include "blur/render/VideoBlurRenderer.h"

#include "platform/FilterGraphText.h"
#include "tools/FFmpegExporter.h"
#include "tools/TrackingFrameTimeline.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::VideoBlurRenderer {
namespace {

QString decimal(double value) {
    return FFmpegExporter::number(value);
}

QString exact(double value) {
    return TrackingFrameTimeline::number(value);
}

QString whole(std::int64_t value) {
    return QString::number(value);
}

// A pixel rectangle as pixelRect gives it, in whole pixels; (−2, −2, 1, 1), off the frame, when
// it is empty.
struct PixelBox {
    std::int64_t x = -2;
    std::int64_t y = -2;
    std::int64_t width = 1;
    std::int64_t height = 1;
};

// usable() goes first, so the rounding gets finite numbers and both sides come out as at least 1
// pixel.
PixelBox pixelBox(const QRectF& rect) {
    if (!usable(rect))
        return {};
    return {std::llround(rect.x()), std::llround(rect.y()), std::llround(rect.width()),
            std::llround(rect.height())};
}

// How far a region's blur reads around a pixel: 3σ, rounded up.
std::int64_t blurReach(const VideoBlurRegion& region, int w, int h) {
    // The last argument is the radius scale, fixed at 1 for the export. A σ of 6.5 gives 19.5 and
    // so a reach of 20 pixels.
    return static_cast<std::int64_t>(std::ceil(3 * region.radius(w, h, 1)));
}

// A region's box within the copy its effect is computed on. A blurred box is cut out of a window
// that reaches ceil(3σ) beyond it on each side, as far as the frame goes: inside the box the blur
// of the window then equals the blur of the whole frame as the preview reads it (3σ around the
// area, the frame's edges repeated), at the cost of the window only. Without a blur the window is
// the box.
struct EffectWindow {
    // 0 stands for a region without a blur; regionBody() and trackedLines() test it to choose
    // between cropping the box directly and cropping it out of a window.
    std::int64_t reach = 0;
    std::int64_t width = 1;
    std::int64_t height = 1;
};

EffectWindow effectWindow(const VideoBlurRegion& region, const PixelBox& box, int w, int h) {
    if (!region.blurEnabled)
        return {0, box.width, box.height};
    // A box 200 wide with σ = 10 has a reach of 30 and a window 260 wide. On a frame only 240 wide
    // the window is the full 240, which keeps the range in windowEdge() from turning negative.
    const std::int64_t reach = blurReach(region, w, h);
    return {reach, std::min<std::int64_t>(box.width + 2 * reach, w),
            std::min<std::int64_t>(box.height + 2 * reach, h)};
}

// The window's left or top edge for a box edge at `boxEdge` on a frame side of `side`.
std::int64_t windowEdge(std::int64_t boxEdge, std::int64_t reach, std::int64_t windowSide,
                        std::int64_t side) {
    // With a reach of 30 and a window of 260 on a side of 1920, a box edge at 10 puts the window
    // at 0 and one at 1720 puts it at 1660 instead of 1690. The window is pushed back into the
    // frame, not shortened, so its size stays the same wherever the box is.
    return std::clamp<std::int64_t>(boxEdge - reach, 0, side - windowSide);
}

bool validSide(int side) {
    return side >= 1 && side <= maximumFrameSide;
}

// Boxes drawn in YCbCr 4:2:0, where each chroma sample covers 2 × 2 pixels. A box is laid into
// the picture through its hull, the box rounded out to even pixels, into which the blurred box
// goes at its exact place at full chroma resolution; the hull is cut out of a window of itself
// and 3σ (rounded up to even) on each side, as far as the frame goes, in which the box is
// blurred. Every crop and overlay on 4:2:0 then falls on even pixels, which they need: overlay
// rounds odd places down and an odd crop shifts the chroma. The hull goes to 4:4:4 by doubling
// each chroma sample and back by averaging each 2 × 2: a sample wholly inside or outside the box
// comes back as it was, one shared with the box mixes the two as its pixels do. A moving box
// keeps one hull size whatever the parity of its place: the box and a pixel, rounded up to even.
struct HullAxis {
    // These are sizes only; the places come from hullEdge() and hullWindowEdge(). On a picture
    // with even sides all three values are even.
    std::int64_t hull = 0;
    std::int64_t window = 0;
    std::int64_t reach = 0;
};

std::int64_t evenDown(std::int64_t value) {
    // In C++ the remainder of a negative odd number is −1, hence the added 2 and the second
    // remainder: 5 becomes 4 and −3 becomes −4, always towards the smaller number.
    return value - (value % 2 + 2) % 2;
}

std::int64_t evenUp(std::int64_t value) {
    // 5 becomes 6, while 6 goes through 7 and stays 6.
    return evenDown(value + 1);
}

// The hull and window sizes along one side for a box at `edge` of `size` pixels.
HullAxis hullAxis(std::int64_t edge, std::int64_t size, std::int64_t side, std::int64_t reach,
                  bool moving) {
    // A fixed box at 11 with 100 pixels spans 11 to 111, so its hull spans 10 to 112 and is 102
    // wide; at 10 the hull would be just 100. A moving box of 100 pixels gets 102 at either place,
    // because its size must hold for odd and even positions alike and `edge` is not used.
    const std::int64_t hull = moving ? std::min(side, evenUp(size + 1))
                                     : std::min(side, evenUp(edge + size)) - evenDown(edge);
    // The reach is made even so that taking it off an even hull edge gives an even window edge. A
    // hull of 102 with a reach of 31 uses 32 and gets a window of 166.
    const std::int64_t even = evenUp(reach);
    return {hull, std::min(side, hull + 2 * even), even};
}

std::int64_t hullEdge(std::int64_t boxEdge, const HullAxis& axis, std::int64_t side) {
    // The upper bound is even as well when the side is. A moving box of 100 pixels at 1820 on a
    // side of 1920 has its hull of 102 moved back to 1818, which still holds the box.
    return std::clamp<std::int64_t>(evenDown(boxEdge), 0, side - axis.hull);
}

std::int64_t hullWindowEdge(std::int64_t hull, const HullAxis& axis, std::int64_t side) {
    // Takes the hull's edge, not the box's, so hullEdge() has to be worked out first.
    return std::clamp<std::int64_t>(hull - axis.reach, 0, side - axis.window);
}

// The regions both texts draw: enabled, with an effect, limited to the range; index i of the
// result is the region's index in the stage.
std::vector<VideoBlurRegion> drawnRegions(std::span<const VideoBlurRegion> regions, double start,
                                          double end, bool leaveOutMedia) {
    std::vector<VideoBlurRegion> drawn;
    for (const VideoBlurRegion& region : regions) {
        if (!region.enabled || !region.hasEffect() || (leaveOutMedia && region.targetMediaID))
            continue;
        // The copy limited to the range is kept, so later code reads start and end times already
        // cut to it. A region with no part in the range gives nothing and takes up no index.
        if (std::optional<VideoBlurRegion> clipped = region.clipped(start, end))
            drawn.push_back(std::move(*clipped));
    }
    return drawn;
}

bool isMasked(const VideoBlurRegion& region) {
    return region.mode == VideoBlurMode::object || region.mode == VideoBlurMode::text;
}

// Whether the drawn regions go in the picture's own YCbCr 4:2:0 (drawsInPicture()).
bool inPicture(const std::vector<VideoBlurRegion>& drawn, int w, int h, double start) {
    // One region that does not qualify sends the whole stage to RGB, since the stage has a single
    // pixel format. An empty list passes on even sides because all_of() is true for no elements;
    // filterGraph() has returned its null filter by then.
    return w % 2 == 0 && h % 2 == 0 &&
           std::all_of(drawn.begin(), drawn.end(), [&](const VideoBlurRegion& region) {
               // The usable() test keeps out a box that pixelBox() would replace with its place
               // off the frame, for which there is no hull around the box inside the picture.
               return region.mode == VideoBlurMode::rectangle && region.manualKeys.empty() &&
                      !region.trackingProjection && !region.inverted && region.blurEnabled &&
                      region.exposure == 0 && region.saturation == 1 &&
                      usable(region.pixelRect(w, h, start, false, true));
           });
}

// The blur of a region in YCbCr 4:2:0: σ on the luma, half of it on the chroma planes at half
// the resolution.
QString pictureBlur(const VideoBlurRegion& region, int w, int h, const QString& enable) {
    // `planes` is a bit mask: 1 selects the luma plane, 6 = 2 + 4 the two chroma planes. A chroma
    // plane has half as many pixels along each side, so σ = 8 on luma and 4 on chroma cover the
    // same distance in the picture.
    const double sigma = region.radius(w, h, 1);
    const QString timeline = QStringLiteral(":enable='") + enable + u'\'';
    return QStringLiteral("gblur=sigma=") + decimal(sigma) + QStringLiteral(":steps=3:planes=1") +
           timeline + QStringLiteral(",gblur=sigma=") + decimal(sigma / 2) +
           QStringLiteral(":steps=3:planes=6") + timeline;
}

// A rectangle moved through the white box of the merge (keyed or re-projected).
bool movesByBox(const VideoBlurRegion& region) {
    // These rectangles may change size as well as place, so boxCommands() sends four values for
    // them, while the commands of a tracked rectangle set only x and y.
    return region.mode == VideoBlurMode::rectangle &&
           (!region.manualKeys.empty() || region.trackingProjection);
}

bool hasSamples(const VideoBlurRegion& region) {
    return region.samples && !region.samples->empty();
}

// "clip((t-A)/L,0,1)": the progress through the span a…c of the range that starts at `start`.
QString progress(double a, double c, double start) {
    // For a = 12, c = 14 and a range that starts at 10 this is clip((t-2)/2,0,1), which is 0.5 at
    // t = 3. It needs c > a, as the length is the divisor.
    return QStringLiteral("clip((t-") + decimal(a - start) + QStringLiteral(")/") + decimal(c - a) +
           QStringLiteral(",0,1)");
}

QString interval(double from, double to) {
    return decimal(from) + u'-' + decimal(to);
}

QString command(const QString& target, const QString& name, const QString& value) {
    // [enter] sends the command once, when the frame times enter the interval. The value is an
    // expression in t that the filter goes on evaluating, so one command covers a whole span. The
    // quotes keep the commas inside the expression from ending the command.
    return QStringLiteral("[enter] ") + target + u' ' + name + QStringLiteral(" '") + value + u'\'';
}

// The four commands that size and place the white box of region `manual` (P "manual" i).
QString boxCommands(const QString& manual, const QString& width, const QString& height,
                    const QString& x, const QString& y) {
    // The instance names after the @ must be spelled as regionBody() writes them, or the commands
    // find no filter. The closing semicolon ends the interval, so nothing may be added to the line
    // afterwards.
    const QString scale = QStringLiteral("scale@") + manual;
    const QString overlay = QStringLiteral("overlay@") + manual;
    return command(scale, QStringLiteral("width"), width) + QStringLiteral(", ") +
           command(scale, QStringLiteral("height"), height) + QStringLiteral(", ") +
           command(overlay, QStringLiteral("x"), x) + QStringLiteral(", ") +
           command(overlay, QStringLiteral("y"), y) + u';';
}

// The command line of one span a…c of a keyed rectangle.
QString manualCommands(const VideoBlurRegion& region, const QString& manual, int w, int h,
                       double start, double a, double c) {
    const SubjectBox from = region.boxAt(a, false);
    const SubjectBox to = region.boxAt(c, true);
    const QString p = progress(a, c, start);
    // Linear interpolation as text: a value going from 0.2 to 0.5 reads as 0.2 + 0.3 · p and gives
    // 0.35 halfway. The outer brackets let the callers multiply the result by the frame side.
    const auto value = [&](double q0, double q1) {
        return u'(' + decimal(q0) + QStringLiteral("+(") + decimal(q1 - q0) + QStringLiteral(")*") +
               p + u')';
    };
    const QString qx = value(from.x, to.x);
    const QString qy = value(from.y, to.y);
    const QString qw = value(from.width, to.width);
    const QString qh = value(from.height, to.height);
    const QString sw = QString::number(w);
    const QString sh = QString::number(h);
    QString x, y, width, height;
    // On a tracked region the size is worked out without the place, so sliding alone does not make
    // it flicker by a pixel. The extra pixel makes up for rounding the place down: a box at 50.3
    // that is 100.4 wide gets width 102 and x = 50, and so reaches 152, past its true end at
    // 150.7.
    if (hasSamples(region)) {
        width = QStringLiteral("min(") + sw + QStringLiteral(",ceil(") + qw + u'*' + sw +
                QStringLiteral(")+1)");
        height = QStringLiteral("min(") + sh + QStringLiteral(",ceil(") + qh + u'*' + sh +
                 QStringLiteral(")+1)");
        // The upper bound contains the width's expression, so the width has to be built before the
        // place; the other branch needs the opposite order.
        x = QStringLiteral("floor(clip(") + qx + u'*' + sw + QStringLiteral(",0,") + sw +
            QStringLiteral("-(") + width + QStringLiteral(")))");
        y = QStringLiteral("floor(clip(") + qy + u'*' + sh + QStringLiteral(",0,") + sh +
            QStringLiteral("-(") + height + QStringLiteral(")))");
    } else {
        // Without samples the edges are rounded outwards, the near one down and the far one up:
        // the same box at 50.3 gets x = 50, a far edge of 151 and width 101.
        x = QStringLiteral("max(0,floor(") + qx + u'*' + sw + QStringLiteral("))");
        y = QStringLiteral("max(0,floor(") + qy + u'*' + sh + QStringLiteral("))");
        // The lower bound of 1 matters because scale takes a width of 0 as the width of its input,
        // which would turn a vanishing box into a full-size one.
        width = QStringLiteral("max(1,min(") + sw + QStringLiteral(",ceil((") + qx + u'+' + qw +
                QStringLiteral(")*") + sw + QStringLiteral("))-(") + x + QStringLiteral("))");
        height = QStringLiteral("max(1,min(") + sh + QStringLiteral(",ceil((") + qy + u'+' + qh +
                 QStringLiteral(")*") + sh + QStringLiteral("))-(") + y + QStringLiteral("))");
    }
    return interval(a - start, c - start) + u' ' + boxCommands(manual, width, height, x, y);
}

// The span boundaries of a moving rectangle: a₀, the given times strictly inside, b.
std::vector<double> spanTimes(double a, double b, const std::vector<double>& inner) {
    // The inner times are taken in the order given and not sorted, so they must ascend. From 2 to
    // 6 with 1, 2, 4, 6, 7 the result is 2, 4, 6; the strict comparison keeps the two ends from
    // appearing twice, which would make a span of zero length.
    std::vector<double> times{a};
    for (const double t : inner)
        if (a < t && t < b)
            times.push_back(t);
    times.push_back(b);
    return times;
}

// The lines of a re-projected rectangle: one per exact source frame at which it is active. None
// (the empty text) without frame times or where the projection has no place for it.
QString projectedLines(const VideoBlurRegion& region, const QString& manual, int w, int h,
                       double start, double end,
                       const std::optional<std::vector<TrackingFrameStamp>>& frameTimes) {
    if (!frameTimes)
        return {};
    std::vector<TrackingFrameStamp> used;
    for (const TrackingFrameStamp& stamp : *frameTimes)
        if (region.isActive(stamp.time)) {
            if (!region.hasProjectedGeometry(stamp.time))
                return {};
            used.push_back(stamp);
        }
    const QString overlay = QStringLiteral("overlay@") + manual;
    // No source frame falls inside the region: a single line over the whole range moves the white
    // box to −2, −2 and leaves its size alone.
    if (used.empty())
        return QStringLiteral("0-") + exact(end - start) + u' ' +
               command(overlay, QStringLiteral("x"), QStringLiteral("-2")) + QStringLiteral(", ") +
               command(overlay, QStringLiteral("y"), QStringLiteral("-2")) + u';';
    QStringList lines;
    // The last frame has no successor to end its line, so it lasts until the region or the range
    // ends, whichever comes first.
    const double last = std::min(region.end, end) - start;
    for (std::size_t k = 0; k < used.size(); ++k) {
        // The numbers are fixed for each frame, not expressions in t. A rectangle that is not
        // usable turns into one white pixel at −2, −2, outside the picture, so the mask is empty
        // for that frame.
        const PixelBox box = pixelBox(region.pixelRect(w, h, used[k].time, false, true));
        // Each line lasts until the next active frame takes over: command times 0, 0.04 and 0.08
        // with an end at 0.1 give 0-0.04, 0.04-0.08 and 0.08-0.1.
        const double to = k + 1 < used.size() ? used[k + 1].commandTime : last;
        lines << exact(used[k].commandTime) + u'-' + exact(to) + u' ' +
                     boxCommands(manual, whole(box.width), whole(box.height), whole(box.x),
                                 whole(box.y));
    }
    return lines.join(u'\n');
}

// The lines of a tracked rectangle: the crop window keeps its size and slides from centre to
// centre across each span between samples, clamped inside the frame.
QString trackedLines(const VideoBlurRegion& region, const QString& prefix, const QString& index,
                     int w, int h, double start, double end, bool picture) {
    const QString name = prefix + index;
    const double a0 = std::max(region.start, start);
    const double b = std::min(region.end, end);
    std::vector<double> sampleTimes;
    for (const ReframeSample& sample : *region.samples)
        sampleTimes.push_back(sample.time);
    // Cutting at the sample times lets every span be described by one straight movement between
    // two centres.
    const std::vector<double> times = spanTimes(a0, b, sampleTimes);
    const PixelBox window = pixelBox(region.pixelRect(w, h, a0, false, true));
    const EffectWindow effect = effectWindow(region, window, w, h);
    const std::int64_t reach = blurReach(region, w, h);
    // The sizes come from the same function with the same moving rule as in regionBody(). They
    // must agree, because the commands below change places only and their limits are worked out
    // from these sizes.
    const HullAxis across = hullAxis(window.x, window.width, w, reach, true);
    const HullAxis down = hullAxis(window.y, window.height, h, reach, true);
    const double W = w;
    const double H = h;
    const double bw = region.box.width;
    const double bh = region.box.height;
    QStringList lines;
    for (std::size_t k = 0; k + 1 < times.size(); ++k) {
        const double a = times[k];
        const double c = times[k + 1];
        const QString p = progress(a, c, start);
        const ReframeSample::Center u = region.trackingCenter(a, false);
        const ReframeSample::Center v = region.trackingCenter(c, true);
        // The centre less half the box's width, plus the way travelled, all in pixels. On a width
        // of 1920 with a box of 0.1 and a centre going from 0.5 to 0.6, this starts at 864 and
        // travels 192, so it is at 960 halfway. The clip holds the whole crop window inside the
        // frame.
        const QString x = QStringLiteral("floor(clip(") + decimal(u.x * W - bw * W * 0.5) +
                          QStringLiteral("+(") + decimal((v.x - u.x) * W) + QStringLiteral(")*") +
                          p + QStringLiteral(",0,") + decimal(W - double(window.width)) +
                          QStringLiteral("))");
        const QString y = QStringLiteral("floor(clip(") + decimal(u.y * H - bh * H * 0.5) +
                          QStringLiteral("+(") + decimal((v.y - u.y) * H) + QStringLiteral(")*") +
                          p + QStringLiteral(",0,") + decimal(H - double(window.height)) +
                          QStringLiteral("))");
        const QString crop = QStringLiteral("crop@") + name;
        const QString overlay = QStringLiteral("overlay@") + name;
        QString line = interval(a - start, c - start) + u' ';
        if (picture) {
            // The hull and its window follow the box on even pixels.
            const auto edges = [&](const QString& box, const HullAxis& axis, double side) {
                // hullEdge() written as an expression: 2*floor(x/2) is evenDown(), so a box at 11
                // has its hull at 10.
                const QString hull = QStringLiteral("clip(2*floor((") + box +
                                     QStringLiteral(")/2),0,") + decimal(side - double(axis.hull)) +
                                     u')';
                // hullWindowEdge() as an expression; it contains the hull's full expression
                // because each command value has to stand by itself.
                const QString window = QStringLiteral("clip(") + hull + u'-' +
                                       decimal(double(axis.reach)) + QStringLiteral(",0,") +
                                       decimal(side - double(axis.window)) + u')';
                return std::pair(hull, window);
            };
            const auto [hx, wx] = edges(x, across, W);
            const auto [hy, wy] = edges(y, down, H);
            const auto place = [&](const QString& target, const QString& px, const QString& py) {
                return command(target, QStringLiteral("x"), px) + QStringLiteral(", ") +
                       command(target, QStringLiteral("y"), py);
            };
            const QString hullName = prefix + QStringLiteral("hull") + index;
            // Each nested crop counts from the corner of the image it cuts from, hence the
            // differences. For a box at 501 with a reach of 32 the hull is at 500 and the window
            // at 468; the hull is then cut at 32 within the window and the box at 1 within the
            // hull. The same 1 places the box on the sharp hull, and 500 places the finished hull
            // on the picture.
            lines << line +
                         place(QStringLiteral("crop@") + prefix + QStringLiteral("window") + index,
                               wx, wy) +
                         QStringLiteral(", ") +
                         place(QStringLiteral("crop@") + prefix + QStringLiteral("blurhull") +
                                   index,
                               hx + u'-' + wx, hy + u'-' + wy) +
                         QStringLiteral(", ") + place(crop, x + u'-' + hx, y + u'-' + hy) +
                         QStringLiteral(", ") + place(QStringLiteral("crop@") + hullName, hx, hy) +
                         QStringLiteral(", ") + place(overlay, x + u'-' + hx, y + u'-' + hy) +
                         QStringLiteral(", ") +
                         place(QStringLiteral("overlay@") + hullName, hx, hy) + u';';
            continue;
        }
        if (effect.reach > 0) {
            // The window follows the box, held inside the frame; the box is cut out of it.
            const QString reach = decimal(double(effect.reach));
            // The same rule as windowEdge(), written as an expression in t.
            const QString wx = QStringLiteral("clip(") + x + u'-' + reach + QStringLiteral(",0,") +
                               decimal(W - double(effect.width)) + u')';
            const QString wy = QStringLiteral("clip(") + y + u'-' + reach + QStringLiteral(",0,") +
                               decimal(H - double(effect.height)) + u')';
            const QString windowCrop =
                QStringLiteral("crop@") + prefix + QStringLiteral("window") + index;
            // The box crop works on the window's output, so its place is the distance from the
            // window's edge: normally the reach, and less where the frame's left or top edge stops
            // the window.
            line += command(windowCrop, QStringLiteral("x"), wx) + QStringLiteral(", ") +
                    command(windowCrop, QStringLiteral("y"), wy) + QStringLiteral(", ") +
                    command(crop, QStringLiteral("x"), x + u'-' + wx) + QStringLiteral(", ") +
                    command(crop, QStringLiteral("y"), y + u'-' + wy);
        } else {
            line += command(crop, QStringLiteral("x"), x) + QStringLiteral(", ") +
                    command(crop, QStringLiteral("y"), y);
        }
        // The patch is laid on the full picture, so the overlay takes the box's place in the
        // frame, whether or not there was a window.
        lines << line + QStringLiteral(", ") + command(overlay, QStringLiteral("x"), x) +
                     QStringLiteral(", ") + command(overlay, QStringLiteral("y"), y) + u';';
    }
    return lines.join(u'\n');
}

// The lines of region i; none when it does not move.
std::optional<QString> regionLines(const VideoBlurRegion& region, const QString& prefix,
                                   std::size_t i, int w, int h, double start, double end,
                                   const std::optional<std::vector<TrackingFrameStamp>>& frames,
                                   bool picture) {
    // No value and an empty text differ: cropCommands() adds nothing for the first but an empty
    // line for the second.
    if (region.mode != VideoBlurMode::rectangle)
        return std::nullopt;
    const QString index = QString::number(i);
    const QString manual = prefix + QStringLiteral("manual") + index;
    // The order of the tests sets the precedence: a projection goes before manual keys, and those
    // before tracking samples. manualCommands() still looks at the samples to choose its rounding.
    if (region.trackingProjection)
        return projectedLines(region, manual, w, h, start, end, frames);
    const double a0 = std::max(region.start, start);
    const double b = std::min(region.end, end);
    if (!region.manualKeys.empty()) {
        // The spans break at every geometry time inside the region, so each line interpolates
        // between two neighbouring boxes.
        const std::vector<double> times = spanTimes(a0, b, region.geometryTimes());
        QStringList lines;
        for (std::size_t k = 0; k + 1 < times.size(); ++k)
            lines << manualCommands(region, manual, w, h, start, times[k], times[k + 1]);
        return lines.join(u'\n');
    }
    if (!hasSamples(region))
        return std::nullopt;
    return trackedLines(region, prefix, index, w, h, start, end, picture);
}

// Region i's part of the graph between SRC and DST, or none when it cannot be drawn.
std::optional<QString> regionBody(const VideoBlurRegion& region, const QString& prefix,
                                  std::size_t i, int w, int h, double start, const QString& source,
                                  const QString& destination, bool hasCommands,
                                  const std::map<QUuid, QString>& maskLabels, bool picture) {
    const QString n = QString::number(i);
    const auto label = [&](const char* name) {
        return u'[' + prefix + QLatin1String(name) + n + u']';
    };
    // Region times are on the regions' axis, while the graph's clock starts at 0 with the range,
    // so the start is taken off.
    const QString s = decimal(region.start - start);
    const QString e = decimal(region.end - start);
    // The product acts as a logical AND. The span includes its start and leaves out its end, so of
    // two regions that meet at one time only the later one is on at that instant.
    const QString enable = QStringLiteral("gte(t,") + s + QStringLiteral(")*lt(t,") + e + u')';
    const QString src = u'[' + source + u']';
    const QString dst = u'[' + destination + u']';
    const QString merge = QStringLiteral("maskedmerge=enable='") + enable + u'\'' + dst;

    if (isMasked(region)) {
        const auto mask = maskLabels.find(region.id);
        // A masked region without full coverage or a proper label makes the result empty, and
        // filterGraph() then gives up the whole text.
        if (!region.hasMaskCoverage(region.start, region.end) || mask == maskLabels.end() ||
            !FilterGraphText::isValidLabel(mask->second))
            return std::nullopt;
        // The mask frames are laid over a black copy of the picture, so that the merge follows
        // the picture's frame times: fed straight in, a mask that changes between two frames
        // would make the merge put out an extra frame there.
        const QString negate = region.inverted ? QStringLiteral(",negate") : QString();
        // The picture is split three ways: one copy stays as it is, one is effected over the full
        // frame, and one is turned black to carry the mask. For an inverted region, negate swaps
        // inside and outside after the mask has been laid down, so that the black around it turns
        // white as well.
        const QString text =
            src + QStringLiteral("split=3") + label("keep") + label("copy") + label("maskclock") +
            u';' + label("copy") + effectFilters(region, w, h) + label("patch") + u';' +
            label("maskclock") + QStringLiteral("lutrgb=r=0:g=0:b=0") + label("maskblack") + u';' +
            u'[' + mask->second + QStringLiteral("]format=gbrp") + label("maskpng") + u';' +
            label("maskblack") + label("maskpng") +
            QStringLiteral("overlay=x=0:y=0:format=gbrp:shortest=1") + negate + label("mask") +
            u';';
        // maskedmerge takes the base, the effected picture and the mask in this order; white shows
        // the effected one. While its timeline switch is off it passes the base through.
        return text + label("keep") + label("patch") + label("mask") + merge;
    }

    // The box as it is at the start of the range. For a moving region it is only the first
    // setting, which the commands then replace.
    const PixelBox box = pixelBox(region.pixelRect(w, h, start, false, true));
    const QString X = whole(box.x);
    const QString Y = whole(box.y);
    const QString W = whole(box.width);
    const QString H = whole(box.height);
    if (picture) {
        const std::int64_t reach = blurReach(region, w, h);
        const bool moving = hasSamples(region);
        const HullAxis across = hullAxis(box.x, box.width, w, reach, moving);
        const HullAxis down = hullAxis(box.y, box.height, h, reach, moving);
        // The hull first, then the window around it. A fixed box at 11 of 100 pixels with a reach
        // of 31 has its hull at 10 with 102 pixels and its window at 0 with 166: 10 − 32 is
        // stopped at the frame's edge. The hull is then cut at 10 within the window and the box at
        // 1 within the hull.
        const std::int64_t hx = hullEdge(box.x, across, w);
        const std::int64_t hy = hullEdge(box.y, down, h);
        const std::int64_t wx = hullWindowEdge(hx, across, w);
        const std::int64_t wy = hullWindowEdge(hy, down, h);
        const auto crop = [&](const char* name, std::int64_t cw, std::int64_t ch, std::int64_t cx,
                              std::int64_t cy) {
            // exact=1 stops crop from rounding sizes and places to the chroma grid. The name after
            // the @ is what the commands address.
            return QStringLiteral("crop@") + prefix + QLatin1String(name) + n + u'=' + whole(cw) +
                   u':' + whole(ch) + u':' + whole(cx) + u':' + whole(cy) +
                   QStringLiteral(":exact=1");
        };
        const QString inHull =
            QStringLiteral("x=") + whole(box.x - hx) + QStringLiteral(":y=") + whole(box.y - hy);
        // Of the three copies, one remains the picture, one is blurred in its window and cut down
        // to the box, and one supplies the sharp hull. The blurred box goes onto the sharp hull at
        // 4:4:4, and the result is reduced to 4:2:0 and laid on the picture. Both overlays need
        // eval=frame because the commands give them expressions in t.
        return src + QStringLiteral("split=3") + label("keep") + label("copy") + label("hullsrc") +
               u';' + label("copy") + crop("window", across.window, down.window, wx, wy) + u',' +
               pictureBlur(region, w, h, enable) + u',' +
               crop("blurhull", across.hull, down.hull, hx - wx, hy - wy) +
               QStringLiteral(",scale=flags=neighbor,format=yuv444p,") +
               crop("", box.width, box.height, box.x - hx, box.y - hy) + label("patch") + u';' +
               label("hullsrc") + crop("hull", across.hull, down.hull, hx, hy) +
               QStringLiteral(",scale=flags=neighbor,format=yuv444p") + label("hull") + u';' +
               label("hull") + label("patch") + QStringLiteral("overlay@") + prefix + n + u'=' +
               inHull +
               QStringLiteral(":format=yuv444:eval=frame,scale=flags=area,format=yuv420p") +
               label("hullpatch") + u';' + label("keep") + label("hullpatch") +
               QStringLiteral("overlay@") + prefix + QStringLiteral("hull") + n +
               QStringLiteral("=x=") + whole(hx) + QStringLiteral(":y=") + whole(hy) +
               QStringLiteral(":format=yuv420:eval=frame:eof_action=pass:repeatlast=0:enable='") +
               enable + u'\'' + dst;
    }
    if (movesByBox(region)) {
        // A projected rectangle gets its places from the commands alone, so it cannot be drawn
        // without them. A keyed one without commands is still drawn, at its box from the start of
        // the range.
        if (region.trackingProjection && !hasCommands)
            return std::nullopt;
        const QString manual = prefix + QStringLiteral("manual") + n;
        // Four copies: the untouched picture, the effected one, a black one and a white one. The
        // white copy is scaled to the box and laid on the black one, which gives a mask whose box
        // can change both size and place by command. The effect covers the full frame, and the
        // timeline switch sits on the merge alone.
        return src + QStringLiteral("split=4") + label("keep") + label("copy") + label("blacksrc") +
               label("whitesrc") + u';' + label("copy") + effectFilters(region, w, h) +
               label("patch") + u';' + label("blacksrc") + QStringLiteral("lutrgb=r=0:g=0:b=0") +
               label("black") + u';' + label("whitesrc") +
               QStringLiteral("lutrgb=r=255:g=255:b=255,scale@") + manual + QStringLiteral("=w=") +
               W + QStringLiteral(":h=") + H + QStringLiteral(":eval=frame:flags=neighbor") +
               label("white") + u';' + label("black") + label("white") +
               QStringLiteral("overlay@") + manual + QStringLiteral("=x=") + X +
               QStringLiteral(":y=") + Y +
               QStringLiteral(":format=gbrp:eval=frame:eof_action=pass:repeatlast=0") +
               (region.inverted ? QStringLiteral(",negate") : QString()) + label("manualmask") +
               u';' + label("keep") + label("patch") + label("manualmask") + merge;
    }

    const auto cropText = [](const QString& name, std::int64_t cw, std::int64_t ch, std::int64_t cx,
                             std::int64_t cy) {
        return QStringLiteral("crop@") + name + u'=' + whole(cw) + u':' + whole(ch) + u':' +
               whole(cx) + u':' + whole(cy) + QStringLiteral(":exact=1");
    };
    const QString crop = cropText(prefix + n, box.width, box.height, box.x, box.y);
    // Outside the region's time the overlay is off and passes its first input through, so the
    // label placed before this text decides what is seen then.
    const QString overlayTail = QStringLiteral("overlay@") + prefix + n + QStringLiteral("=x=") +
                                X + QStringLiteral(":y=") + Y +
                                QStringLiteral(":format=gbrp:eval=frame:eof_action=pass:"
                                               "repeatlast=0:enable='") +
                                enable + u'\'' + dst;
    const QString split = src + QStringLiteral("split=2") + label("keep") + label("copy") + u';';
    if (!region.inverted) {
        // Only a region that is not inverted can use the window; an inverted one needs the effect
        // over the whole frame.
        const EffectWindow effect = effectWindow(region, box, w, h);
        QString effected = effectFilters(region, w, h, enable);
        if (effect.reach > 0) {
            const std::int64_t wx = windowEdge(box.x, effect.reach, effect.width, w);
            const std::int64_t wy = windowEdge(box.y, effect.reach, effect.height, h);
            // The order matters: cut the window, blur it, then cut out the box. Near the window's
            // own borders the blur has no real neighbours to read, and the second crop throws that
            // rim away.
            effected = cropText(prefix + QStringLiteral("window") + n, effect.width, effect.height,
                                wx, wy) +
                       u',' + effected + u',' +
                       cropText(prefix + n, box.width, box.height, box.x - wx, box.y - wy);
        } else {
            // Without a blur the filters change each pixel by itself, so cutting the box out first
            // gives the same pixels for less work.
            effected = crop + u',' + effected;
        }
        return split + label("copy") + effected + label("patch") + u';' + label("keep") +
               label("patch") + overlayTail;
    }
    // Here the roles are swapped: the box is cut from the untouched copy and laid over the
    // effected frame. Outside the region's time the overlay passes that frame through, and since
    // its filters are switched off by the same expression it is then the plain picture.
    return split + label("keep") + crop + label("patch") + u';' + label("copy") +
           effectFilters(region, w, h, enable) + label("inverse") + u';' + label("inverse") +
           label("patch") + overlayTail;
}

} // namespace

QString effectFilters(const VideoBlurRegion& region, int width, int height,
                      const std::optional<QString>& enable) {
    // Blur, exposure, saturation: the order in which drawRegion() and corrected() work, which has
    // to stay the same for the export to match the preview.
    QStringList filters;
    if (region.blurEnabled)
        filters << QStringLiteral("gblur=sigma=") + decimal(region.radius(width, height, 1)) +
                       QStringLiteral(":steps=3");
    if (region.exposure != 0) {
        // The curves of exposureTable() as an expression on the 8-bit level `val`: 10.31475 is
        // 0.04045 · 255 and 3294.6 is 12.92 · 255. st(0,…) stores the brightened and clipped
        // linear value, and ld(0) reads it back for the encoding, so it is worked out once. An
        // exposure of −1 multiplies by 0.5.
        const QString x =
            QStringLiteral("st(0,clip(if(lte(val,10.31475),val/3294.6,pow((val/255+0.055)/1.055,"
                           "2.4))*") +
            decimal(std::exp2(region.exposure)) +
            QStringLiteral(",0,1));255*if(lte(ld(0),0.0031308),12.92*ld(0),1.055*pow(ld(0),"
                           "0.4166666666666667)-0.055)");
        // The quotes keep the commas of the expression from being read as the end of the filter.
        filters << QStringLiteral("lutrgb=r='") + x + QStringLiteral("':g='") + x +
                       QStringLiteral("':b='") + x + u'\'';
    }
    if (region.saturation != 1) {
        const double s = region.saturation;
        const double k = 1 - s;
        // The numbers of saturationMatrix() row by row; the first letter names the output channel
        // and the second the input, so rg is the green share of the new red.
        filters << QStringLiteral("colorchannelmixer=rr=") + decimal(s + 0.2126 * k) +
                       QStringLiteral(":rg=") + decimal(0.7152 * k) + QStringLiteral(":rb=") +
                       decimal(0.0722 * k) + QStringLiteral(":gr=") + decimal(0.2126 * k) +
                       QStringLiteral(":gg=") + decimal(s + 0.7152 * k) + QStringLiteral(":gb=") +
                       decimal(0.0722 * k) + QStringLiteral(":br=") + decimal(0.2126 * k) +
                       QStringLiteral(":bg=") + decimal(0.7152 * k) + QStringLiteral(":bb=") +
                       decimal(s + 0.0722 * k);
    }
    // A filter that passes everything through lets the callers place the text between two labels
    // without testing for an empty one.
    if (filters.isEmpty())
        return QStringLiteral("null");
    // The timeline option acts on one filter, so each gets its own. Every filter built above
    // already has an option, which is why this one can start with a colon.
    if (enable)
        for (QString& filter : filters)
            filter += QStringLiteral(":enable='") + *enable + u'\'';
    return filters.join(u',');
}

bool drawsInPicture(std::span<const VideoBlurRegion> regions, int width, int height, double start,
                    double end) {
    // Filters the list as filterGraph() does, so for the same regions, size and range it gives the
    // choice the graph makes. An invalid list or side gives false before any region is looked at.
    return VideoBlurRegion::valid(regions) && validSide(width) && validSide(height) &&
           inPicture(drawnRegions(regions, start, end, true), width, height, start);
}

QString filterGraph(const QString& input, const QString& output,
                    std::span<const VideoBlurRegion> regions, int width, int height, double start,
                    double end, const std::optional<QString>& commandPath,
                    const std::map<QUuid, QString>& maskLabels) {
    if (!FilterGraphText::isValidLabel(input) || !FilterGraphText::isValidLabel(output) ||
        input == output || !VideoBlurRegion::valid(regions) || !std::isfinite(start) ||
        !std::isfinite(end) || !(start < end) || !validSide(width) || !validSide(height))
        return {};
    const std::vector<VideoBlurRegion> drawn = drawnRegions(regions, start, end, true);
    // Even with nothing to draw the two labels must be joined, or the rest of the caller's graph
    // would lose its input.
    if (drawn.empty())
        return u'[' + input + QStringLiteral("]null[") + output + u']';
    const QString prefix = QStringLiteral("blur_") + output + u'_';
    const bool picture = inPicture(drawn, width, height, start);
    // Resets the clock to 0 at the first frame, which all times in the stage count on. sendcmd
    // comes after it and so compares its intervals with the new times.
    QString text = u'[' + input + QStringLiteral("]setpts=PTS-STARTPTS");
    if (commandPath)
        text += QStringLiteral(",sendcmd=f=") + FilterGraphText::optionValue(*commandPath);
    text += (picture ? QStringLiteral(",format=yuv420p[") : QStringLiteral(",format=gbrp[")) +
            prefix + QStringLiteral("base0];");
    // The regions form a chain: with two of them the first goes from base0 to base1 and the second
    // from base1 to the output label, so the later one works on the result of the earlier.
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const VideoBlurRegion& region = drawn[i];
        const QString n = QString::number(i);
        const QString next = i + 1 == drawn.size()
                                 ? output
                                 : prefix + QStringLiteral("base") + QString::number(i + 1);
        QString source = prefix + QStringLiteral("base") + n;
        QString destination = next;
        // A fading region keeps a copy of its input. The body then draws at full strength into an
        // inner label, and the blend below mixes the two into the label that follows.
        if (region.fadesIn) {
            text += u'[' + source + QStringLiteral("]split=2[") + prefix +
                    QStringLiteral("fadeOriginal") + n + QStringLiteral("][") + prefix +
                    QStringLiteral("effectInput") + n + QStringLiteral("];");
            source = prefix + QStringLiteral("effectInput") + n;
            destination = prefix + QStringLiteral("complete") + n;
        }
        const std::optional<QString> body =
            regionBody(region, prefix, i, width, height, start, source, destination,
                       commandPath.has_value(), maskLabels, picture);
        // One region that cannot be built empties the whole text, instead of giving a graph that
        // leaves the region out.
        if (!body)
            return {};
        text += *body;
        if (region.fadesIn) {
            // The progress f runs from 0 to 1 over 0.3 s, and the weight is f²(3 − 2f), a curve
            // that starts and ends gently: 0.075 s into the fade f is 0.25 and the weight 0.15625.
            // blend calls the time T inside its expression, while the timeline switch uses t.
            const QString f = QStringLiteral("clip((T-(") +
                              exact(region.resolvedFadeStart() - start) +
                              QStringLiteral("))/0.3,0,1)");
            const QString weight =
                u'(' + f + u'*' + f + QStringLiteral("*(3-2*") + f + QStringLiteral("))");
            // Both inputs are given the same time base before they are paired. A is the kept
            // original and B the drawn region, so a weight of 1 after the fade leaves B alone.
            // Outside the region's time the blend is off and passes A through.
            text += QStringLiteral(";[") + prefix + QStringLiteral("fadeOriginal") + n +
                    QStringLiteral("]settb=AVTB[") + prefix + QStringLiteral("fadeClock") + n +
                    QStringLiteral("];[") + prefix + QStringLiteral("complete") + n +
                    QStringLiteral("]settb=AVTB[") + prefix + QStringLiteral("effectClock") + n +
                    QStringLiteral("];[") + prefix + QStringLiteral("fadeClock") + n +
                    QStringLiteral("][") + prefix + QStringLiteral("effectClock") + n +
                    QStringLiteral("]blend=all_expr='A*(1-") + weight + QStringLiteral(")+B*") +
                    weight + QStringLiteral("':enable='gte(t,") + decimal(region.start - start) +
                    QStringLiteral(")*lt(t,") + decimal(region.end - start) +
                    QStringLiteral(")'[") + next + u']';
        }
        if (i + 1 < drawn.size())
            text += u';';
    }
    return text;
}

QString cropCommands(std::span<const VideoBlurRegion> regions, int width, int height, double start,
                     double end, const QString& output,
                     const std::optional<std::vector<TrackingFrameStamp>>& frameTimes) {
    if (!VideoBlurRegion::valid(regions) || !FilterGraphText::isValidLabel(output) ||
        !(start < end) || width < 1 || height < 1)
        return {};
    const QString prefix = QStringLiteral("blur_") + output + u'_';
    const std::vector<VideoBlurRegion> drawn = drawnRegions(regions, start, end, false);
    // Decided on the list that filterGraph() uses, so both texts choose between the picture's own
    // format and RGB alike.
    const bool picture = inPicture(drawnRegions(regions, start, end, true), width, height, start);
    QStringList texts;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        if (std::optional<QString> lines =
                regionLines(drawn[i], prefix, i, width, height, start, end, frameTimes, picture))
            texts << *lines;
    return texts.join(u'\n');
}

} // namespace morvane::VideoBlurRenderer
