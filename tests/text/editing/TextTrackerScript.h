#pragma once

#include "reframe/render/ObjectTracker.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvane::test {

// A stand-in for the object tracker of text tracking: it writes down what it was asked, reports
// the progress values it is given, may then be held until the test lets it go (or the token
// fires), and answers with scripted samples or a scripted failure.
class TextTrackerScript : public ObjectTracker {
public:
    // By default a sample every 0.25 s from `from` to the end at the box's centre, moving right
    // by 0.01 a second, unsure from `lostFrom` on.
    std::function<std::vector<ReframeSample>(const Request&)> samples = [this](const Request& r) {
        const SubjectBox& box = r.region.box;
        std::vector<ReframeSample> list;
        for (double t = r.from;; t = std::min(t + 0.25, r.region.end)) {
            const bool sure = !(lostFrom && t >= *lostFrom);
            list.push_back({t, box.x + box.width / 2 + 0.01 * (t - r.from), box.y + box.height / 2,
                            sure, std::nullopt});
            if (t >= r.region.end)
                break;
        }
        return list;
    };
    std::optional<double> lostFrom;
    std::vector<double> reports{0.5, 1};
    std::exception_ptr failure;
    std::atomic<bool> holds{false};

    std::vector<Request> requests() const {
        const std::lock_guard lock(mutex);
        return asked;
    }

    VideoBlurRegion track(const Request& request, const Progress& progress,
                          const CancellationTokenPtr& token) override {
        {
            const std::lock_guard lock(mutex);
            asked.push_back(request);
        }
        for (double value : reports)
            progress(value);
        while (holds && !token->isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        token->checkCancellation();
        if (failure)
            std::rethrow_exception(failure);
        VideoBlurRegion result = request.region;
        result.samples = CowVector<ReframeSample>(samples(request));
        return result;
    }

private:
    mutable std::mutex mutex;
    std::vector<Request> asked;
};

} // namespace morvane::test
