#pragma once

#include "reframe/render/ObjectTracker.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvane::test {

// A tracker that answers from a script: it reports progress, may hold the run until released,
// and returns the region with a sample every 0.25 s from `from` (lost from `lostFrom` on), or
// fails, or returns a sample without a position when `broken`.
class ScriptedObjectTracker : public ObjectTracker {
public:
    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr& token) override {
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
        }
        progress(0.25);
        progress(0.5);
        while (hold.load()) {
            token->checkCancellation();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        token->checkCancellation();
        ++finished;
        if (fails)
            throw std::runtime_error("Трекер сломан");
        VideoBlurRegion region = request.region;
        std::vector<ReframeSample> samples;
        for (double t = request.from; t < request.region.end; t += 0.25)
            samples.push_back({t, 0.6, 0.4, !(lostFrom && t >= *lostFrom), std::nullopt});
        if (broken && !samples.empty())
            samples.back().centerX = std::nan("");
        region.samples = CowVector<ReframeSample>(std::move(samples));
        progress(1);
        return region;
    }

    std::vector<Request> taken() {
        std::lock_guard lock(mutex);
        return requests;
    }

    std::atomic<bool> hold{false};
    std::atomic<int> finished{0};
    std::optional<double> lostFrom;
    bool fails = false;
    bool broken = false;

private:
    std::mutex mutex;
    std::vector<Request> requests;
};

} // namespace morvane::test
