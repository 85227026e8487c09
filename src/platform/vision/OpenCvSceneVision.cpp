/*
 * Turns pictures into the shapes, thumbnails and person descriptors declared in the header, and
 * compares two such descriptors. The three methods that read a picture first take an RGB copy
 * through `rgbOf`, so the caller's image format does not matter and its pixels are not written.
 * `rectangles` then filters edge contours down to distinct quads. `appearance` and `distance` form
 * a pair: the first lays out colour values before gradient values, and the second relies on that
 * order. No method changes the object, and OpenCV's thread count is left to the caller.
 */
#include "platform/vision/OpenCvSceneVision.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace morvane::vision {
namespace {

// A deep copy of the picture as 8-bit RGB.
cv::Mat rgbOf(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    // `view` only borrows the pixels of `rgb`, with Qt's row stride because its rows may be
    // padded. The clone is what outlives this function; returning `view` itself would leave it
    // pointing at freed memory.
    const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                       static_cast<std::size_t>(rgb.bytesPerLine()));
    return view.clone();
}

// The angle at `corner` in degrees, from the dot product of its two sides. The floor of 1e-9
// avoids dividing by zero when points coincide, and the clamp keeps rounding from pushing the
// cosine outside what acos accepts.
double cornerAngle(const cv::Point& previous, const cv::Point& corner, const cv::Point& next) {
    const cv::Point2d a = previous - corner;
    const cv::Point2d b = next - corner;
    const double cosine = a.dot(b) / std::max(std::hypot(a.x, a.y) * std::hypot(b.x, b.y), 1e-9);
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180 / std::numbers::pi;
}

// Scales the values in place to length 1. An all-zero vector, as from a crop of one flat colour,
// stays zero instead of becoming NaN.
void normaliseL2(cv::Mat& values) {
    const double norm = cv::norm(values, cv::NORM_L2);
    if (norm > 0)
        values /= norm;
}

// The corners ordered top left, top right, bottom right, bottom left.
std::array<cv::Point, 4> ordered(const std::vector<cv::Point>& corners) {
    std::array<cv::Point, 4> result;
    // With y growing downwards, x + y is smallest at the top left and largest at the bottom right,
    // while x - y is largest at the top right and smallest at the bottom left. For (10,10),
    // (90,12), (88,70), (12,68) the sums are 20, 102, 158, 80 and the differences 0, 78, 18, -56.
    const auto bySum = std::minmax_element(corners.begin(), corners.end(),
                                           [](auto& a, auto& b) { return a.x + a.y < b.x + b.y; });
    const auto byDifference = std::minmax_element(
        corners.begin(), corners.end(), [](auto& a, auto& b) { return a.x - a.y < b.x - b.y; });
    result[0] = *bySum.first;
    result[2] = *bySum.second;
    result[1] = *byDifference.second;
    result[3] = *byDifference.first;
    return result;
}

} // namespace

