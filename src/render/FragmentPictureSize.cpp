/*
 * Picks the size from the first record present, the canvas before the reframe, else from the
 * source.
 */
#include "render/FragmentPictureSize.h"

namespace morvane {

QSize fragmentPictureSize(const FragmentExportRequest& request) {
    if (const auto& canvas = request.effectsCanvas)
        return {int(canvas->width()), int(canvas->height())};
    if (const auto& reframe = request.verticalReframe)
        return {int(reframe->outputWidth), int(reframe->outputHeight())};
    // Rounds up only: 853 becomes 854, 480 stays.
    const auto even = [](std::int64_t value) { return int(value + value % 2); };
    return {even(request.sourceWidth), even(request.sourceHeight)};
}

} // namespace morvane
