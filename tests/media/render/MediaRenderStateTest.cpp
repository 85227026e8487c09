/*
 * Feeds a MediaRenderState frames told apart only by their time and checks which one it hands
 * back. While a time is pinned, the cached frame nearest to it stays; without a pin, the newest
 * one replaces it. A capture draws on the same cache calls, from its begin to its finish. The last
 * test swaps the drawing function.
 */
#include "media/render/MediaRenderState.h"

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

// Turns "no sources" into an empty optional, so that one comparison checks both presence and time.
std::optional<double> timeOf(const std::optional<MediaRenderState::Sources>& sources) {
    return sources ? std::optional(sources->time) : std::nullopt;
}

TEST(MediaRenderState, KeepsTheFrameNearestThePausedTime) {
    MediaRenderState state({});
    state.cache({}, {}, 10.2);
    state.pinSources(10.0);
    EXPECT_EQ(timeOf(state.cachedSources(10.2)), std::nullopt) << "dropped: 0.2 s from the pin";
    state.cache({}, {}, 10.2);
    state.cache({}, {}, 10.04);
    state.cache({}, {}, 10.3);
    EXPECT_EQ(timeOf(state.cachedSources(10.0)), 10.04);
    // The kept 10.04 lies 0.06 s from the time asked for, too far to be returned, while 0.04 s
    // above was near enough.
    EXPECT_EQ(timeOf(state.cachedSources(10.1)), std::nullopt);

    state.pinSources(10.0);
    EXPECT_EQ(timeOf(state.cachedSources(10.0)), 10.04) << "the same pin drops nothing";
    state.pinSources(std::nullopt);
    EXPECT_EQ(timeOf(state.cachedSources(10.0)), 10.04) << "no pin drops nothing";
    state.cache({}, {}, 10.3);
    EXPECT_EQ(timeOf(state.cachedSources(10.3)), 10.3) << "playing: every frame replaces";

    state.clearCachedSources();
    EXPECT_EQ(timeOf(state.cachedSources(10.3)), std::nullopt);
}

TEST(MediaRenderState, CapturesTheFrameNearestItsTime) {
    MediaRenderState state({});
    const QUuid capture = state.beginSourceCapture(5.0);
    state.cache({}, {}, 4.9);
    state.cache({}, {}, 5.02);
    state.cache({}, {}, 5.2);
    EXPECT_EQ(timeOf(state.finishSourceCapture(QUuid::createUuid())), std::nullopt);
    EXPECT_EQ(timeOf(state.finishSourceCapture(capture)), 5.02) << "still pending before";
    EXPECT_EQ(timeOf(state.finishSourceCapture(capture)), std::nullopt) << "removed";

    const QUuid far = state.beginSourceCapture(5.0);
    // 0.08 s from the requested 5.0 is too far, so this capture finishes empty.
    state.cache({}, {}, 5.08);
    EXPECT_EQ(timeOf(state.finishSourceCapture(far)), std::nullopt);
    state.cache({}, {}, 5.0);
    EXPECT_EQ(timeOf(state.finishSourceCapture(far)), std::nullopt) << "removed though empty";

    const QUuid replaced = state.beginSourceCapture(1.0);
    // Beginning a second capture before the first is finished discards the first, whose id then
    // yields nothing.
    const QUuid current = state.beginSourceCapture(2.0);
    state.cache({}, {}, 2.0);
    EXPECT_EQ(timeOf(state.finishSourceCapture(replaced)), std::nullopt);
    EXPECT_EQ(timeOf(state.finishSourceCapture(current)), 2.0);
}

TEST(MediaRenderState, HandsOutTheCurrentDrawing) {
    MediaRenderState state([](const QImage&, const auto&, const auto&, double) {
        return QImage(1, 1, QImage::Format_RGBA8888);
    });
    EXPECT_EQ(state.renderer()({}, {}, {}, 0).width(), 1);
    state.update([](const QImage&, const auto&, const auto&, double) {
        return QImage(2, 2, QImage::Format_RGBA8888);
    });
    EXPECT_EQ(state.renderer()({}, {}, {}, 0).width(), 2);
}

} // namespace
} // namespace morvane