std::vector<SceneVision::Quad>
OpenCvSceneVision::rectangles(const QImage& picture, double minimumSize, double minimumConfidence,
                              double minimumAspect, int maximumCount, double angleTolerance) const {
    std::vector<Quad> found;
    if (picture.isNull())
        return found;
    cv::Mat gray;
    cv::cvtColor(rgbOf(picture), gray, cv::COLOR_RGB2GRAY);
    cv::Mat edges;
    cv::Canny(gray, edges, 40, 120);
    // Closes one-pixel gaps, so that a window frame is one contour.
    cv::dilate(edges, edges, cv::Mat());
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);

    const double width = picture.width();
    const double height = picture.height();
    const double shortestSide = minimumSize * std::min(width, height);
    std::vector<std::pair<double, Quad>> candidates;
    for (const std::vector<cv::Point>& contour : contours) {
        std::vector<cv::Point> polygon;
        // The tolerance grows with the outline: one 400 pixels around may stray 8 pixels from its
        // polygon.
        cv::approxPolyDP(contour, polygon, 0.02 * cv::arcLength(contour, true), true);
        if (polygon.size() != 4 || !cv::isContourConvex(polygon))
            continue;
        bool square = true;
        for (std::size_t i = 0; i < 4; ++i)
            square = square &&
                     std::abs(cornerAngle(polygon[(i + 3) % 4], polygon[i], polygon[(i + 1) % 4]) -
                              90) <= angleTolerance;
        const cv::RotatedRect around = cv::minAreaRect(contour);
        const double shorter = std::min(around.size.width, around.size.height);
        const double longer = std::max(around.size.width, around.size.height);
        const double aroundArea = double(around.size.area());
        // `longer <= 0` has to be tested before the division by it.
        if (!square || shorter < shortestSide || longer <= 0 || shorter / longer < minimumAspect ||
            aroundArea <= 0)
            continue;
        const double confidence = std::min(cv::contourArea(contour) / aroundArea, 1.0);
        if (confidence < minimumConfidence)
            continue;
        const std::array<cv::Point, 4> corners = ordered(polygon);
        const auto point = [&](const cv::Point& p) { return QPointF(p.x / width, p.y / height); };
        candidates.push_back({aroundArea,
                              {point(corners[0]), point(corners[1]), point(corners[2]),
                               point(corners[3]), confidence}});
    }
    // Largest first, so that of two matching outlines the outer one is kept and the limit on the
    // count drops the smallest shapes.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The inner and outer outlines of one drawn edge are one shape.
    const auto same = [](const Quad& a, const Quad& b) {
        // Two opposite corners stand for the whole shape. The margin is a hundredth of the
        // picture: 12.8 pixels across at a width of 1280.
        const QRectF ra = QRectF(a.topLeft, a.bottomRight);
        const QRectF rb = QRectF(b.topLeft, b.bottomRight);
        return std::abs(ra.left() - rb.left()) < 0.01 && std::abs(ra.top() - rb.top()) < 0.01 &&
               std::abs(ra.right() - rb.right()) < 0.01 &&
               std::abs(ra.bottom() - rb.bottom()) < 0.01;
    };
    for (const auto& [area, quad] : candidates) {
        // Counts the kept quads, so duplicates do not use up places.
        if (int(found.size()) >= maximumCount)
            break;
        if (std::none_of(found.begin(), found.end(),
                         [&](const Quad& kept) { return same(kept, quad); }))
            found.push_back(quad);
    }
    return found;
}

std::vector<std::uint8_t> OpenCvSceneVision::signature(const QImage& picture) const {
    // 3 × 32 × 18 = 1728 bytes; a null picture gives that many zeros, so the length stays fixed.
    std::vector<std::uint8_t> values(std::size_t(3 * signatureWidth * signatureHeight), 0);
    if (picture.isNull())
        return values;
    cv::Mat small;
    cv::resize(rgbOf(picture), small, cv::Size(signatureWidth, signatureHeight), 0, 0,
               cv::INTER_AREA);
    for (int y = 0; y < signatureHeight; ++y)
        std::copy_n(small.ptr<std::uint8_t>(y), 3 * signatureWidth,
                    values.begin() + std::ptrdiff_t(3 * signatureWidth * y));
    return values;
}

