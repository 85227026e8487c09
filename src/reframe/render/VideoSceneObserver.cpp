/*
 * Reads a video at a list of sample times and describes each sampled frame: people, faces,
 * rectangles, webcam layouts, a signature and the distance to a reference look. begin() must come
 * first, with at least one time; next() then hands out the remaining samples in order, and at()
 * looks at frames between them. One decoding thread reads forward through `reader` while a pool
 * converts and describes, and the futures in `inFlight` keep the results in sample order. at()
 * uses a second reader, `refiner`, on the calling thread, so its jumps do not disturb the forward
 * read.
 */
#include "reframe/render/VideoSceneObserver.h"

#include "core/MorvaneError.h"
#include "platform/ThreadPriority.h"
#include "platform/image/LumaPlane.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "platform/vision/OpenCvSceneVision.h"
#include "reframe/FrameJump.h"
#include "reframe/SceneBoxes.h"
#include "reframe/VerticalReframe.h"

#include <QThread>

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

av::MediaAsset openVideo(const QString& url) {
    av::MediaAsset asset = av::MediaAsset::open(url);
    // Refusing a file without a video track here lets the constructor and readerOptions() take
    // front() of the track list.
    if (asset.tracks(av::MediaType::video).empty())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    return asset;
}

av::VideoFrameReader::Options readerOptions(const av::MediaAsset& asset) {
    // Both readers get the same track, size limit and orientation, so the frames of at() are
    // comparable with the samples.
    av::VideoFrameReader::Options options;
    options.maximumSize = QSize(VideoSceneObserver::frameSide, VideoSceneObserver::frameSide);
    options.appliesPreferredTransform = true;
    options.trackId = asset.tracks(av::MediaType::video).front().id;
    return options;
}

// The smallest whole-pixel rectangle holding the box on a picture of the given size.
QRect pixelRect(const SubjectBox& box, QSize size) {
    // Edges are rounded outwards: x 0.25 and width 0.25 on a picture 50 wide span 12.5 to 25, so
    // the rectangle starts at 12 and is 13 wide.
    const double left = std::floor(box.x * size.width());
    const double top = std::floor(box.y * size.height());
    const double right = std::ceil((box.x + box.width) * size.width());
    const double bottom = std::ceil((box.y + box.height) * size.height());
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

} // namespace

// The rate and both readers are initialised from `asset`, so it must be declared before them in
// the class.
VideoSceneObserver::VideoSceneObserver(const QString& url, double start, double end,
                                       DetectorFactory detectors,
                                       std::shared_ptr<const vision::SceneVision> vision,
                                       int threads)
    : start(start), end(end), asset(openVideo(url)),
      rate(asset.tracks(av::MediaType::video).front().frameRate), reader(url, readerOptions(asset)),
      refiner(url, readerOptions(asset)), makeDetector(std::move(detectors)),
      vision(std::move(vision)) {
    pool.setMaxThreadCount(std::max(threads, 1));
    // A single decoding thread runs the tasks of readAhead() in the order they were queued, which
    // keeps `reader` moving forward for one task at a time.
    decoding.setMaxThreadCount(1);
    // Bounds the samples in flight, and with them the pictures held in memory, in proportion to
    // the threads that work on them.
    window = std::size_t(windowPerThread * pool.maxThreadCount());
}

VideoSceneObserver::~VideoSceneObserver() {
    // Queued tasks use this object, so they are told to stop and then waited for. Decoding goes
    // first because its tasks put new work on the pool; waiting for the pool first could miss that
    // work.
    stopping->cancel();
    decoding.waitForDone();
    pool.waitForDone();
}

double VideoSceneObserver::duration() const {
    return asset.duration();
}

double VideoSceneObserver::nominalFrameRate() const {
    return rate;
}

