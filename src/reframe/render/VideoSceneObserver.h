#pragma once

#include "platform/av/MediaAsset.h"
#include "platform/av/VideoFrameReader.h"
#include "platform/vision/OpenCvThreadScope.h"
#include "platform/vision/PersonDetector.h"
#include "platform/vision/SceneVision.h"
#include "reframe/SceneObserver.h"
#include "reframe/SmartSceneAnalyzer.h"
#include "reframe/render/PersonTrackingService.h"

#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace morvane {

// The frames of a video file described for the smart scene analysis: people and faces by the
// person detector, rectangles, signature and appearances by the scene vision, the baked camera
// window by its detection. Frames are decoded at most 640 pixels long. Sample frames are read
// forward by one reader on a decoding thread of their own, then converted and described ahead
// of the analysis on a pool of its own (at most `windowPerThread` samples in flight per pool
// thread), so that the reader only decodes, and the pool's threads give way to it
// (lowerThreadPriority); each decoded picture is released once converted and each image once
// described.
// Frames between two samples are read on demand, all of that stretch at once by a second reader
// and kept until the forward reading goes on: halving a cut between two samples then seeks once,
// not once a step. While an observer lives, OpenCV runs each call on its caller's thread (see
// vision::OpenCvThreadScope). One analysis uses one observer from one thread; destroying it
// stops and waits for the decoding thread and the pool.
class VideoSceneObserver : public SceneObserver {
public:
    // One detector per pool thread: a detector serves one call at a time.
    using DetectorFactory = std::function<std::unique_ptr<vision::PersonDetector>()>;

    static constexpr int frameSide = 640;
    static constexpr double minimumRectangleSize = 0.15;
    static constexpr double minimumRectangleConfidence = 0.7;
    static constexpr double minimumRectangleAspect = 0.1;
    static constexpr int maximumRectangles = 12;
    static constexpr double rectangleAngleTolerance = 10;
    static constexpr double uprightTolerance = 0.03;
    // Longer stretches between samples are not kept: each frame asked for is read alone.
    static constexpr std::size_t maximumFramesBetween = 64;
    // Samples in flight per pool thread: enough for the decoding thread and the pool to go on
    // while the caller halves a cut.
    static constexpr int windowPerThread = 4;
    // How many halving steps are described ahead at once: 1 + 2 + 4 frames.
    static constexpr int stepsDescribedAhead = 3;

    // Throws MorvaneError(invalidRange) for a file without video and MediaError when it cannot
    // be opened.
    VideoSceneObserver(const QString& url, double start, double end, DetectorFactory detectors,
                       std::shared_ptr<const vision::SceneVision> vision, int threads);
    ~VideoSceneObserver() override;

    double duration() const override;
    double nominalFrameRate() const override;
    SceneFrame begin(const std::vector<double>& sampleTimes,
                     const std::optional<SubjectBox>& referenceRegion,
                     const CancellationTokenPtr& token) override;
    SceneFrame next(const CancellationTokenPtr& token) override;
    SceneFrame at(double time, const CancellationTokenPtr& token) override;

    // OpenCV's person detectors, looking for bodies on the 640-pixel frames as they are.
    static DetectorFactory openCvDetectors();
    // Observers with these detectors and vision, `threads` wide (the machine's cores when 0).
    static SmartSceneAnalyzer::OpenObserver
    opener(DetectorFactory detectors, std::shared_ptr<const vision::SceneVision> vision,
           int threads = 0);
    // The analyzer of the editor: observers on OpenCV, subjects tracked by `tracking`.
    static SmartSceneAnalyzer analyzer(std::shared_ptr<const PersonTrackingService> tracking);

private:
    // The frame shown at `time`; a video that starts later shows its first frame before the end
    // of the range. Throws MorvaneError(frameUnavailable) when there is none.
    std::size_t shownFrame(const av::PacketIndex& index, double time) const;
    // What one thread describes frames with: a detector serves one call at a time, and a
    // converter keeps its scaling set up from one picture to the next.
    struct Tools {
        std::unique_ptr<vision::PersonDetector> detector;
        av::FrameConverter converter;
        // For the thumbnails of FrameJump, kept apart so that each converter keeps its size.
        av::FrameConverter thumbnails;
    };
    // The FrameJump thumbnail of a frame and its time, limited to the range.
    struct Thumbnail {
        double time = 0;
        std::vector<std::uint8_t> luma;
    };
    // A sample being read and described, and the thumbnails of the frames between the sample
    // before it and it.
    struct Flight {
        std::future<SceneFrame> frame;
        std::vector<std::future<Thumbnail>> between;
    };
    struct IdleTools {
        std::mutex mutex;
        std::vector<std::unique_ptr<Tools>> tools;
    };
    // Gives leased tools back to the idle ones.
    struct ReturnTools {
        IdleTools* idle;
        void operator()(Tools* tools) const;
    };
    using ToolsLease = std::unique_ptr<Tools, ReturnTools>;

