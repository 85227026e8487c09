#pragma once

#include "platform/CancellationToken.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace morvane {

class TrackingCanvasSource;

// The one frame of a video's first track that is really shown at a time, for analysis, with
// its exact presentation time, and never a frame at or after a limit.
namespace SourceAnalysisVideoFrame {

struct Frame {
    // RGBA, upright, at most maximumDimension() pixels on its longer side.
    QImage image;
    // The frame's presentation time, seconds of the file's timeline.
    double actualTime = 0;
};

// The longer side of the output for a requested maximum size: its larger side up to 4096 when
// that is at least 2, else 1920.
int maximumDimension(QSize maximumSize);

// The last frame shown at or before `at`; where none is shown yet (the video starts late) the
// first frame after it, when it starts before `before` and the file's end. Only the packet index
// is read to find it; then that one frame is decoded. Blocks; cancellable.
// MorvaneError(invalidRange) for times that are not finite, a negative `at`, `at` not before
// `before` (all checked before the file is opened), a file without a video track, `at` at or
// after the file's end or `before` more than 0.001 s after it; frameUnavailable when no frame
// qualifies or it cannot be decoded; MediaError for an unreadable file; CancelledError.
Frame image(const QString& path, QSize maximumSize, double at, double before,
            const CancellationTokenPtr& token = {});

// The same frames of one file, many in a row: the file is opened and indexed once, and a later
// time reads on from the frame before instead of seeking to its key frame again. The errors of
// `image`, the file's own at construction. Used by one thread at a time.
class Reader {
public:
    Reader(const QString& path, QSize maximumSize);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Frame image(double at, double before, const CancellationTokenPtr& token = {});

private:
    double duration = 0;
    std::unique_ptr<TrackingCanvasSource> source;
};

} // namespace SourceAnalysisVideoFrame

} // namespace morvane
