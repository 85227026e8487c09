#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PacketIndex.h"
#include "platform/vision/OpenCvForegroundInstances.h"
#include "platform/vision/OpenCvThreadScope.h"
#include "platform/vision/TesseractTextFinder.h"
#include "reframe/AnalysisVideoFrame.h"
#include "reframe/VerticalReframe.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "tracking/BlurMaskReferenceTimes.h"
#include "tracking/SmartSceneStarts.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "tracking/VideoBlurMaskValidation.h"
#include "tracking/render/SourceAnalysisVideoFrame.h"
#include "tracking/render/TextRegionWords.h"
#include "tracking/render/VideoObjectSelectionRenderer.h"

#include <QBuffer>
#include <QImageWriter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <mutex>

namespace morvane {
namespace {

constexpr std::int64_t leastSourceWidth = 18;
constexpr std::int64_t leastSourceHeight = 32;
constexpr double deltaTolerance = 1e-6;
// A range may end this long after the file.
constexpr double endTolerance = 0.001;
// A box's instance must fill at least this share of it.
constexpr double leastBoxShare = 0.01;
constexpr int fewestBoxCells = 4;
// The largest instance must be this much larger than the next to be the object.
constexpr double dominance = 1.35;

using Mask = std::vector<std::uint8_t>;

[[noreturn]] void refuseRange() {
    throw MorvaneError(MorvaneError::Case::invalidRange);
}

// The dominant foreground instance inside the box, sampled over it; none when there is none or
// two are about as large.
std::optional<Mask> foreground(const QImage& image, const QRect& roi, int width, int height,
                               vision::ForegroundInstances& finder,
                               const CancellationTokenPtr& token) {
    const auto observation = finder.observe(image, {QRectF(roi), std::nullopt}, token);
    checkCancellation(token);
    if (!observation)
        return std::nullopt;
    const QRectF area(observation->area);
    const QImage& labels = observation->labels;
    int counts[256] = {};
    int total = 0;
    for (int row = 0; row < labels.height(); ++row) {
        const uchar* line = labels.constScanLine(row);
        for (int column = 0; column < labels.width(); ++column) {
            const QPointF centre(area.x() + (column + 0.5) * area.width() / labels.width(),
                                 area.y() + (row + 0.5) * area.height() / labels.height());
            if (QRectF(roi).contains(centre)) {
                ++counts[line[column]];
                ++total;
            }
        }
    }
    std::vector<int> candidates;
    for (const int label : observation->instances)
        if (label > 0 && label < 256 && counts[label] >= fewestBoxCells &&
            counts[label] >= leastBoxShare * std::max(total, 1))
            candidates.push_back(label);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&counts](int a, int b) { return counts[a] > counts[b]; });
    if (candidates.empty() ||
        (candidates.size() > 1 && !(counts[candidates[0]] > dominance * counts[candidates[1]])))
        return std::nullopt;
    const vision::ForegroundInstances::SoftMask soft =
        finder.softMask(*observation, {candidates.front()});
    if (soft.width < 1 || soft.height < 1 ||
        soft.values.size() != std::size_t(soft.width) * std::size_t(soft.height))
        return std::nullopt;
    return vision::maskBytes(soft, area, QRectF(roi), width, height);
}

// The words' mask over a crop of `crop` pixels, sampled for width × height cells: each cell
// as much of 255 as the words' boxes cover of it, so that the mask placed over the frame is half
// covered at the boxes' edges.
Mask wordMask(const std::vector<TextRegionWords::Word>& words, QSize crop, int width, int height) {
    Mask mask(std::size_t(width) * std::size_t(height), 0);
    const double sx = double(width) / crop.width();
    const double sy = double(height) / crop.height();
    for (const TextRegionWords::Word& word : words) {
        const double left = word.box.x() * sx;
        const double right = (word.box.x() + word.box.width()) * sx;
        const double top = word.box.y() * sy;
        const double bottom = (word.box.y() + word.box.height()) * sy;
        for (int row = std::max(int(std::floor(top)), 0);
             row < std::min(int(std::ceil(bottom)), height); ++row) {
            const double down = std::min(bottom, row + 1.0) - std::max(top, double(row));
            for (int column = std::max(int(std::floor(left)), 0);
                 column < std::min(int(std::ceil(right)), width); ++column) {
                const double across =
                    std::min(right, column + 1.0) - std::max(left, double(column));
                std::uint8_t& cell = mask[std::size_t(row) * std::size_t(width) + column];
                cell = std::max(
                    cell, std::uint8_t(std::lround(255 * std::clamp(down * across, 0.0, 1.0))));
            }
        }
    }
    return mask;
}

