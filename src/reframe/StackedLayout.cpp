/*
 * Computes the pixel geometry of the two-halves layout and turns it into FFmpeg filter text. Every
 * size starts from halfWidth and blockHeightOf; imageRect places one scaled half within its block,
 * and filterGraph writes those numbers out for the top and the bottom block. The geometry does not
 * check its input, so isValid should have passed first. The JSON functions carry the same record,
 * including an optional smart layout.
 */
#include "reframe/StackedLayout.h"

#include "platform/JsonReader.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace morvane {

namespace {

// Pixel values of the graph are whole numbers held in doubles; a value that is not finite or
// does not fit (only possible for input the plan's validity refuses) is written as 0 rather
// than converted with undefined behaviour.
std::int64_t pixels(double value) {
    // The bound lies a little under the largest 64-bit integer, about 9.22e18, so the cast below
    // it is defined.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
        return 0;
    return static_cast<std::int64_t>(value);
}

// W × 8 div 9, computed without overflowing for any stored width.
std::int64_t blockHeightOf(std::int64_t outputWidth) {
    // Splitting off the remainder keeps the product small: 1080 gives 120 * 8 + 0 = 960, and 1081
    // gives 960 + 8 / 9 = 960 as well.
    return outputWidth / 9 * 8 + outputWidth % 9 * 8 / 9;
}

} // namespace

bool StackedLayout::isValid() const {
    // A smart layout replaces the two panels, so their values are not looked at when it is set.
    if (smart)
        return smart->isValid();
    return top.isValid() && bottom.isValid();
}

std::int64_t StackedLayout::halfWidth(std::int64_t sourceWidth) {
    // Dividing by 4 before doubling rounds down to an even number: 1922 gives 480 * 2 = 960.
    return sourceWidth < 4 ? 2 : (sourceWidth / 4) * 2;
}

std::int64_t StackedLayout::sourceX(bool isTop, std::int64_t sourceWidth) const {
    // The right half is measured back from the right edge, so for a width that is not a multiple
    // of 4 the columns left over lie between the halves.
    return isTop == leftOnTop ? 0 : sourceWidth - halfWidth(sourceWidth);
}

QRectF StackedLayout::imageRect(bool isTop, std::int64_t sourceWidth, std::int64_t sourceHeight,
                                std::int64_t outputWidth) const {
    const StackedPanel& p = panel(isTop);
    const double blockWidth = static_cast<double>(outputWidth);
    const double blockHeight = static_cast<double>(blockHeightOf(outputWidth));
    const double half = static_cast<double>(halfWidth(sourceWidth));
    // std::round rounds halves away from zero.
    const double w = 2 * std::round(p.zoom * blockWidth / 2);
    // The height follows from the already rounded width, which keeps the proportions of the half:
    // a 1920 × 1080 source at zoom 1 and output width 1080 gives 1080 * 1080 / 960 = 1215, rounded
    // to the even 1216.
    const double h = 2 * std::round(static_cast<double>(sourceHeight) * w / half / 2);
    // Floor also rounds negative offsets downward, where a cast would round them toward zero.
    const double x = 2 * std::floor((p.horizontal * blockWidth + (blockWidth - w) / 2) / 2);
    // A positive inward shift always moves the picture toward the seam.
    const double toward = isTop ? 1 : -1;
    // Without a shift the picture is centred: a height of 1216 in a block of 960 gives y = -128.
    // An inward shift of 0.1 adds 96 for the top block (-32) and subtracts 96 for the bottom one
    // (-224).
    const double y = 2 * std::floor((toward * p.inward * blockHeight + (blockHeight - h) / 2) / 2);
    return QRectF(x, y, w, h);
}

std::string StackedLayout::filterGraph(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                       std::int64_t outputWidth,
                                       std::int64_t videoStreamIndex) const {
    const std::int64_t blockHeight = blockHeightOf(outputWidth);
    // The input is split three ways: one copy is painted black as the background of both blocks,
    // the others supply the halves. Taking the background from the source gives it the same frame
    // times.
    std::string graph = fmt::format(
        "[0:{}]setpts=PTS-STARTPTS,split=3[canvas][topsource][bottomsource];[canvas]scale={}:{}:"
        "out_color_matrix=bt709,setsar=1,drawbox=color=black:t=fill,split=2[topbase][bottombase];",
        videoStreamIndex, outputWidth, blockHeight);
    // Each pass consumes the labels "topsource" and "topbase", or their bottom counterparts, that
    // the split above defined, and leaves [top] or [bottom] for the final stacking.
    for (const bool isTop : {true, false}) {
        const char* name = isTop ? "top" : "bottom";
        const QRectF rect = imageRect(isTop, sourceWidth, sourceHeight, outputWidth);
        graph += fmt::format(
            "[{0}source]crop={1}:{2}:{3}:0:exact=1,scale={4}:{5}:flags=lanczos:out_color_matrix="
            "bt709,setsar=1[{0}image];[{0}base][{0}image]overlay=x={6}:y={7}:eval=init:"
            "shortest=1[{0}];",
            name, halfWidth(sourceWidth), sourceHeight, sourceX(isTop, sourceWidth),
            pixels(rect.width()), pixels(rect.height()), pixels(rect.x()), pixels(rect.y()));
    }
    graph += "[top][bottom]vstack=inputs=2[stacked]";
    return graph;
}

void to_json(Json& j, const StackedLayout& layout) {
    j = Json{{"leftOnTop", layout.leftOnTop},
             {"top", layout.top},
             {"bottom", layout.bottom},
             {"hasTrackingBase", layout.hasTrackingBase}};
    if (layout.smart)
        j["smart"] = *layout.smart;
}

void from_json(const Json& j, StackedLayout& layout) {
    const ObjectReader r(j);
    layout.leftOnTop = r.required<bool>("leftOnTop");
    layout.top = r.required<StackedPanel>("top");
    layout.bottom = r.required<StackedPanel>("bottom");
    layout.hasTrackingBase = r.required<bool>("hasTrackingBase");
    layout.smart = r.optional<SmartLayout>("smart");
}

} // namespace morvane