SceneFrame VideoSceneObserver::begin(const std::vector<double>& sampleTimes,
                                     const std::optional<SubjectBox>& referenceRegion,
                                     const CancellationTokenPtr& token) {
    // The callback holds the shared stop token and not this object. It carries the caller's cancel
    // to the background tasks, which check `stopping` and not `token`.
    if (token)
        forwarding = token->onCancel([stop = stopping] { stop->cancel(); });
    samples = sampleTimes;
    // The first sample is read on this thread, so reading ahead starts with the second.
    nextToRead = 1;
    const ToolsLease tools = leaseTools();
    const av::VideoFrameReader::Picture decoded = samplePicture(samples.front(), token);
    plannedFrame = decoded.index;
    const av::VideoFrame picture = reader.converted(decoded, tools->converter);
    // describe() and measure() are called apart here, unlike in describeAndMeasure(), because the
    // reference look is taken from the people found on this very frame.
    SceneFrame frame = describe(picture.image, picture.time, token, *tools);
    frame.thumbnail = thumbnailOf(decoded, *tools).luma;
    lastThumbnail = frame.thumbnail;
    // `reference` must be set before readAhead() starts the pool tasks, which read it without a
    // lock. Without a valid match it stays empty and measure() does nothing.
    if (referenceRegion) {
        const SubjectBox box =
            SmartSceneAnalyzer::referenceBox(frame.peopleBoxes(), *referenceRegion);
        if (box.isValid())
            reference = vision->appearance(picture.image, pixelRect(box, picture.image.size()));
    }
    measure(frame, picture.image);
    // The samples after the first are read and described while the caller looks at this one.
    readAhead(token);
    return frame;
}

SceneFrame VideoSceneObserver::next(const CancellationTokenPtr& token) {
    forgetBetween();
    readAhead(token);
    // Nothing in flight after reading ahead means that the sample list is used up.
    if (inFlight.empty())
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    Flight first = std::move(inFlight.front());
    inFlight.pop_front();
    // Blocks until the pool has described the sample; a failure on a background thread is thrown
    // here.
    SceneFrame frame = first.frame.get();
    // With samples on frames 10 and 13, this loop gives the steps 10 to 11 and 11 to 12, and the
    // line after it gives 12 to 13.
    for (std::future<Thumbnail>& between : first.between) {
        Thumbnail thumbnail = between.get();
        frame.steps.push_back({thumbnail.time, FrameJump::between(lastThumbnail, thumbnail.luma)});
        lastThumbnail = std::move(thumbnail.luma);
    }
    frame.steps.push_back({frame.time, FrameJump::between(lastThumbnail, frame.thumbnail)});
    lastThumbnail = frame.thumbnail;
    // Refills the place freed above at once, so the background threads keep working while the
    // caller looks at this frame.
    readAhead(token);
    return frame;
}

SceneFrame VideoSceneObserver::at(double time, const CancellationTokenPtr& token) {
    const av::VideoFrame& picture = frameBetweenSamples(time, token);
    // An empty map is taken as the first look into this gap, with `time` as its middle. `picture`
    // stays valid because describeAhead() only reads `between`.
    if (describedBetween.empty())
        describeAhead(time);
    if (const auto ahead = describedBetween.find(picture.index); ahead != describedBetween.end())
        return ahead->second.get();
    // A frame that was not foreseen is described on the calling thread.
    return describeAndMeasure(picture.image, picture.time, token, *leaseTools());
}

