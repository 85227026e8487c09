#include "platform/image/GaussianBlur.h"

#include "platform/image/OpenCvImage.h"
#include "platform/image/PixelFormat.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace morvane::image {
namespace {

// OpenCV's Gaussian blur of 8-bit pictures (the kernel size GaussianBlur picks for them: 3σ each
// side), run as a separable filter with a floating-point kernel: the same filter, about twice as
// fast as GaussianBlur's bit-exact integer path. Inside a larger picture the pixels around `in`
// are read; only the picture's own edges repeat.
void gaussian(const cv::Mat& in, cv::Mat& out, double sigma) {
    const int size = cvRound(sigma * 3 * 2 + 1) | 1;
    const cv::Mat kernel = cv::getGaussianKernel(size, sigma, CV_32F);
    cv::sepFilter2D(in, out, -1, kernel, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
}

} // namespace

int gaussianBlurShrinkFactor(double sigma) {
    if (!std::isfinite(sigma) || !(sigma > directBlurSigmaLimit))
        return 1;
    int factor = 1;
    while (factor < (1 << 20) && sigma / (factor * 2) >= shrunkBlurMinimumSigma)
        factor *= 2;
    return factor;
}

QImage gaussianBlur(const QImage& image, QRect area, double sigma) {
    if (!isFourByteImage(image))
        return QImage();
    area &= image.rect();
    if (area.isEmpty())
        return QImage();
    if (!std::isfinite(sigma) || !(sigma > 0))
        return image.copy(area);
    const cv::Mat whole = constMatOf(image);
    QImage result(area.size(), image.format());
    cv::Mat output = matOf(result);
    const int factor = gaussianBlurShrinkFactor(sigma);
    if (factor == 1) {
        // The area of the picture itself: the filter reads the pixels around it from the whole
        // picture and repeats only the picture's own edges.
        gaussian(whole(rectOf(area)), output, sigma);
        return result;
    }
    // The area widened by 3σ, on the grid of the shrinking factor (so that a shrunk pixel
    // averages the same picture pixels whatever the area), within the picture.
    const double reachValue = std::ceil(3 * sigma);
    const int reach = reachValue > 1e6 ? 1000000 : static_cast<int>(reachValue);
    const auto down = [factor](int value) { return value / factor * factor; };
    const auto up = [factor](int value) { return (value + factor - 1) / factor * factor; };
    const QRect bounds = image.rect();
    const int left = std::max(down(std::max(area.left() - reach, 0)), 0);
    const int top = std::max(down(std::max(area.top() - reach, 0)), 0);
    const int right = std::min(up(area.left() + area.width() + reach), bounds.width());
    const int bottom = std::min(up(area.top() + area.height() + reach), bounds.height());
    const QRect source(left, top, right - left, bottom - top);
    const cv::Mat input = whole(rectOf(source));
    const cv::Rect inside(area.x() - source.x(), area.y() - source.y(), area.width(),
                          area.height());
    const cv::Size small((input.cols + factor - 1) / factor, (input.rows + factor - 1) / factor);
    cv::Mat shrunk;
    cv::resize(input, shrunk, small, 0, 0, cv::INTER_AREA);
    const double smallSigma = sigma / factor;
    cv::Mat blurred;
    gaussian(shrunk, blurred, smallSigma);
    if (inside == cv::Rect(0, 0, input.cols, input.rows)) {
        cv::resize(blurred, output, input.size(), 0, 0, cv::INTER_LINEAR);
        return result;
    }
    if (input.cols == small.width * factor && input.rows == small.height * factor) {
        // Enlarge the shrunk pixels under the area, with one more on each side for the
        // bilinear neighbours: a pixel x of the widened rectangle reads the shrunk copy at
        // (x + ½) ÷ f − ½, as a resize of the whole would.
        const int x0 = std::max(inside.x / factor - 1, 0);
        const int y0 = std::max(inside.y / factor - 1, 0);
        const int x1 = std::min((inside.x + inside.width - 1) / factor + 2, small.width);
        const int y1 = std::min((inside.y + inside.height - 1) / factor + 2, small.height);
        cv::Mat enlarged;
        cv::resize(blurred(cv::Rect(x0, y0, x1 - x0, y1 - y0)), enlarged,
                   cv::Size((x1 - x0) * factor, (y1 - y0) * factor), 0, 0, cv::INTER_LINEAR);
        enlarged(
            cv::Rect(inside.x - x0 * factor, inside.y - y0 * factor, inside.width, inside.height))
            .copyTo(output);
        return result;
    }
    // Only the area is enlarged, on the same pixel centres as a resize of the whole: an output
    // pixel x reads the shrunk copy at (x + ½) · scale − ½, counted from the widened rectangle.
    const double scaleX = double(small.width) / input.cols;
    const double scaleY = double(small.height) / input.rows;
    const cv::Matx23d map(scaleX, 0, (inside.x + 0.5) * scaleX - 0.5, 0, scaleY,
                          (inside.y + 0.5) * scaleY - 0.5);
    cv::warpAffine(blurred, output, map, output.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    return result;
}

} // namespace morvane::image
