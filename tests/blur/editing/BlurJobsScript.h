#pragma once

#include "blur/editing/BlurAnalysisServices.h"
#include "platform/CancelledError.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::test {

// Stand-ins for the tracker and the mask analysis of blur jobs: what they answer is set by the
// test before a job starts, they write down what they were asked, and each can be held until
// the test lets it go (or its token fires) so that the test can act while a job runs.
struct BlurJobsScript {
    using Progress = std::function<void(double)>;

    BlurJobsScript() = default;
    BlurJobsScript(const BlurJobsScript&) = delete;
    BlurJobsScript& operator=(const BlurJobsScript&) = delete;
    // A job's worker may still be inside a call when the test ends (its token fired, the editor
    // moved on): the script lets every call go and outlives them.
    ~BlurJobsScript() {
        holdsTracking = false;
        holdsMasks = false;
        stepsMaskReports = false;
        while (callsInside > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Tracked samples for a request: by default a sure one at `from` and one at the end, both at
    // the seed box's centre moved right by 0.05 at the end.
    std::function<std::vector<ReframeSample>(const ObjectTracker::Request&)> samples =
        [](const ObjectTracker::Request& request) {
            const SubjectBox& box = request.region.box;
            const double x = box.x + box.width / 2;
            const double y = box.y + box.height / 2;
            return std::vector<ReframeSample>{
                {request.from, x, y, true, std::nullopt},
                {request.region.end, x + 0.05, y, true, std::nullopt}};
        };
    std::vector<double> trackingReports{0.5, 1};
    std::exception_ptr trackingFailure;
    std::atomic<bool> holdsTracking{false};

    // The mask result for a request: by default masks over the whole region.
    std::function<VideoBlurRegion(const VideoBlurMaskAnalysisService::Request&)> masks =
        [](const VideoBlurMaskAnalysisService::Request& request) {
            return masked(request.region, request.region.start, request.region.end);
        };
    std::vector<double> maskReports{1};
    std::exception_ptr maskFailure;
    std::atomic<bool> holdsMasks{false};
    // With `stepsMaskReports`, each mask report waits until the test acknowledged the one before.
    std::atomic<bool> stepsMaskReports{false};
    std::atomic<int> maskReportsMade{0};
    std::atomic<int> maskReportsSeen{0};

    std::vector<ObjectTracker::Request> trackRequests() const {
        const std::lock_guard lock(mutex);
        return tracked;
    }
    std::vector<VideoBlurMaskAnalysisService::Request> maskRequests() const {
        const std::lock_guard lock(mutex);
        return maskAsked;
    }

    BlurAnalysisServices services() {
        return {std::make_shared<Tracker>(*this),
                [this](const VideoBlurMaskAnalysisService::Request& request,
                       const Progress& onProgress, const CancellationTokenPtr& token) {
                    return analyzeMask(request, onProgress, token);
                }};
    }

    // A small grey PNG, as the mask analysis stores them.
    static QByteArray png() {
        QImage image(8, 8, QImage::Format_Grayscale8);
        image.fill(200);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // The region with masks over [from, to], the last one flagged for review when asked.
    static VideoBlurRegion masked(const VideoBlurRegion& region, double from, double to,
                                  bool review = false) {
        return VideoBlurMaskAnalysisService::masked(region, {{from, png(), review}, {to, png()}});
    }

private:
    // Counts a call while it runs.
    struct Inside {
        explicit Inside(BlurJobsScript& script) : script(script) { ++script.callsInside; }
        ~Inside() { --script.callsInside; }
        BlurJobsScript& script;
    };

    class Tracker : public ObjectTracker {
    public:
        explicit Tracker(BlurJobsScript& script) : script(script) {}
        VideoBlurRegion track(const Request& request, const Progress& progress,
                              const CancellationTokenPtr& token) override {
            const Inside inside(script);
            {
                const std::lock_guard lock(script.mutex);
                script.tracked.push_back(request);
            }
            hold(script.holdsTracking, token);
            for (double value : script.trackingReports)
                progress(value);
            if (script.trackingFailure)
                std::rethrow_exception(script.trackingFailure);
            VideoBlurRegion result = request.region;
            result.samples = CowVector<ReframeSample>(script.samples(request));
            return result;
        }

    private:
        BlurJobsScript& script;
    };

    static void hold(const std::atomic<bool>& held, const CancellationTokenPtr& token) {
        while (held && !token->isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        token->checkCancellation();
    }

    VideoBlurRegion analyzeMask(const VideoBlurMaskAnalysisService::Request& request,
                                const Progress& onProgress, const CancellationTokenPtr& token) {
        const Inside inside(*this);
        {
            const std::lock_guard lock(mutex);
            maskAsked.push_back(request);
        }
        hold(holdsMasks, token);
        for (double value : maskReports) {
            onProgress(value);
            ++maskReportsMade;
            while (stepsMaskReports && maskReportsSeen < maskReportsMade && !token->isCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        token->checkCancellation();
        if (maskFailure)
            std::rethrow_exception(maskFailure);
        return masks(request);
    }

    mutable std::mutex mutex;
    std::atomic<int> callsInside{0};
    std::vector<ObjectTracker::Request> tracked;
    std::vector<VideoBlurMaskAnalysisService::Request> maskAsked;
};

} // namespace morvane::test