    // The decoded picture of the sample at `time`, read forward.
    av::VideoFrameReader::Picture samplePicture(double time, const CancellationTokenPtr& token);
    // The picture shown at `time`, from the frames kept between the samples around it.
    const av::VideoFrame& frameBetweenSamples(double time, const CancellationTokenPtr& token);
    // Describes on the pool, all at once, the kept frames that the first steps of halving the
    // stretch between the two samples ask for after its middle at `middle`.
    void describeAhead(double middle);
    // Forgets the kept frames and their descriptions.
    void forgetBetween();
    // Everything but the distances and the thumbnail; any thread.
    SceneFrame describe(const QImage& image, double actualTime, const CancellationTokenPtr& token,
                        Tools& tools);
    // The thumbnail of a picture this observer's reader read; any thread.
    Thumbnail thumbnailOf(const av::VideoFrameReader::Picture& picture, Tools& tools) const;
    void measure(SceneFrame& frame, const QImage& image) const;
    SceneFrame describeAndMeasure(const QImage& image, double actualTime,
                                  const CancellationTokenPtr& token, Tools& tools);
    // Describes and measures the picture on the pool, the result (with the thumbnail) into
    // `promise`.
    void describeOnPool(QImage image, double time, std::vector<std::uint8_t> thumbnail,
                        std::shared_ptr<std::promise<SceneFrame>> promise, int priority);
    // Makes the thumbnail of a picture on the pool, ahead of the descriptions, for each of the
    // frames it stands for.
    void thumbnailOnPool(std::shared_ptr<av::VideoFrameReader::Picture> picture,
                         std::vector<std::shared_ptr<std::promise<Thumbnail>>> promises);
    // Runs `work` on the pool with tools of its own; a failure goes into `promise`.
    void onPool(int priority, std::shared_ptr<std::promise<SceneFrame>> promise,
                std::function<void(Tools&)> work);
    // Fills the read-ahead window: each sample is read on the decoding thread, then converted and
    // described on the pool; so are the thumbnails of the frames between two samples.
    void readAhead(const CancellationTokenPtr& token);

    ToolsLease leaseTools();

    double start;
    double end;
    av::MediaAsset asset;
    double rate = 0;
    av::VideoFrameReader reader;
    av::VideoFrameReader refiner;
    std::vector<av::VideoFrame> between;
    std::map<std::size_t, std::shared_future<SceneFrame>> describedBetween;
    DetectorFactory makeDetector;
    std::shared_ptr<const vision::SceneVision> vision;
    std::optional<vision::SceneVision::Appearance> reference;
    std::vector<double> samples;
    std::size_t nextToRead = 0;
    // The frame of the sample read last, and its thumbnail, for the steps into the next one.
    std::size_t plannedFrame = 0;
    std::vector<std::uint8_t> lastThumbnail;
    std::deque<Flight> inFlight;
    std::size_t window = 2;
    // Cancelled when the observer goes, so that descriptions under way stop early.
    CancellationTokenPtr stopping = CancellationToken::create();
    std::optional<CancellationToken::Subscription> forwarding;

    IdleTools idle;
    // The pool keeps the cores busy with OpenCV calls: OpenCV's own threads stay out while the
    // pool works.
    vision::OpenCvThreadScope openCvOnCallers;
    // The frames between two samples are asked for one after another while the samples ahead
    // wait on the pool: they go first. Decoded pictures go before both, to be converted and let
    // go of.
    static constexpr int samplePriority = 0;
    static constexpr int betweenPriority = 1;
    static constexpr int conversionPriority = 2;
    QThreadPool pool;
    // Reads the samples in order with `reader`, one at a time, so that decoding goes on while
    // the caller waits for a description or reads the frames between samples. Destroyed (and
    // waited for) first: its tasks hand pictures on to `pool`.
    QThreadPool decoding;
};

} // namespace morvane
