#include "platform/vision/OpenCvBoxFollower.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"
#include "platform/vision/CsrtFollowing.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace morvane::vision {
namespace {

// A sample spread below one grey level is flat: nothing to correlate.
constexpr double flatSpread = 1.0;

struct Pictures {
    cv::Mat bgr;
    cv::Mat gray;
};

Pictures picturesOf(const QImage& picture) {
    const QImage colour = image::fourByteImage(picture);
    if (colour.isNull())
        throw std::runtime_error("The box follower cannot read an empty picture");
    Pictures result;
    cv::cvtColor(image::constMatOf(colour), result.bgr,
                 image::channelOrder(colour).red == 0 ? cv::COLOR_RGBA2BGR : cv::COLOR_BGRA2BGR);
    cv::cvtColor(result.bgr, result.gray, cv::COLOR_BGR2GRAY);
    return result;
}

cv::Rect2d pixelBox(const QRectF& box, const cv::Size& size) {
    return {box.x() * size.width, box.y() * size.height, box.width() * size.width,
            box.height() * size.height};
}

QRectF normalisedBox(const cv::Rect& box, const cv::Size& size) {
    return {double(box.x) / size.width, double(box.y) / size.height, double(box.width) / size.width,
            double(box.height) / size.height};
}

// The grey picture inside `box` sampled at the template's size, each sample at the centre of
// its cell, bilinear, the picture's edges repeating outward.
cv::Mat patchOf(const cv::Mat& gray, const cv::Rect2d& box) {
    const double sx = box.width / OpenCvBoxFollower::templateWidth;
    const double sy = box.height / OpenCvBoxFollower::templateHeight;
    const cv::Matx23d map(sx, 0, box.x + 0.5 * sx - 0.5, 0, sy, box.y + 0.5 * sy - 0.5);
    cv::Mat patch;
    cv::warpAffine(gray, patch, map,
                   cv::Size(OpenCvBoxFollower::templateWidth, OpenCvBoxFollower::templateHeight),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    cv::Mat values;
    patch.convertTo(values, CV_64F);
    return values - cv::mean(values)[0];
}

double correlation(const cv::Mat& a, const cv::Mat& b) {
    const double spread = flatSpread * flatSpread * double(a.total());
    const double va = a.dot(a);
    const double vb = b.dot(b);
    if (!(va >= spread && vb >= spread))
        return 0;
    return std::clamp(a.dot(b) / std::sqrt(va * vb), 0.0, 1.0);
}

std::runtime_error openCvError(const cv::Exception& error) {
    return std::runtime_error("OpenCV's tracker failed: " + error.msg);
}

} // namespace

struct OpenCvBoxFollower::State {
    cv::Ptr<cv::TrackerCSRT> tracker;
    cv::Mat seedPatch;
    // Where the tracker holds the box: the seed box, then each box it found.
    QRectF box;
};

OpenCvBoxFollower::OpenCvBoxFollower() : state(std::make_unique<State>()) {}

OpenCvBoxFollower::~OpenCvBoxFollower() = default;

void OpenCvBoxFollower::seed(const QImage& picture, const QRectF& box) {
    const Pictures pictures = picturesOf(picture);
    const cv::Size size = pictures.gray.size();
    const cv::Rect2d exact = pixelBox(box, size);
    // CSRT cannot follow a box of one pixel.
    const cv::Rect pixels =
        cv::Rect(cvRound(exact.x), cvRound(exact.y), std::max(2, cvRound(exact.width)),
                 std::max(2, cvRound(exact.height))) &
        cv::Rect(0, 0, size.width, size.height);
    if (pixels.empty())
        throw std::runtime_error("The box to follow lies outside the picture");
    try {
        state->tracker = cv::TrackerCSRT::create(csrtFollowingParams());
        state->tracker->init(pictures.bgr, pixels);
    } catch (const cv::Exception& error) {
        state->tracker.reset();
        throw openCvError(error);
    }
    state->seedPatch = patchOf(pictures.gray, exact);
    state->box = box;
}

std::optional<BoxFollower::Observation> OpenCvBoxFollower::update(const QImage& picture) {
    if (!state->tracker)
        return std::nullopt;
    const Pictures pictures = picturesOf(picture);
    const cv::Size size = pictures.gray.size();
    cv::Rect found;
    bool followed = false;
    try {
        followed = state->tracker->update(pictures.bgr, found);
    } catch (const cv::Exception& error) {
        throw openCvError(error);
    }
    // A tracker that lost the box keeps its state and gives no box: the box stays where it was.
    if (!followed || found.empty())
        return Observation{state->box, 0};
    state->box = normalisedBox(found, size);
    return Observation{state->box,
                       correlation(state->seedPatch, patchOf(pictures.gray, cv::Rect2d(found)))};
}

} // namespace morvane::vision