QByteArray pngOf(const Mask& mask, int width, int height) {
    QImage picture(width, height, QImage::Format_Grayscale8);
    if (picture.isNull())
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    for (int row = 0; row < height; ++row)
        std::copy_n(mask.begin() + std::ptrdiff_t(row) * width, width, picture.scanLine(row));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A stored mask that fails the check refuses the whole project on load: none is let out.
    if (!writer.write(picture) || !VideoBlurMaskValidation::shared().isValidPng(png))
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    return png;
}

// The whole pixels of the box inside the picture; empty for an empty or invalid box.
QRect maskArea(const QImage& image, const QRectF& box) {
    if (box.isEmpty() || !box.isValid())
        return {};
    return box.toAlignedRect().intersected(image.rect());
}

// The cells of the mask over an area: its longer side at most 256.
QSize maskSize(QSize area) {
    const double scale = std::min(double(VideoBlurMaskAnalysisService::largestMaskSide) /
                                      double(std::max(area.width(), area.height())),
                                  1.0);
    return {std::max(int(std::ceil(area.width() * scale)), 1),
            std::max(int(std::ceil(area.height() * scale)), 1)};
}

std::optional<QByteArray> pngUnlessEmpty(const Mask& mask, QSize size) {
    if (std::all_of(mask.begin(), mask.end(), [](std::uint8_t v) { return v == 0; }))
        return std::nullopt;
    return pngOf(mask, size.width(), size.height());
}

// The PNG of the words of a crop of `area` pixels; none without words.
std::optional<QByteArray> textPng(const std::vector<TextRegionWords::Word>& words, QSize area) {
    const QSize size = maskSize(area);
    return pngUnlessEmpty(wordMask(words, area, size.width(), size.height()), size);
}

// Each object mask averaged with its neighbours' (a quarter of each, half of its own) where both
// neighbours have one of its size and none of the three is flagged for review: the masks lie
// over the box, which follows the subject, so the average keeps the subject's outline and takes
// out most of what GrabCut changes from frame to frame along it. Throws cacheLimit when the
// averaged PNGs no longer fit.
void smoothObjectMasks(std::vector<VideoBlurMaskSample>& samples) {
    const auto decoded = [](const VideoBlurMaskSample& sample) {
        return sample.png && !sample.needsReview
                   ? QImage::fromData(*sample.png, "PNG").convertToFormat(QImage::Format_Grayscale8)
                   : QImage();
    };
    std::vector<QImage> masks;
    masks.reserve(samples.size());
    for (const VideoBlurMaskSample& sample : samples)
        masks.push_back(decoded(sample));
    qsizetype bytes = 0;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const bool averaged = k > 0 && k + 1 < samples.size() && !masks[k].isNull() &&
                              masks[k - 1].size() == masks[k].size() &&
                              masks[k + 1].size() == masks[k].size();
        if (averaged) {
            const QImage& before = masks[k - 1];
            const QImage& own = masks[k];
            const QImage& after = masks[k + 1];
            Mask mask(std::size_t(own.width()) * std::size_t(own.height()));
            for (int y = 0; y < own.height(); ++y) {
                const uchar* a = before.constScanLine(y);
                const uchar* b = own.constScanLine(y);
                const uchar* c = after.constScanLine(y);
                for (int x = 0; x < own.width(); ++x)
                    mask[std::size_t(y) * std::size_t(own.width()) + std::size_t(x)] =
                        std::uint8_t((a[x] + 2 * b[x] + c[x] + 2) / 4);
            }
            samples[k].png = pngOf(mask, own.width(), own.height());
            if (samples[k].png->size() > VideoBlurMaskSample::maximumPngBytes)
                throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
        }
        if (samples[k].png)
            bytes += samples[k].png->size();
    }
    if (bytes > VideoBlurMaskAnalysisService::mostAnalysisBytes)
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
}

// The tracker's canvas of file frame `shown` as the frame at `time`, under the rule of the
// frames read here: one that starts after the time stands in only before the limit.
av::ImageGenerator::Image trackedFrame(QImage canvas, const av::PacketIndex& index,
                                       std::size_t shown, double time, double limit) {
    const double actual = index.seconds(index.entries()[shown].pts);
    if (actual > time && !(std::isfinite(actual) && actual < limit))
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    return {std::move(canvas), actual};
}

