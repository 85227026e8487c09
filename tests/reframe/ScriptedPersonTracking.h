#pragma once

#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "platform/vision/PersonDetector.h"
#include "reframe/render/ObjectTracker.h"
#include "reframe/render/PersonTrackingService.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace morvane::test {

// Holds the threads that reach it until it is opened or their job is cancelled; a cancelled
// thread leaves by CancelledError.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool isWaiting() const {
        std::lock_guard lock(mutex);
        return waiting > 0;
    }
    void pass(const CancellationTokenPtr& token) {
        // The token's action takes the mutex, so a cancel between the test and the wait is
        // never lost.
        const CancellationToken::Subscription subscription = token->onCancel([this] {
            std::lock_guard lock(mutex);
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        ++waiting;
        changed.wait(lock, [&] { return open || token->isCancelled(); });
        --waiting;
        lock.unlock();
        token->checkCancellation();
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int waiting = 0;
};

// Finds the given bodies on every picture.
class ScriptedDetector : public vision::PersonDetector {
public:
    Detections detect(const QImage&, const CancellationTokenPtr& token) override {
        gate.pass(token);
        Detections found;
        for (const SubjectBox& box : people)
            found.bodies.push_back(Box{QRectF(box.x, box.y, box.width, box.height), 0.9});
        return found;
    }
    std::vector<SubjectBox> people;
    Gate gate;
};

// Follows every region with a straight path at a fixed height from `fromX` to `toX`, whose
// samples are not confident from `uncertainFrom` on (for `lostSubject` only, when set); reports
// `reports` as progress, then waits at the gate; throws `failure` when one is set.
class ScriptedTracker : public ObjectTracker {
public:
    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr& token) override {
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        for (const double value : reports)
            progress(value);
        gate.pass(token);
        if (failure)
            throw MorvaneError(*failure);
        VideoBlurRegion region = request.region;
        std::vector<ReframeSample> path;
        const double start = request.region.start;
        const double end = request.region.end;
        constexpr int steps = 8;
        for (int i = 0; i <= steps; ++i) {
            const double time = start + (end - start) * i / steps;
            const double x = fromX + (toX - fromX) * i / steps;
            const bool lost = uncertainFrom && time >= *uncertainFrom &&
                              (!lostSubject || *lostSubject == request.region.box);
            path.push_back(ReframeSample{time, x, 0.5, !lost, std::nullopt});
        }
        region.samples = CowVector<ReframeSample>(path);
        return region;
    }
    std::vector<Request> takenRequests() {
        std::lock_guard lock(mutex);
        return requests;
    }

    double fromX = 0.4;
    double toX = 0.6;
    std::optional<double> uncertainFrom;
    std::optional<SubjectBox> lostSubject;
    std::vector<double> reports;
    std::optional<MorvaneError::Case> failure;
    Gate gate;

private:
    std::mutex mutex;
    std::vector<Request> requests;
};

// The person service over a scripted detector and tracker.
struct ScriptedPersonTracking {
    std::shared_ptr<ScriptedDetector> detector = std::make_shared<ScriptedDetector>();
    std::shared_ptr<ScriptedTracker> tracker = std::make_shared<ScriptedTracker>();
    std::shared_ptr<const PersonTrackingService> service =
        std::make_shared<const PersonTrackingService>(detector, tracker);
};

} // namespace morvane::test
