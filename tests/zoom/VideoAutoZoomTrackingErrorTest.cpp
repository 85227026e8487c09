/*
 * Checks that a default-constructed tracking error reports the stale path case and describes
 * itself with the exact Russian text asking to repeat tracking before export.
 */
#include "zoom/VideoAutoZoomTrackingError.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(VideoAutoZoomTrackingTest, StalePathMessage) {
    const VideoAutoZoomTrackingError error;
    EXPECT_EQ(error.errorCase(), VideoAutoZoomTrackingError::Case::stalePath);
    EXPECT_EQ(error.errorDescription(),
              QStringLiteral("Кадрирование, раскладка или интервал слежения изменены. Повторите "
                             "отслеживание объекта перед экспортом."));
}

} // namespace
