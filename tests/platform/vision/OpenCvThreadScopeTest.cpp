#include "platform/vision/OpenCvThreadScope.h"

#include <opencv2/core/utility.hpp>

#include <gtest/gtest.h>

#include <optional>

using namespace morvane;

namespace {

// Scopes overlap when two analyses run at once: OpenCV stays on its callers' threads until the
// last one goes, then gets back the thread count it had.
TEST(OpenCvThreadScope, KeepsOpenCvOnItsCallersUntilTheLastScopeGoes) {
    cv::setNumThreads(3);
    {
        std::optional<vision::OpenCvThreadScope> first(std::in_place);
        EXPECT_EQ(cv::getNumThreads(), 1);
        {
            const vision::OpenCvThreadScope second;
            first.reset();
            EXPECT_EQ(cv::getNumThreads(), 1);
        }
        EXPECT_EQ(cv::getNumThreads(), 3);
        const vision::OpenCvThreadScope again;
        EXPECT_EQ(cv::getNumThreads(), 1);
    }
    EXPECT_EQ(cv::getNumThreads(), 3);
    cv::setNumThreads(-1);
}

} // namespace