const av::VideoFrame& VideoSceneObserver::frameBetweenSamples(double time,
                                                              const CancellationTokenPtr& token) {
    checkCancellation(token);
    const av::PacketIndex& index = refiner.index();
    const std::size_t shown = shownFrame(index, time);
    // Used before reading and again after it, since the read may not have delivered the wanted
    // frame.
    const auto kept = [&] {
        return std::find_if(between.begin(), between.end(),
                            [shown](const av::VideoFrame& frame) { return frame.index == shown; });
    };
    if (auto found = kept(); found != between.end())
        return *found;
    forgetBetween();
    // Finds the samples on either side: with samples at 0, 1 and 2, a time of 1.4 gives the
    // stretch from 1 to 2. Before the first sample the stretch starts at the time itself, and
    // after the last it runs to `end`.
    const auto after = std::upper_bound(samples.begin(), samples.end(), time);
    const double from = after == samples.begin() ? time : *(after - 1);
    const double to = after == samples.end() ? end : *after;
    const std::size_t first = index.frameAt(index.streamTime(from)).value_or(shown);
    const std::size_t afterLast = index.firstFrameAtOrAfter(index.streamTime(to));
    // The whole gap is decoded in one forward pass, so later requests inside it are answered from
    // `between`. A gap of more than maximumFramesBetween frames is not held in memory; the single
    // frame is fetched below.
    if (first <= shown && shown < afterLast && afterLast - first <= maximumFramesBetween)
        refiner.readForward(
            from, to,
            [this](av::VideoFrame&& frame) {
                between.push_back(std::move(frame));
                return true;
            },
            token);
    checkCancellation(token);
    if (auto found = kept(); found != between.end())
        return *found;
    forgetBetween();
    between.push_back(refiner.frame(shown, token));
    return between.back();
}

void VideoSceneObserver::describeAhead(double middle) {
    // This also covers the fallback of frameBetweenSamples() that holds a single frame.
    if (between.size() < 3)
        return;
    const auto shownTime = [this](const av::VideoFrame& frame) {
        return std::min(std::max(start, frame.time), end);
    };
    const auto shownAt = [this](double time) -> const av::VideoFrame* {
        const av::PacketIndex& index = refiner.index();
        const std::optional<std::size_t> shown = index.frameAt(index.streamTime(time));
        const auto found =
            std::find_if(between.begin(), between.end(), [&](const av::VideoFrame& frame) {
                return shown && frame.index == *shown;
            });
        return found == between.end() ? nullptr : &*found;
    };
    // The halving keeps the frame times of its two ends and asks for the frame at their middle.
    const double lower = shownTime(between.front());
    // The upper end is inferred by taking the first request as the midpoint: a lower end of 1.0
    // and a middle of 1.4 give 1.8. Each round describes the middle frame of every stretch and
    // splits it in two, so whichever half the caller goes on with, its middle is already under
    // way.
    std::vector<std::pair<double, double>> stretches{{lower, 2 * middle - lower}};
    for (int step = 0; step < stepsDescribedAhead; ++step) {
        std::vector<std::pair<double, double>> halves;
        for (const auto& [low, high] : stretches) {
            // At 25 frames a second the limit is 0.044 seconds: a stretch of about one frame has
            // nothing inside left to describe.
            if (high - low <= 1.1 / rate)
                continue;
            const av::VideoFrame* frame = shownAt((low + high) * 0.5);
            if (!frame)
                continue;
            const double time = shownTime(*frame);
            // A middle that falls on either end would not shorten the stretch; the margin absorbs
            // rounding in the times.
            if (!(time > low + 0.0001 && time < high - 0.0001))
                continue;
            auto promise = std::make_shared<std::promise<SceneFrame>>();
            // The future is shared so that at() can ask for the same frame more than once.
            describedBetween.emplace(frame->index, promise->get_future().share());
            describeOnPool(frame->image, frame->time, {}, std::move(promise), betweenPriority);
            halves.emplace_back(low, time);
            halves.emplace_back(time, high);
        }
        stretches = std::move(halves);
    }
}

void VideoSceneObserver::forgetBetween() {
    // Tasks still running for the dropped entries hold their own image and promise, so they can
    // finish without these lists.
    between.clear();
    describedBetween.clear();
}