// The entry checks, in their order; all before the file is opened.
void checkRequest(const VideoBlurMaskAnalysisService::Request& request) {
    const VideoBlurRegion& region = request.region;
    if (region.end - region.start > VideoBlurMaskAnalysisService::longestRange)
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::rangeTooLong);
    const bool hasBaseLayouts = request.baseLayouts && !request.baseLayouts->empty();
    const double delta = request.sourceDelta;
    if (!region.isValid() || region.mode == VideoBlurMode::rectangle ||
        !VideoAutoZoom::valid(request.autoZooms.vector()) ||
        request.sourceWidth < leastSourceWidth ||
        request.sourceWidth > VerticalReframe::maximumSourceSide ||
        request.sourceHeight < leastSourceHeight ||
        request.sourceHeight > VerticalReframe::maximumSourceSide ||
        (request.plan &&
         (!request.plan->isValid() || !request.plan->covers(region.start, region.end))) ||
        !std::isfinite(delta) || region.start + delta < -deltaTolerance ||
        (request.sourceClock && (request.plan || !request.autoZooms.empty() || hasBaseLayouts)) ||
        (!request.sourceClock && delta != 0) ||
        (hasBaseLayouts && !VideoTrackingCanvas::drawsBaseLayouts()) ||
        request.maximumDimension < 2 ||
        request.maximumDimension > VideoBlurMaskAnalysisService::largestFrameSide)
        refuseRange();
}

// What a worker made of one frame: its mask, or in text mode its reading, or the error that
// kept it from one.
struct FrameMask {
    std::optional<QByteArray> png;
    std::optional<TextRegionWords::Reading> reading;
    std::exception_ptr error;
};

// Finds the masks of frames on workers of a pool of its own, each worker with a vision of its
// own, while the caller reads the next frames: the caller blocks a worker of the shared pool, so
// waiting there for tasks queued on that same pool could wait for ever. OpenCV keeps to the
// calling thread in each mask meanwhile, the pool keeping the cores busy.
class MaskWorkers {
public:
    MaskWorkers(std::function<BlurMaskVision()> makeVision, const CancellationTokenPtr& token)
        : makeVision(std::move(makeVision)) {
        if (token)
            following = token->onCancel([stop = stop] { stop->cancel(); });
        pool.setMaxThreadCount(std::max(QThread::idealThreadCount(), 1));
    }
    ~MaskWorkers() {
        stop->cancel();
        pool.waitForDone();
    }
    MaskWorkers(const MaskWorkers&) = delete;
    MaskWorkers& operator=(const MaskWorkers&) = delete;

    // How many frames may wait for their masks or be worked on at once.
    std::size_t window() const { return std::size_t(2 * pool.maxThreadCount()); }

    std::future<FrameMask> start(QImage image, QRectF box, VideoBlurMode mode,
                                 std::optional<VideoObjectSelection> selection) {
        return run([this, image = std::move(image), box, mode,
                    selection = std::move(selection)](BlurMaskVision& vision, FrameMask& made) {
            made.png =
                VideoBlurMaskAnalysisService::mask(image, box, mode, selection, vision, stop);
        });
    }

    // Reads a text region's crop where it differs from the crop of the frame before.
    std::future<FrameMask> startReading(QImage crop, QImage previous, bool whole) {
        return run([this, crop = std::move(crop), previous = std::move(previous),
                    whole](BlurMaskVision& vision, FrameMask& made) {
            made.reading = TextRegionWords::read(crop, previous, whole, vision.text(), stop);
        });
    }

private:
    std::future<FrameMask> run(std::function<void(BlurMaskVision&, FrameMask&)> work) {
        auto promise = std::make_shared<std::promise<FrameMask>>();
        std::future<FrameMask> result = promise->get_future();
        pool.start([this, promise, work = std::move(work)] {
            FrameMask made;
            try {
                Lease lease(*this);
                work(lease.vision, made);
            } catch (...) {
                made.error = std::current_exception();
            }
            promise->set_value(std::move(made));
        });
        return result;
    }

    // A vision taken from the idle ones (or made) for one mask, and given back.
    struct Lease {
        explicit Lease(MaskWorkers& owner) : owner(owner), vision(owner.take()) {}
        ~Lease() {
            const std::lock_guard lock(owner.mutex);
            owner.idle.push_back(std::move(vision));
        }
        MaskWorkers& owner;
        BlurMaskVision vision;
    };

