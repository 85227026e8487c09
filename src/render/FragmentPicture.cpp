/*
 * Computes the picture's size after the layout and builds the ffmpeg filter texts that fit or pad
 * a frame, from the arguments alone.
 */
#include "render/FragmentPicture.h"

#include "reframe/VerticalReframe.h"

namespace morvane::FragmentPicture {

QSize size(const FragmentExportRequest& request) {
    if (const auto& canvas = request.effectsCanvas)
        return {int(canvas->width()), int(canvas->height())};
    if (const auto& reframe = request.verticalReframe)
        return {int(reframe->outputWidth), int(reframe->outputHeight())};
    const auto even = [](std::int64_t value) { return int(value + value % 2); };
    return {even(request.sourceWidth), even(request.sourceHeight)};
}

// A 1080×1080 picture in a 1920×1080 canvas keeps its size and gets (1920 − 1080) / 2 = 420
// columns on each side.
QString canvasFit(std::int64_t width, std::int64_t height) {
    return QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease:force_divisible_by=2,"
                          "pad=%1:%2:(ow-iw)/2:(oh-ih)/2,setsar=1")
        .arg(width)
        .arg(height);
}

QString evenSides() {
    return QStringLiteral("pad=ceil(iw/2)*2:ceil(ih/2)*2");
}

} // namespace morvane::FragmentPicture