void VideoSceneObserver::readAhead(const CancellationTokenPtr& token) {
    while (inFlight.size() < window && nextToRead < samples.size()) {
        checkCancellation(token);
        const double time = samples[nextToRead++];
        const std::size_t shown = shownFrame(reader.index(), time);
        Flight flight;
        auto promise = std::make_shared<std::promise<SceneFrame>>();
        flight.frame = promise->get_future();
        std::vector<std::shared_ptr<std::promise<Thumbnail>>> thumbnails;
        // plannedFrame is the last frame already given to a flight. If it is 10 and this sample
        // shows frame 13, thumbnails are promised for 11 and 12; if two samples show the same
        // frame, none are.
        const std::size_t firstBetween = plannedFrame + 1;
        for (std::size_t frame = firstBetween; frame < shown; ++frame) {
            thumbnails.push_back(std::make_shared<std::promise<Thumbnail>>());
            flight.between.push_back(thumbnails.back()->get_future());
        }
        plannedFrame = std::max(plannedFrame, shown);
        // Queued before its task starts, the flight fixes the order of the results, whatever order
        // the pool finishes in.
        inFlight.push_back(std::move(flight));
        decoding.start([this, promise, thumbnails = std::move(thumbnails), firstBetween, time] {
            // Counts the thumbnail promises already given to the pool. Those belong to the task
            // there and must not be set again in the catch block.
            std::size_t handed = 0;
            try {
                while (handed < thumbnails.size()) {
                    checkCancellation(stopping);
                    std::optional<av::VideoFrameReader::Picture> between =
                        reader.readPictureOn(firstBetween + handed, false, stopping);
                    if (!between)
                        throw MorvaneError(MorvaneError::Case::frameUnavailable);
                    // A damaged frame passed over stands in for those it skipped.
                    const std::size_t through =
                        std::min(std::max(between->index, firstBetween + handed) - firstBetween + 1,
                                 thumbnails.size());
                    // If frame 11 was wanted first and the reader came back with 13, `through` is
                    // 3 and one thumbnail settles 11, 12 and 13, up to the number promised. The
                    // inner max keeps `through` above `handed`, so the loop moves on each time.
                    thumbnailOnPool(
                        std::make_shared<av::VideoFrameReader::Picture>(std::move(*between)),
                        {thumbnails.begin() + std::ptrdiff_t(handed),
                         thumbnails.begin() + std::ptrdiff_t(through)});
                    handed = through;
                }
                auto picture =
                    std::make_shared<av::VideoFrameReader::Picture>(samplePicture(time, stopping));
                // Converted on the pool ahead of the descriptions waiting there, so that this
                // thread only decodes and few decoded pictures are held at once.
                onPool(conversionPriority, promise, [this, promise, picture](Tools& tools) {
                    av::VideoFrame frame = reader.converted(*picture, tools.converter);
                    std::vector<std::uint8_t> thumbnail = thumbnailOf(*picture, tools).luma;
                    // Released now, because the description may wait in the pool and needs only
                    // the converted image.
                    picture->decoded.reset();
                    describeOnPool(std::move(frame.image), frame.time, std::move(thumbnail),
                                   promise, samplePriority);
                });
            } catch (...) {
                // The promises not yet handed over get the error itself, so next() throws the real
                // cause instead of a broken promise.
                for (; handed < thumbnails.size(); ++handed)
                    thumbnails[handed]->set_exception(std::current_exception());
                promise->set_exception(std::current_exception());
            }
        });
    }
}

void VideoSceneObserver::thumbnailOnPool(
    std::shared_ptr<av::VideoFrameReader::Picture> picture,
    std::vector<std::shared_ptr<std::promise<Thumbnail>>> promises) {
    pool.start(
        [this, picture = std::move(picture), promises = std::move(promises)] {
            lowerThreadPriority();
            try {
                const ToolsLease tools = leaseTools();
                const Thumbnail thumbnail = thumbnailOf(*picture, *tools);
                picture->decoded.reset();
                for (const auto& promise : promises)
                    promise->set_value(thumbnail);
            } catch (...) {
                for (const auto& promise : promises)
                    promise->set_exception(std::current_exception());
            }
        },
        conversionPriority);
}

