#pragma once

#include "core/ReframeSample.h"
#include "platform/CancellationToken.h"
#include "reframe/render/ObjectTracker.h"
#include "tracking/VideoBlurRegion.h"

#include <QImage>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

// Hands the canvases an object tracker steps through, and its track as it grows, to a mask
// analysis running beside it: the frames are decoded once, and each mask can be found as soon as
// the track has passed its time. Only the canvases of the file frames the analysis asked for are
// kept, and the tracker waits while `capacity` of them wait to be taken. One tracker thread and
// one analysis thread.
class TrackedCanvasFeed {
public:
    explicit TrackedCanvasFeed(std::size_t capacity = 8);

    // The tracker's side, from its ObjectTracker::Request::onFrame: takes the new samples and,
    // when it was asked for, the canvas. Waits until the analysis has said which frames it wants,
    // and while `capacity` canvases wait, unless the analysis is done.
    void offer(const ObjectTracker::SteppedFrame& frame);
    // The tracker's result: its region with the whole track.
    void finish(VideoBlurRegion tracked);

    // The analysis' side: the file frames whose canvases it will take, ascending (repeats are
    // allowed).
    void want(std::vector<std::size_t> frames);

    struct Taken {
        // The samples handed on since the last take, in order.
        std::vector<ReframeSample> samples;
        // The tracker's result, once (from then on the track is final).
        std::optional<VideoBlurRegion> tracked;
        // The canvas of the asked frame, when the tracker stepped through it.
        std::optional<QImage> canvas;
    };
    // Waits until the track reaches past `time` and the tracker is past `frame`, or it finished.
    // CancelledError when the token fires.
    Taken take(double time, std::optional<std::size_t> frame, const CancellationTokenPtr& token);
    // The analysis takes nothing more: the tracker no longer waits.
    void close();

private:
    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by `mutex`.
    std::optional<std::vector<std::size_t>> wanted;
    std::size_t nextWanted = 0;
    std::deque<std::pair<std::size_t, QImage>> canvases;
    std::vector<ReframeSample> track;
    std::size_t handed = 0;
    std::optional<std::size_t> lastFrame;
    std::optional<VideoBlurRegion> result;
    bool resultHanded = false;
    bool closed = false;
};

} // namespace morvane