    BlurMaskVision take() {
        {
            const std::lock_guard lock(mutex);
            if (!idle.empty()) {
                BlurMaskVision vision = std::move(idle.back());
                idle.pop_back();
                return vision;
            }
        }
        return makeVision();
    }

    std::function<BlurMaskVision()> makeVision;
    CancellationTokenPtr stop = CancellationToken::create();
    CancellationToken::Subscription following;
    vision::OpenCvThreadScope openCvOnCallers;
    std::mutex mutex;
    std::vector<BlurMaskVision> idle;
    // Destroyed (and waited for) first: its tasks use the members above.
    QThreadPool pool;
};

} // namespace

VideoBlurMaskAnalysisService::VideoBlurMaskAnalysisService()
    : VideoBlurMaskAnalysisService(
          [] { return std::make_unique<vision::OpenCvForegroundInstances>(); },
          [] { return std::make_unique<vision::TesseractTextFinder>(); }) {}

VideoBlurMaskAnalysisService::VideoBlurMaskAnalysisService(ForegroundFactory foreground,
                                                           TextFinderFactory text)
    : makeForeground(std::move(foreground)), makeTextFinder(std::move(text)) {}

BlurMaskVision VideoBlurMaskAnalysisService::vision() const {
    return BlurMaskVision(makeForeground(), makeTextFinder());
}

std::optional<QByteArray>
VideoBlurMaskAnalysisService::mask(const QImage& image, const QRectF& box, VideoBlurMode mode,
                                   const std::optional<VideoObjectSelection>& selection,
                                   BlurMaskVision& vision, const CancellationTokenPtr& token) {
    checkCancellation(token);
    if (mode == VideoBlurMode::rectangle)
        return std::nullopt;
    const QRect roi = maskArea(image, box);
    if (roi.isEmpty())
        return std::nullopt;
    if (mode == VideoBlurMode::text) {
        const std::vector<TextRegionWords::Word> words =
            TextRegionWords::readWhole(image.copy(roi), vision.text(), token);
        checkCancellation(token);
        return textPng(words, roi.size());
    }
    const QSize size = maskSize(roi.size());
    std::optional<Mask> drawn;
    if (selection)
        drawn =
            VideoObjectSelectionRenderer::pixels(image, QRectF(roi), size.width(), size.height(),
                                                 *selection, vision.foreground(), token);
    else
        drawn = foreground(image, roi, size.width(), size.height(), vision.foreground(), token);
    checkCancellation(token);
    if (!drawn)
        return std::nullopt;
    return pngUnlessEmpty(*drawn, size);
}

