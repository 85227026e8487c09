#pragma once

#include "platform/CancelledError.h"
#include "speed/editing/VideoSpeedEditing.h"

namespace morvane::test {

// For tests that look at the speed effects' commands and views, not at their retimed preview:
// every preparation ends at once, cancelled and installing nothing, before the command that
// started it returns, so the editor is never busy with it between two steps of a test.
inline void skipSpeedPreviews(VideoSpeedEditing& speed) {
    speed.preparation =
        [](VideoSpeedPreparation::Request request, QString ffmpeg, QString ffprobe,
           std::vector<QUrl> retaining, std::function<void(double)> onProgress,
           CancellationTokenPtr token) -> QCoro::Task<VideoSpeedPreparation::Prepared> {
        if (token)
            throw CancelledError();
        co_return co_await VideoSpeedPreparation::prepare(request, ffmpeg, ffprobe, retaining,
                                                          onProgress, token);
    };
}

} // namespace morvane::test
