#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include "core/MorvaneError.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/vision/OpenCvForegroundInstances.h"
#include "platform/vision/TesseractTextFinder.h"
#include "reframe/AnalysisVideoFrame.h"
#include "reframe/render/VideoTrackingCanvas.h"
#include "tracking/BlurMaskReferenceTimes.h"
#include "tracking/SmartSceneStarts.h"
#include "tracking/VideoBlurMaskAnalysisError.h"
#include "tracking/VideoBlurMaskValidation.h"
#include "tracking/render/SourceAnalysisVideoFrame.h"
#include "tracking/render/VideoObjectSelectionRenderer.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <exception>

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

void checkCancellation(const CancellationTokenPtr& token) {
    if (token)
        token->checkCancellation();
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

// The boxes of the words read inside the box, filled.
Mask text(const QImage& image, const QRect& roi, int width, int height, BlurMaskVision& vision,
          const CancellationTokenPtr& token) {
    Mask mask(std::size_t(width) * std::size_t(height), 0);
    const QImage crop = image.copy(roi);
    if (crop.isNull())
        return mask;
    const auto& words = vision.words(crop, token);
    checkCancellation(token);
    for (const vision::TextFinder::Word& word : words) {
        if (word.confidence < VideoBlurMaskAnalysisService::leastWordConfidence ||
            word.text.trimmed().isEmpty())
            continue;
        const QRectF& box = word.box;
        const int left = std::max(int(std::floor(box.left() * width)), 0);
        const int right = std::min(int(std::ceil(box.right() * width)), width);
        const int top = std::max(int(std::floor(box.top() * height)), 0);
        const int bottom = std::min(int(std::ceil(box.bottom() * height)), height);
        for (int row = top; row < bottom; ++row)
            std::fill_n(mask.begin() + std::ptrdiff_t(row) * width + left,
                        std::max(right - left, 0), std::uint8_t(255));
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
        (hasBaseLayouts && !VideoTrackingCanvas::drawsBaseLayouts()))
        refuseRange();
}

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
    if (mode == VideoBlurMode::rectangle || box.isEmpty() || !box.isValid())
        return std::nullopt;
    const QRect roi = box.toAlignedRect().intersected(image.rect());
    if (roi.isEmpty() || roi.width() < 1 || roi.height() < 1)
        return std::nullopt;
    const double scale =
        std::min(double(largestMaskSide) / double(std::max(roi.width(), roi.height())), 1.0);
    const int width = std::max(int(std::ceil(roi.width() * scale)), 1);
    const int height = std::max(int(std::ceil(roi.height() * scale)), 1);
    std::optional<Mask> drawn;
    if (mode == VideoBlurMode::text)
        drawn = text(image, roi, width, height, vision, token);
    else if (selection)
        drawn = VideoObjectSelectionRenderer::pixels(image, QRectF(roi), width, height, *selection,
                                                     vision.foreground(), token);
    else
        drawn = foreground(image, roi, width, height, vision.foreground(), token);
    checkCancellation(token);
    if (!drawn || std::all_of(drawn->begin(), drawn->end(), [](std::uint8_t v) { return v == 0; }))
        return std::nullopt;
    return pngOf(*drawn, width, height);
}

VideoBlurRegion VideoBlurMaskAnalysisService::analyze(const Request& request,
                                                      const Progress& onProgress,
                                                      const CancellationTokenPtr& token) const {
    checkRequest(request);
    const VideoBlurRegion& region = request.region;
    const double delta = request.sourceDelta;
    checkCancellation(token);

    // The file and the analysed end on both time lines.
    const av::MediaAsset asset = av::MediaAsset::open(request.url);
    if (!asset.firstVideoTrack())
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
    const QSize canvasSize =
        VideoTrackingCanvas::deliveredSize(canvas.width(), canvas.height(), largestFrameSide);
    av::ImageGenerator generator(request.url);
    generator.setAppliesPreferredTransform(true);
    generator.setMaximumSize(QSize(largestFrameSide, largestFrameSide));
    // The frame shown at a reference time and its time on the file's line.
    const auto frameAt = [&](double time) -> av::ImageGenerator::Image {
        if (request.sourceClock) {
            SourceAnalysisVideoFrame::Frame frame = SourceAnalysisVideoFrame::image(
                request.url, QSize(largestFrameSide, largestFrameSide), std::max(time + delta, 0.0),
                fileEnd, token);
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
    const std::vector<double> scenes = smartSceneStarts(request.plan);
    if (onProgress)
        onProgress(0);

    BlurMaskVision maskVision = vision();
    std::vector<VideoBlurMaskSample> samples;
    qsizetype bytes = 0;
    std::size_t analysed = 0;
    std::size_t found = 0;
    std::exception_ptr lastError;
    std::size_t trackIndex = 0;
    const std::vector<ReframeSample> noTrack;
    const std::vector<ReframeSample>& track = region.samples ? region.samples->vector() : noTrack;
    for (std::size_t i = 0; i < times.size(); ++i) {
        checkCancellation(token);
        const double time = times[i];
        const double next = i + 1 < times.size() ? times[i + 1] : analysedEnd;
        bool review = reference.coarse ||
                      std::any_of(scenes.begin(), scenes.end(),
                                  [&](double start) { return time <= start && start < next; });
        while (trackIndex < track.size() && track[trackIndex].time <= time)
            ++trackIndex;
        if (trackIndex > 0 && !track[trackIndex - 1].confident)
            review = true;
        VideoBlurMaskSample sample{time, std::nullopt, true};
        try {
            const av::ImageGenerator::Image frame = frameAt(time);
            const double actual = frame.actualTime - delta;
            if (actual < next && actual < analysedEnd) {
                const QRectF box =
                    region.pixelRect(frame.image.width(), frame.image.height(),
                                     request.sourceClock ? actual : time, false, true);
                std::optional<QByteArray> png =
                    mask(frame.image, box, region.mode, region.objectSelection, maskVision, token);
                ++analysed;
                const bool masked = png.has_value();
                if (masked) {
                    if (png->size() > VideoBlurMaskSample::maximumPngBytes ||
                        bytes + png->size() > mostAnalysisBytes)
                        throw VideoBlurMaskAnalysisError(
                            VideoBlurMaskAnalysisError::Case::cacheLimit);
                    bytes += png->size();
                    ++found;
                }
                sample = {time, std::move(png), review || !masked};
            }
        } catch (const CancelledError&) {
            throw;
        } catch (const VideoBlurMaskAnalysisError&) {
            throw;
        } catch (...) {
            // One frame that cannot be read or masked: remembered, and the walk goes on.
            lastError = std::current_exception();
            checkCancellation(token);
        }
        samples.push_back(std::move(sample));
        if (onProgress)
            onProgress(double(i + 1) / double(times.size()));
    }
    checkCancellation(token);
    if (analysed == 0) {
        if (lastError)
            std::rethrow_exception(lastError);
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    }
    if (region.mode == VideoBlurMode::object && found == 0)
        throw VideoBlurMaskAnalysisError(VideoBlurMaskAnalysisError::Case::objectNotFound);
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
