/*
 * Counts the living scopes of the process and switches OpenCV's thread count when that number
 * leaves or returns to zero.
 */
#include "platform/vision/OpenCvThreadScope.h"

#include <opencv2/core/utility.hpp>

#include <mutex>

namespace morvane::vision {
namespace {

struct Scopes {
    std::mutex mutex;
    int count = 0;
    int threadsBefore = 0;
};

Scopes& scopes() {
    static Scopes instance;
    return instance;
}

} // namespace

OpenCvThreadScope::OpenCvThreadScope() {
    Scopes& all = scopes();
    const std::lock_guard lock(all.mutex);
    // Counting and switching share one lock; otherwise a scope opening during a restore could save
    // 1 as the earlier count.
    if (all.count++ == 0) {
        all.threadsBefore = cv::getNumThreads();
        cv::setNumThreads(1);
    }
}

OpenCvThreadScope::~OpenCvThreadScope() {
    Scopes& all = scopes();
    const std::lock_guard lock(all.mutex);
    if (--all.count == 0)
        cv::setNumThreads(all.threadsBefore);
}

} // namespace morvane::vision