VideoBlurRegion VideoBlurMaskAnalysisService::analyze(const Request& request,
                                                      const Progress& onProgress,
                                                      const CancellationTokenPtr& token) const {
    // Whichever way the analysis ends, the tracker beside it no longer waits for it.
    struct Closing {
        ~Closing() {
            if (feed)
                feed->close();
        }
        TrackedCanvasFeed* feed;
    } feedClosing{request.tracked.get()};
    checkRequest(request);
    const double delta = request.sourceDelta;
    checkCancellation(token);
    TrackedCanvasFeed* const feed = request.tracked.get();
    // Beside a tracker the track grows as it goes on, and its result replaces the region.
    VideoBlurRegion region = request.region;
    if (feed)
        region.samples = CowVector<ReframeSample>();

    // The file and the analysed end on both time lines.
    const av::MediaAsset asset = av::MediaAsset::open(request.url);
    const av::MediaTrack* const video = asset.firstVideoTrack();
    if (!video)
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    const double duration = asset.duration();
    if (!std::isfinite(duration) || delta + region.end > duration + endTolerance)
        refuseRange();
    const double fileEnd = std::min(delta + region.end, duration);
    const double analysedEnd = fileEnd - delta;
    if (!(region.start < analysedEnd))
        refuseRange();

    // The canvas the region was tracked on, drawn from source frames.
    const TrackingCanvasState canvas{.sourceWidth = request.sourceWidth,
                                     .sourceHeight = request.sourceHeight,
                                     .plan = request.plan,
                                     .autoZooms = request.autoZooms,
                                     .foregroundBaseLayouts = request.baseLayouts};
    const bool drawsCanvas =
        canvas.plan || !canvas.autoZooms.empty() ||
        (canvas.foregroundBaseLayouts && !canvas.foregroundBaseLayouts->empty());
    const int side = request.maximumDimension;
    const QSize canvasSize =
        VideoTrackingCanvas::deliveredSize(canvas.width(), canvas.height(), side);
    av::ImageGenerator generator(request.url);
    generator.setAppliesPreferredTransform(true);
    generator.setMaximumSize(QSize(side, side));
    // On the source's clock the frames are read on from one opened file; made at the first
    // frame, so that a file that cannot be opened fails as each of its frames would.
    std::optional<SourceAnalysisVideoFrame::Reader> sourceFrames;
    // The frame shown at a reference time and its time on the file's line.
    const auto frameAt = [&](double time) -> av::ImageGenerator::Image {
        if (request.sourceClock) {
            if (!sourceFrames)
                sourceFrames.emplace(request.url, QSize(side, side));
            SourceAnalysisVideoFrame::Frame frame =
                sourceFrames->image(std::max(time + delta, 0.0), fileEnd, token);
            return {std::move(frame.image), frame.actualTime};
        }
        av::ImageGenerator::Image frame =
            AnalysisVideoFrame::image(generator, time, fileEnd, token);
        if (drawsCanvas)
            frame.image =
                VideoTrackingCanvas::image(frame.image, canvas, frame.actualTime, canvasSize);
        return frame;
    };

    std::vector<double> keyTimes;
    for (const BlurManualKey& key : region.manualKeys)
        keyTimes.push_back(key.time);
    const BlurMaskReferenceTimes reference =
        BlurMaskReferenceTimes::make(region.start, analysedEnd, keyTimes);
    const std::vector<double>& times = reference.times;

    // The file frame shown at each reference time, whose canvas the tracker makes as this
    // analysis would: the plain source canvas, at the same size.
    std::shared_ptr<const av::PacketIndex> index;
    std::vector<std::optional<std::size_t>> shownFrames(times.size());
    if (feed) {
        std::vector<std::size_t> wanted;
        if (!drawsCanvas && !request.sourceClock) {
            index = asset.packetIndex(video->id, token);
            for (std::size_t i = 0; i < times.size(); ++i)
                if ((shownFrames[i] = index->frameAt(index->streamTime(times[i]))))
                    wanted.push_back(*shownFrames[i]);
        }
        feed->want(std::move(wanted));
    }
    const std::vector<double> scenes = smartSceneStarts(request.plan);
    if (onProgress)
        onProgress(0);

    std::vector<VideoBlurMaskSample> samples;
    samples.reserve(times.size());
    qsizetype bytes = 0;
    std::size_t analysed = 0;
    std::size_t found = 0;
    std::exception_ptr lastError;
    // One frame that cannot be read or masked is remembered, and the walk goes on.
    const auto remember = [&](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            throw;
        } catch (const VideoBlurMaskAnalysisError&) {
            throw;
        } catch (...) {
            lastError = error;
            checkCancellation(token);
        }
    };
    // The frames whose masks are being found, in time order.
    struct Pending {
        bool review = false;
        std::optional<std::future<FrameMask>> mask;
    };
    std::deque<Pending> pending;
    MaskWorkers workers([this] { return vision(); }, token);
    // A text region's words, carried from frame to frame in time order; the crop of the frame
    // read last.
    TextRegionWords textWords;
    QImage previousCrop;
    std::size_t readings = 0;
    // Takes the oldest frame's mask back: its sample, in order.
    const auto settle = [&] {
        Pending oldest = std::move(pending.front());
        pending.pop_front();
        const double time = times[samples.size()];
        VideoBlurMaskSample sample{time, std::nullopt, true};
        if (oldest.mask) {
            FrameMask made = oldest.mask->get();
            if (made.error) {
                textWords.forget();
                remember(made.error);
            } else {
                ++analysed;
                bool partial = false;
                if (made.reading) {
                    const TextRegionWords::Reading& reading = *made.reading;
                    made.png = textPng(textWords.settle(reading), reading.crop.size());
                    partial = !textWords.isComplete();
                }
                const bool masked = made.png.has_value();
                if (masked) {
                    if (made.png->size() > VideoBlurMaskSample::maximumPngBytes ||
                        bytes + made.png->size() > mostAnalysisBytes)
                        throw VideoBlurMaskAnalysisError(
                            VideoBlurMaskAnalysisError::Case::cacheLimit);
                    bytes += made.png->size();
                    ++found;
                }
                sample = {time, std::move(made.png), oldest.review || !masked || partial};
            }
        }
        samples.push_back(std::move(sample));
        if (onProgress)
            onProgress(double(samples.size()) / double(times.size()));
    };

    std::size_t trackIndex = 0;
    const std::vector<ReframeSample> noTrack;
    for (std::size_t i = 0; i < times.size(); ++i) {
        checkCancellation(token);
        const double time = times[i];
        const double next = i + 1 < times.size() ? times[i + 1] : analysedEnd;
        std::optional<QImage> trackedCanvas;
        if (feed) {
            TrackedCanvasFeed::Taken taken = feed->take(time, shownFrames[i], token);
            if (taken.tracked)
                region = std::move(*taken.tracked);
            else if (!taken.samples.empty()) {
                std::vector<ReframeSample>& grown = region.samples->mutate();
                grown.insert(grown.end(), taken.samples.begin(), taken.samples.end());
            }
            trackedCanvas = std::move(taken.canvas);
        }
        const std::vector<ReframeSample>& track =
            region.samples ? region.samples->vector() : noTrack;
        bool review = reference.coarse ||
                      std::any_of(scenes.begin(), scenes.end(),
                                  [&](double start) { return time <= start && start < next; });
        while (trackIndex < track.size() && track[trackIndex].time <= time)
            ++trackIndex;
        if (trackIndex > 0 && !track[trackIndex - 1].confident)
            review = true;
        Pending frameMask{review, std::nullopt};
        try {
            av::ImageGenerator::Image frame = trackedCanvas
                                                  ? trackedFrame(std::move(*trackedCanvas), *index,
                                                                 *shownFrames[i], time, fileEnd)
                                                  : frameAt(time);
            const double actual = frame.actualTime - delta;
            if (actual < next && actual < analysedEnd) {
                const QRectF box =
                    region.pixelRect(frame.image.width(), frame.image.height(),
                                     request.sourceClock ? actual : time, false, true);
                if (region.mode == VideoBlurMode::text) {
                    const QRect area = maskArea(frame.image, box);
                    QImage crop = area.isEmpty() ? QImage() : frame.image.copy(area);
                    frameMask.mask = workers.startReading(crop, previousCrop,
                                                          readings++ % wholeReadSpacing == 0);
                    previousCrop = std::move(crop);
                } else {
                    frameMask.mask = workers.start(std::move(frame.image), box, region.mode,
                                                   region.objectSelection);
                }
            }
        } catch (...) {
            // The frames before it are settled first, so that the error remembered last is the
            // latest one's.
            while (!pending.empty())
                settle();
            remember(std::current_exception());
        }
        pending.push_back(std::move(frameMask));
        while (pending.size() > workers.window() || (!pending.empty() && !pending.front().mask))
            settle();
    }
    while (!pending.empty())
        settle();
    // The masks are the tracker's region's, once it has finished.
    if (feed)
        if (std::optional<VideoBlurRegion> tracked =
                feed->take(std::numeric_limits<double>::infinity(), std::nullopt, token).tracked)
            region = std::move(*tracked);
    checkCancellation(token);
    if (analysed == 0) {
        if (lastError)
            std::rethrow_exception(lastError);
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    }
    if (region.mode == VideoBlurMode::object && found == 0)
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound);
    if (region.mode == VideoBlurMode::object) {
        smoothObjectMasks(samples);
        bytes = 0;
        for (const VideoBlurMaskSample& sample : samples)
            bytes += sample.png ? sample.png->size() : 0;
    }
    VideoBlurMaskSample closing = samples.back();
    closing.time = region.end;
    if (closing.png && bytes + closing.png->size() > mostAnalysisBytes)
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::cacheLimit);
    samples.push_back(std::move(closing));

    return masked(region, std::move(samples));
}

VideoBlurRegion VideoBlurMaskAnalysisService::masked(VideoBlurRegion region,
                                                     std::vector<VideoBlurMaskSample> samples) {
    region.maskSamples = CowVector<VideoBlurMaskSample>(std::move(samples));
    region.maskBox = region.box;
    region.maskTrackingSamples = region.samples;
    region.maskSourceFrameTimes = region.sourceFrameTimes;
    region.maskManualKeys = region.manualKeys;
    region.maskObjectSelection = region.objectSelection;
    return region;
}

} // namespace morvane
