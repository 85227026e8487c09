/*
 * Resamples a picture onto a rectangle of another with a single OpenCV warp that visits only the
 * clipped pixels. Mismatched formats and rectangles that are empty or not finite leave the target
 * unchanged.
 */
#include "platform/image/ScaledPlacement.h"

#include "platform/image/OpenCvImage.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace morvane::image {

void placeScaled(QImage& target, const QRectF& into, QRect clip, const QImage& source) {
    if (target.isNull() || source.isNull() || target.format() != source.format() ||
        (target.depth() != 8 && target.depth() != 32))
        return;
    if (!std::isfinite(into.x()) || !std::isfinite(into.y()) || !std::isfinite(into.width()) ||
        !std::isfinite(into.height()) || !(into.width() > 0) || !(into.height() > 0))
        return;
    clip &= target.rect();
    if (clip.isEmpty())
        return;
    // From a pixel of the clipped part to the source: u = (x + ½ − into.x) · sw ÷ iw − ½.
    const double scaleX = source.width() / into.width();
    const double scaleY = source.height() / into.height();
    // A source 100 wide put into 200 pixels, clipped at the rectangle's left edge, starts at 0.5 ·
    // 0.5 − 0.5 = −0.25; the replicated border supplies that sample.
    const cv::Matx23d map(scaleX, 0, (clip.x() + 0.5 - into.x()) * scaleX - 0.5, 0, scaleY,
                          (clip.y() + 0.5 - into.y()) * scaleY - 0.5);
    // A region inside the target's own buffer, so the warp writes in place.
    cv::Mat output = matOf(target)(rectOf(clip));
    cv::warpAffine(constMatOf(source), output, map, output.size(),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
}

} // namespace morvane::image
