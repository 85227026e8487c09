/*
 * Cuts the subject out of a picture around a hint and gives back its separate parts as a small
 * label image. The observing method crops and shrinks the hint's surroundings, paints the hint
 * into a GrabCut mask, lets GrabCut sharpen that mask, then splits the foreground into numbered
 * parts. Its observation carries the crop's place, the labels and the shrunk picture, and the soft
 * mask method needs only that observation and the chosen numbers. No state is kept between calls.
 */
#include "platform/vision/OpenCvForegroundInstances.h"

#include "platform/image/GuidedFilter.h"
#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace morvane::vision {
namespace {

// The margin gives GrabCut background to learn from: a longer side of 200 pixels gets 20, one of
// 40 gets 6 rather than 4, one of 1000 gets 64 rather than 100.
constexpr double marginShare = 0.1;
constexpr double leastMargin = 6;
constexpr double largestMargin = 64;
// Areas smaller than this on either side are not looked at.
constexpr int smallestSide = 8;

} // namespace

// Returns nothing when the hint leaves too little of the picture, when no foreground can be
// seeded, or when no part is large enough.
std::optional<ForegroundInstances::Observation>
OpenCvForegroundInstances::observe(const QImage& picture, const Hint& hint,
                                   const CancellationTokenPtr& token) {
    checkCancellation(token);
    const QRectF seedRect = hint.polygon ? hint.polygon->boundingRect() : hint.box;
    const double margin = std::clamp(marginShare * std::max(seedRect.width(), seedRect.height()),
                                     leastMargin, largestMargin);
    const QRect area = seedRect.adjusted(-margin, -margin, margin, margin)
                           .toAlignedRect()
                           .intersected(picture.rect());
    if (area.width() < smallestSide || area.height() < smallestSide)
        return std::nullopt;
    const double scale =
        std::min(double(largestSide) / double(std::max(area.width(), area.height())), 1.0);
    // A thin area is stretched on its short side: 1000 × 10 gives a scale of 0.256 and a size of
    // 256 × 8, since 10 would shrink to 3.
    const QSize size(std::max(int(std::lround(area.width() * scale)), smallestSide),
                     std::max(int(std::lround(area.height() * scale)), smallestSide));
    QImage guide = image::fourByteImage(picture.copy(area))
                       .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Each axis has its own factor because rounding and the least side can change the proportions;
    // 1000 × 10 gives 0.256 and 0.8.
    const double sx = double(size.width()) / area.width();
    const double sy = double(size.height()) / area.height();
    // Picture pixels to the shrunk area's pixels.
    const auto toArea = [&](const QPointF& point) {
        return cv::Point(int(std::lround((point.x() - area.x()) * sx)),
                         int(std::lround((point.y() - area.y()) * sy)));
    };
    // Clipped to the mask, since a hint may reach past the picture and a submatrix must not.
    const auto rectInArea = [&](const QRectF& rect) {
        const cv::Point a = toArea(rect.topLeft());
        const cv::Point b = toArea(rect.bottomRight());
        return cv::Rect(a, b) & cv::Rect(0, 0, size.width(), size.height());
    };

    cv::Mat seeds(size.height(), size.width(), CV_8UC1, cv::Scalar(cv::GC_BGD));
    // The bounding box goes in first and the polygon over it, so that only the box's corners
    // outside the polygon stay probable background.
    if (hint.polygon) {
        seeds(rectInArea(seedRect)).setTo(cv::GC_PR_BGD);
        std::vector<cv::Point> corners;
        for (const QPointF& point : *hint.polygon)
            corners.push_back(toArea(point));
        cv::fillPoly(seeds, std::vector<std::vector<cv::Point>>{corners},
                     cv::Scalar(cv::GC_PR_FGD));
    } else {
        seeds(rectInArea(hint.box)).setTo(cv::GC_PR_FGD);
    }
    // GrabCut needs samples of both classes and fails without them. A box covering the whole
    // picture leaves no margin, so the ring supplies the background.
    if (cv::countNonZero(seeds == cv::GC_BGD) + cv::countNonZero(seeds == cv::GC_PR_BGD) == 0)
        cv::rectangle(seeds, cv::Rect(0, 0, size.width(), size.height()), cv::Scalar(cv::GC_BGD));
    // A hint that rounds to no width or height on the shrunk area ends here.
    if (cv::countNonZero(seeds == cv::GC_PR_FGD) == 0)
        return std::nullopt;

    cv::Mat colour;
    const image::ChannelOrder order = image::channelOrder(guide);
    cv::cvtColor(image::constMatOf(guide), colour,
                 order.red == 0 ? cv::COLOR_RGBA2BGR : cv::COLOR_BGRA2BGR);
    cv::Mat background;
    cv::Mat foreground;
    // GrabCut seeds its colour models with k-means from the thread's random generator: each
    // call starts it afresh, so that a frame's mask does not depend on the thread that found it
    // nor on the masks found there before.
    cv::theRNG() = cv::RNG();
    // The rectangle is ignored in mask mode. The mask is rewritten in place, but only its probable
    // pixels can change, so the sure background margin never becomes foreground.
    cv::grabCut(colour, seeds, cv::Rect(), background, foreground, iterations,
                cv::GC_INIT_WITH_MASK);
    checkCancellation(token);

    const cv::Mat kept = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);
    cv::Mat parts;
    cv::Mat statistics;
    cv::Mat centres;
    const int count = cv::connectedComponentsWithStats(kept, parts, statistics, centres, 8, CV_32S);
    struct Part {
        int label = 0;
        int pixels = 0;
    };
    std::vector<Part> found;
    // On a 256 × 128 area this is 163.84, so a part needs 164 pixels to stay.
    const double least = smallestPart * double(size.width()) * double(size.height());
    // Label 0 is the background, which is not a part.
    for (int label = 1; label < count; ++label) {
        const int pixels = statistics.at<int>(label, cv::CC_STAT_AREA);
        if (double(pixels) >= least)
            found.push_back({label, pixels});
    }
    if (found.empty())
        return std::nullopt;
    // Parts of equal size keep their scan labels' order, so equal masks are numbered alike.
    std::stable_sort(found.begin(), found.end(),
                     [](const Part& a, const Part& b) { return a.pixels > b.pixels; });
    // Labels are stored in one byte, with 0 taken by the background.
    if (found.size() > 255)
        found.resize(255);
    // Maps scan labels to final ones; whatever is not kept stays 0. With parts 1, 2 and 3 of 500,
    // 90 and 2000 pixels and a least of 163.84, 3 becomes 1, 1 becomes 2 and 2 becomes 0.
    std::vector<std::uint8_t> relabel(std::size_t(count), 0);
    Observation observation;
    for (std::size_t i = 0; i < found.size(); ++i) {
        relabel[std::size_t(found[i].label)] = std::uint8_t(i + 1);
        observation.instances.push_back(int(i + 1));
    }
    observation.area = area;
    observation.labels = QImage(size, QImage::Format_Grayscale8);
    for (int row = 0; row < size.height(); ++row) {
        const int* source = parts.ptr<int>(row);
        uchar* line = observation.labels.scanLine(row);
        for (int column = 0; column < size.width(); ++column)
            line[column] = relabel[std::size_t(source[column])];
    }
    observation.guide = std::move(guide);
    return observation;
}

// Turns the chosen labels into a 0 or 1 mask and smooths it along the guide, at the labels' size
// rather than the picture's. With nothing chosen, the filter's input is all zero.
ForegroundInstances::SoftMask OpenCvForegroundInstances::softMask(const Observation& observation,
                                                                  const std::vector<int>& chosen) {
    const QImage& labels = observation.labels;
    // One entry for each value a byte can hold, so any label pixel is a valid index; entry 0 stays
    // false, which keeps the background out.
    bool wanted[256] = {};
    for (const int label : chosen)
        if (label > 0 && label < 256)
            wanted[label] = true;
    // Packed row after row without the padding that image lines may have, hence the index by
    // width.
    std::vector<float> values(std::size_t(labels.width()) * std::size_t(labels.height()));
    for (int row = 0; row < labels.height(); ++row) {
        const uchar* line = labels.constScanLine(row);
        for (int column = 0; column < labels.width(); ++column)
            values[std::size_t(row) * std::size_t(labels.width()) + std::size_t(column)] =
                wanted[line[column]] ? 1.0f : 0.0f;
    }
    return {labels.width(), labels.height(),
            image::guidedFilter(observation.guide, values, filterRadius, filterEpsilon)};
}

} // namespace morvane::vision