VideoSceneObserver::Thumbnail
VideoSceneObserver::thumbnailOf(const av::VideoFrameReader::Picture& picture, Tools& tools) const {
    const av::VideoFrame frame =
        reader.converted(picture, tools.thumbnails, QSize(FrameJump::width, FrameJump::width));
    // The time is clamped as in describe(): a frame that began at 9.98 counts as 10 when the range
    // starts at 10.
    return {std::min(std::max(start, frame.time), end),
            image::lumaPlane(frame.image, QSize(FrameJump::width, FrameJump::height))};
}

void VideoSceneObserver::describeOnPool(QImage image, double time,
                                        std::vector<std::uint8_t> thumbnail,
                                        std::shared_ptr<std::promise<SceneFrame>> promise,
                                        int priority) {
    // The work holds the promise to deliver the frame, and onPool() holds it to deliver an
    // exception. It sits behind a shared pointer because std::function needs a copyable callable
    // and a std::promise cannot be copied. The thumbnail is moved out, so the work may run only
    // once.
    onPool(priority, promise,
           [this, promise, image = std::move(image), time,
            thumbnail = std::move(thumbnail)](Tools& tools) mutable {
               SceneFrame frame = describeAndMeasure(image, time, stopping, tools);
               frame.thumbnail = std::move(thumbnail);
               promise->set_value(std::move(frame));
           });
}