std::optional<SceneVision::Appearance> OpenCvSceneVision::appearance(const QImage& picture,
                                                                     const QRect& crop) const {
    const QRect inside = crop.intersected(picture.rect());
    // A crop reaching past the picture's edge gives nothing rather than a clipped descriptor.
    if (picture.isNull() || inside != crop || crop.width() < minimumCropSide ||
        crop.height() < minimumCropSide)
        return std::nullopt;
    const cv::Mat rgb = rgbOf(picture.copy(crop));

    Appearance result;
    result.values.reserve(std::size_t(2 * halfSize));
    cv::Mat small;
    cv::resize(rgb, small, cv::Size(colourWidth, colourHeight), 0, 0, cv::INTER_AREA);
    // The halves cover 24 and 30 rows of 20 columns, 480 and 600 pixels; dividing by `count` below
    // makes their histograms comparable.
    for (const auto& [top, bottom] :
         {std::pair{upperTop, halvesSplit}, std::pair{halvesSplit, lowerBottom}}) {
        std::vector<float> chroma(std::size_t(chromaBins * chromaBins), 0);
        std::vector<float> level(std::size_t(levelBins), 0);
        float count = 0;
        for (int y = top; y < bottom; ++y) {
            const std::uint8_t* row = small.ptr<std::uint8_t>(y);
            for (int x = innerLeft; x < colourWidth - innerLeft; ++x) {
                const float r = row[3 * x];
                const float g = row[3 * x + 1];
                const float b = row[3 * x + 2];
                // The small addend keeps a black pixel from dividing zero by zero. For (120, 60,
                // 20) the shares 0.6 and 0.3 fall into bins 4 and 2, index 34, and the mean of
                // about 67 into brightness bin 2.
                const float sum = r + g + b + 0.001f;
                const int rb = std::min(int(r / sum * chromaBins), chromaBins - 1);
                const int gb = std::min(int(g / sum * chromaBins), chromaBins - 1);
                chroma[std::size_t(rb * chromaBins + gb)] += 1;
                level[std::size_t(std::min(int(sum / 3 * levelBins / 256), levelBins - 1))] += 1;
                count += 1;
            }
        }
        for (const float value : chroma)
            result.values.push_back(value / count);
        for (const float value : level)
            result.values.push_back(value / count);
    }

    cv::Mat gray;
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    // One fixed size gives each crop the same number of gradient values, which `distance` needs.
    cv::resize(gray, gray, cv::Size(64, 128), 0, 0, cv::INTER_AREA);
    const cv::HOGDescriptor hog(cv::Size(64, 128), cv::Size(16, 16), cv::Size(8, 8), cv::Size(8, 8),
                                9);
    std::vector<float> gradients;
    hog.compute(gray, gradients);
    // Shares the memory of `gradients`, so that vector must stay alive and unresized until the
    // values are copied out.
    cv::Mat shape(1, int(gradients.size()), CV_32F, gradients.data());
    normaliseL2(shape);
    for (int i = 0; i < shape.cols; ++i)
        result.values.push_back(shape.at<float>(0, i));
    return result;
}

std::optional<double> OpenCvSceneVision::distance(const Appearance& a, const Appearance& b) const {
    // Descriptors without values beyond the two colour halves have no outline to compare and are
    // refused too.
    if (a.values.size() != b.values.size() || a.values.size() <= std::size_t(2 * halfSize))
        return std::nullopt;
    // Each half: the Hellinger distance of its two histograms taken together (each sums to 1).
    double colour = 0;
    for (int half = 0; half < 2; ++half) {
        double overlap = 0;
        for (int i = half * halfSize; i < (half + 1) * halfSize; ++i)
            overlap +=
                std::sqrt(double(a.values[std::size_t(i)]) * double(b.values[std::size_t(i)]));
        // Two histograms overlap by up to 2 together, hence the halving: an overlap of 1.5 gives
        // √0.25 = 0.5. The floor at 0 catches rounding just past a full match.
        colour += std::sqrt(std::max(0.0, 1 - overlap / 2));
    }
    colour /= 2;
    double sum = 0;
    for (std::size_t i = std::size_t(2 * halfSize); i < a.values.size(); ++i) {
        const double d = double(a.values[i]) - double(b.values[i]);
        sum += d * d;
    }
    // Vectors of length 1 lie at most 2 apart, so half of that stays within 0…1. With a colour
    // distance of 0.2 and a shape distance of 0.4 the result is 0.85 × 0.2 + 0.15 × 0.4 = 0.23.
    const double shape = std::sqrt(sum) / 2;
    return std::min((1 - shapeWeight) * colour + shapeWeight * shape, 1.0);
}

} // namespace morvane::vision
