#pragma once

#include "platform/CancellationToken.h"
#include "platform/CowOptional.h"
#include "platform/CowVector.h"
#include "platform/vision/ForegroundInstances.h"
#include "platform/vision/TextFinder.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"
#include "tracking/VideoForegroundBaseLayout.h"
#include "tracking/render/BlurMaskVision.h"
#include "tracking/render/TrackedCanvasFeed.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace morvane {

struct VerticalReframe;

// Computes the masks of object and text regions: at up to 10 reference times a second over the
// region's range it reads the frame of the canvas the region was tracked on, finds the object
// (the one the user's selection picks, else the dominant foreground in the box) or the words
// inside the region's box there, and stores each as a small grey PNG (longer side at most 256,
// first row at the box's top) in a copy of the region, with the geometry it was computed for.
// A text region's words are carried from frame to frame (TextRegionWords): each frame is read
// again only where its picture changed, and whole on every `wholeReadSpacing`-th, so that its
// mask holds while the words stay. `analyze` blocks (run it on a worker through a job): it reads
// the frames in order and finds their masks on every core meanwhile, reports progress 0…1 from the
// calling worker and throws CancelledError when the token fires; nothing of a failed or cancelled
// run reaches the caller's region.
class VideoBlurMaskAnalysisService {
public:
    using ForegroundFactory = std::function<std::unique_ptr<vision::ForegroundInstances>()>;
    using TextFinderFactory = std::function<std::unique_ptr<vision::TextFinder>()>;
    using Progress = std::function<void(double)>;

    static constexpr int largestFrameSide = 1920;

    struct Request {
        // The video the frames come from.
        QString url;
        VideoBlurRegion region;
        // The 9:16 plan the region was tracked in.
        CowOptional<VerticalReframe> plan;
        std::int64_t sourceWidth = 0;
        std::int64_t sourceHeight = 0;
        CowVector<VideoAutoZoom> autoZooms;
        std::optional<CowVector<VideoForegroundBaseLayout>> baseLayouts;
        // The file's own frames, exactly as shown at region time + `sourceDelta`.
        bool sourceClock = false;
        // File time minus region time.
        double sourceDelta = 0;
        // The longer side of the frames the masks are found on (2…1,920): the size the region
        // was tracked at is enough, and smaller frames are masked sooner.
        int maximumDimension = largestFrameSide;
        // When set, the region is being tracked beside the analysis, forward from its seed: the
        // region's track is the feed's, each mask waits until the track has passed its time,
        // the canvases of the plain source canvas are taken from the tracker's (made at the
        // same size) instead of being decoded again, and the result is the tracker's region
        // with its masks.
        std::shared_ptr<TrackedCanvasFeed> tracked;
    };

    static constexpr double longestRange = 600;
    static constexpr int largestMaskSide = 256;
    static constexpr qsizetype mostAnalysisBytes = 50331648;
    // A text region is read whole on every this many frames it is masked on, so that a word
    // missed once is found; in between only where its picture changed (TextRegionWords).
    static constexpr std::size_t wholeReadSpacing = 30;

    // With the GrabCut foreground finder and the Tesseract text finder.
    VideoBlurMaskAnalysisService();
    // Each analysis makes its finders with these.
    VideoBlurMaskAnalysisService(ForegroundFactory foreground, TextFinderFactory text);

    // The region with its mask samples (one per reference time, and a last one at its end that
    // repeats the one before) and the snapshot of the box, track, frame times, keys and
    // selection they were computed for; nothing else changes. A frame that cannot be read or
    // masked, that belongs to a later reference time, that follows a scene start, an unsure
    // track or a grid coarser than 10 a second is flagged for review, and so are the frames of a
    // text region after one whose words could not be read, until it is read whole again.
    // VideoBlurMaskAnalysisError(rangeTooLong) for more than 600 s (before anything else),
    // MorvaneError(invalidRange) for an invalid or rectangle region, invalid zooms, a source
    // size outside 18…32768 × 32…32768, a plan that is invalid or does not cover the range, a
    // source delta that is not finite, reaches before the file, or is not 0 without source
    // timing, source timing with a plan, zooms or base layouts, base layouts (until their
    // canvas can be drawn), a frame size outside 2…1,920 or a range past the file's end (all but
    // the last before the file is opened); tooManyManualKeys; cacheLimit for a PNG over 262,144
    // bytes or more than 48 MiB in all; objectNotFound for an object region without any mask; the
    // last error of a frame when no frame could be analysed (frameUnavailable when there was none).
    VideoBlurRegion analyze(const Request& request, const Progress& onProgress,
                            const CancellationTokenPtr& token) const;

    // The vision of one analysis, made by this service's factories.
    BlurMaskVision vision() const;

    // The PNG of one frame's mask over `box` (frame pixels, origin at the top left, widened to
    // whole pixels and clipped to the frame): the object the selection picks, the dominant
    // foreground without one, or in text mode the words read on the whole crop, each cell as
    // much of 255 as the words' boxes cover of it. None for the rectangle mode, a box
    // outside the frame or an empty mask. Throws the errors of the finders and of the selection
    // (MorvaneError(invalidRange) for an invalid one), MorvaneError(frameUnavailable) when the
    // PNG cannot be written, CancelledError.
    static std::optional<QByteArray> mask(const QImage& image, const QRectF& box,
                                          VideoBlurMode mode,
                                          const std::optional<VideoObjectSelection>& selection,
                                          BlurMaskVision& vision,
                                          const CancellationTokenPtr& token = {});

    // The region with these masks and the snapshot of what they were computed for: its box,
    // track, frame times, manual keys and object selection.
    static VideoBlurRegion masked(VideoBlurRegion region, std::vector<VideoBlurMaskSample> samples);

private:
    ForegroundFactory makeForeground;
    TextFinderFactory makeTextFinder;
};

} // namespace morvane
