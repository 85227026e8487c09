#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/ImageGenerator.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

namespace morvane::av {

// Exactly one frame of a video file for the editors that let the user pick something on a
// still: the frame shown at `time`, never a later one, starting strictly before `before` (the
// end of the clip or range the caller looks at). Times are seconds of the file's timeline.
// The decoding runs on a worker; nothing is cached.
class VideoMediaSourceFrame {
public:
    // Throws MediaError(invalidRange) for a bad range or a time outside the file,
    // MediaError(frameUnavailable) when the frame does not start before the bound,
    // CancelledError, and the file's own MediaError.
    static QCoro::Task<ImageGenerator::Image> frame(QString path, double time, double before,
                                                    CancellationTokenPtr token = {});
    static QCoro::Task<QImage> image(QString path, double time, double before,
                                     CancellationTokenPtr token = {});

    // The longest side of these stills.
    static constexpr int maximumDimension = 1920;
};

} // namespace morvane::av