void VideoSceneObserver::onPool(int priority, std::shared_ptr<std::promise<SceneFrame>> promise,
                                std::function<void(Tools&)> work) {
    pool.start(
        [this, promise = std::move(promise), work = std::move(work)] {
            lowerThreadPriority();
            try {
                // The lease lasts until the work returns, so two tasks never use one set of tools
                // at once. Taking it inside the try lets a detector that fails to build reach the
                // promise as well.
                work(*leaseTools());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        priority);
}

std::size_t VideoSceneObserver::shownFrame(const av::PacketIndex& index, double time) const {
    std::optional<std::size_t> shown = index.frameAt(index.streamTime(time));
    // A time before the first frame gets that frame, provided it starts before `end`: with a first
    // frame at 0.04, a time of 0 gives frame 0.
    if (!shown && !index.empty() && index.seconds(index.entries().front().pts) > time &&
        index.seconds(index.entries().front().pts) < end)
        shown = 0;
    if (!shown)
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    return *shown;
}

av::VideoFrameReader::Picture VideoSceneObserver::samplePicture(double time,
                                                                const CancellationTokenPtr& token) {
    checkCancellation(token);
    // Read on without jumping to a later key frame: a jump may land past the sample when the
    // decoder already holds the key frame's packet, or when a reference frame's packet carries no
    // time, and each sample must be the frame shown at its time.
    std::optional<av::VideoFrameReader::Picture> picture =
        reader.readPictureOn(shownFrame(reader.index(), time), false, token);
    checkCancellation(token);
    // Tested after the cancellation check, so a cancelled read is not reported as a missing frame.
    if (!picture)
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    return std::move(*picture);
}

SceneFrame VideoSceneObserver::describeAndMeasure(const QImage& image, double actualTime,
                                                  const CancellationTokenPtr& token, Tools& tools) {
    SceneFrame frame = describe(image, actualTime, token, tools);
    measure(frame, image);
    return frame;
}

SceneFrame VideoSceneObserver::describe(const QImage& image, double actualTime,
                                        const CancellationTokenPtr& token, Tools& tools) {
    const vision::PersonDetector::Detections found = tools.detector->detect(image, token);

    SceneFrame frame;
    frame.time = std::min(std::max(start, actualTime), end);
    std::vector<SubjectBox> humans;
    // Bodies and upper bodies go into one list; a person found both ways is left to
    // mergedCandidates() to reduce to one box.
    for (const auto* list : {&found.bodies, &found.upperBodies})
        for (const vision::PersonDetector::Box& body : *list)
            if (body.confidence > PersonTrackingService::humanConfidence)
                humans.push_back(SubjectBox::fromRect(body.rect));
    for (const vision::PersonDetector::Box& face : found.faces) {
        const SubjectBox box = SubjectBox::fromRect(face.rect);
        if (face.confidence > PersonTrackingService::faceConfidence && box.isValid())
            frame.faces.push_back(box);
    }
    // People are settled before the window search below, so the faces found there extend
    // frame.faces but add no person.
    std::vector<SubjectBox> people = PersonTrackingService::mergedCandidates(humans, frame.faces);
    // Sorting by area before the cut to maximumPeople keeps the largest; being stable, it leaves
    // equal areas in left to right order.
    std::stable_sort(people.begin(), people.end(), [](const SubjectBox& a, const SubjectBox& b) {
        return SceneBoxes::area(a) > SceneBoxes::area(b);
    });
    for (std::size_t i = 0; i < std::min(people.size(), SceneFrame::maximumPeople); ++i)
        frame.people.push_back({people[i]});

    checkCancellation(token);
    for (const vision::SceneVision::Quad& quad :
         vision->rectangles(image, minimumRectangleSize, minimumRectangleConfidence,
                            minimumRectangleAspect, maximumRectangles, rectangleAngleTolerance)) {
        // Shapes whose top or bottom edge slopes are dropped, since the box built below is
        // axis-aligned and spans the outermost corners.
        if (std::abs(quad.topLeft.y() - quad.topRight.y()) >= uprightTolerance ||
            std::abs(quad.bottomLeft.y() - quad.bottomRight.y()) >= uprightTolerance)
            continue;
        const double left = std::min(quad.topLeft.x(), quad.bottomLeft.x());
        const double right = std::max(quad.topRight.x(), quad.bottomRight.x());
        const double top = std::min(quad.topLeft.y(), quad.topRight.y());
        const double bottom = std::max(quad.bottomLeft.y(), quad.bottomRight.y());
        const SubjectBox box{left, top, right - left, bottom - top};
        if (box.isValid())
            frame.rectangles.push_back(box);
    }
    frame.signature = vision->signature(image);
    const std::vector<SubjectBox> windows = BakedWebcamLayout::windows(image);
    // The face in a camera window of a few hundredths of a screen recording is too small for
    // the search of the whole picture: it is looked for in each window that may be a camera,
    // the window enlarged.
    for (const SubjectBox& window : windows) {
        // frame.faces grows during this loop, so a face found in one window can spare the search
        // of a later window that holds it too.
        if (!BakedWebcamLayout::mayBeCamera(window, image.width(), image.height()) ||
            std::any_of(frame.faces.begin(), frame.faces.end(), [&](const SubjectBox& face) {
                return BakedWebcamLayout::holdsFace(window, face);
            }))
            continue;
        checkCancellation(token);
        // Clipped because rounding outwards can reach past the picture's edge.
        const QRect pixels = pixelRect(window, image.size()).intersected(image.rect());
        for (const vision::PersonDetector::Box& face :
             tools.detector->faces(image.copy(pixels), token)) {
            // Takes the face from fractions of the crop to fractions of the picture: in a picture
            // 1280 wide, a crop that starts at 960 and is 320 wide, with a face at 0.25, gives
            // (960 + 80) / 1280 = 0.8125.
            const SubjectBox box{(pixels.x() + face.rect.x() * pixels.width()) / image.width(),
                                 (pixels.y() + face.rect.y() * pixels.height()) / image.height(),
                                 face.rect.width() * pixels.width() / image.width(),
                                 face.rect.height() * pixels.height() / image.height()};
            if (face.confidence > PersonTrackingService::faceConfidence && box.isValid())
                frame.faces.push_back(box);
        }
    }
    // A layout built on a face is preferred; the faceless ones are collected only when there is
    // none.
    if (!frame.faces.empty())
        frame.bakedLayout = BakedWebcamLayout::select(frame.faces, windows, frame.rectangles,
                                                      image.width(), image.height());
    if (!frame.bakedLayout)
        frame.facelessLayouts =
            BakedWebcamLayout::faceless(windows, frame.rectangles, image.width(), image.height());
    return frame;
}

void VideoSceneObserver::measure(SceneFrame& frame, const QImage& image) const {
    if (!reference)
        return;
    std::vector<std::optional<double>> distances;
    for (const ScenePerson& person : frame.people) {
        const SubjectBox box = SmartSceneAnalyzer::comparisonBox(person.box, frame.faces);
        const auto look =
            box.isValid() ? vision->appearance(image, pixelRect(box, image.size())) : std::nullopt;
        // One entry is added per person even when no look could be taken, so the positions match
        // those in frame.people.
        distances.push_back(look ? vision->distance(*reference, *look) : std::nullopt);
    }
    frame.referenceDistances = std::move(distances);
}

VideoSceneObserver::ToolsLease VideoSceneObserver::leaseTools() {
    {
        // The lock covers only the idle list. A new set of tools is built outside it, so a slow
        // detector start does not hold up other threads.
        const std::lock_guard lock(idle.mutex);
        if (!idle.tools.empty()) {
            Tools* tools = idle.tools.back().release();
            idle.tools.pop_back();
            return ToolsLease(tools, {&idle});
        }
    }
    return ToolsLease(new Tools{makeDetector(), {}, {}}, {&idle});
}

void VideoSceneObserver::ReturnTools::operator()(Tools* tools) const {
    // Runs when a lease ends and puts the tools back on the idle list instead of destroying them,
    // so the detector is reused. The list must outlive every lease.
    std::unique_ptr<Tools> owned(tools);
    const std::lock_guard lock(idle->mutex);
    idle->tools.push_back(std::move(owned));
}

VideoSceneObserver::DetectorFactory VideoSceneObserver::openCvDetectors() {
    // Each call builds a new detector, so every set of tools has its own.
    return [] {
        return std::make_unique<vision::OpenCvPersonDetector>(
            vision::OpenCvPersonDetector::defaultCascadeFolder(), frameSide);
    };
}

SmartSceneAnalyzer::OpenObserver
VideoSceneObserver::opener(DetectorFactory detectors,
                           std::shared_ptr<const vision::SceneVision> vision, int threads) {
    // The detector factory is copied for each observer, while all of them share one vision object,
    // which must accept calls from several threads. A thread count of zero or less selects the
    // ideal count of the machine.
    return [detectors = std::move(detectors), vision = std::move(vision),
            threads](const QString& url, double start, double end, const CancellationTokenPtr&) {
        return std::make_unique<VideoSceneObserver>(url, start, end, detectors, vision,
                                                    threads > 0 ? threads
                                                                : QThread::idealThreadCount());
    };
}

SmartSceneAnalyzer
VideoSceneObserver::analyzer(std::shared_ptr<const PersonTrackingService> tracking) {
    return SmartSceneAnalyzer(
        opener(openCvDetectors(), std::make_shared<vision::OpenCvSceneVision>()),
        [tracking](const QString& url, double start, double end,
                   const std::vector<SubjectBox>& subjects, std::int64_t sourceWidth,
                   std::int64_t sourceHeight, const SmartSceneAnalyzer::Progress& onProgress,
                   const CancellationTokenPtr& token) {
            // The captured shared pointer keeps the service alive as long as the callback exists;
            // it must not be null when subjects are tracked.
            return tracking->trackMany(url, start, end, subjects, sourceWidth, sourceHeight,
                                       onProgress, token);
        });
}

} // namespace morvane
