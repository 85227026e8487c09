#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/PlaybackPlan.h"
#include "platform/av/VideoComposition.h"
#include "platform/av/VideoFrameReader.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace morvane::av {

// The frames of a playing item for one thread: which frame of the base track is shown at a
// time (its span on the item's timeline) and the source pictures of every video track then,
// ready for the compositor. Frame times follow the base track's own frames; stretches without
// them (black, empty, no video) follow the plan's frame duration.
class PlaybackFrames {
public:
    // Ticks of the item's timeline: the frame is shown in [start, end).
    struct Span {
        std::int64_t start = 0;
        std::int64_t end = 0;
        bool operator==(const Span&) const = default;
    };

    struct Frames {
        Span span;
        CompositorRequest request;
    };

    explicit PlaybackFrames(std::shared_ptr<const PlaybackPlan> plan);
    ~PlaybackFrames();
    PlaybackFrames(const PlaybackFrames&) = delete;
    PlaybackFrames& operator=(const PlaybackFrames&) = delete;

    const PlaybackPlan& plan() const { return *playing; }
    const std::shared_ptr<const PlaybackPlan>& planPointer() const { return playing; }

    // The span of the frame shown at a time, clamped into the item.
    Span spanAt(std::int64_t time);
    // The span of the key frame of the base track nearest `time` inside [earliest, latest], if
    // any (a time without base-track frames counts as a key frame of itself).
    std::optional<Span> keyFrameSpan(std::int64_t time, std::int64_t earliest, std::int64_t latest);
    // The pictures shown at `time`. While the base track's decoder skips frames, the frame may
    // be a later one: the span says which.
    Frames framesAt(std::int64_t time, const CancellationTokenPtr& token = {});

    void setSkipping(VideoFrameReader::Skipping skipping);

private:
    VideoFrameReader& reader(const QString& path, int trackId);
    std::optional<Span> mediaSpan(const CompositionSegment& segment, std::int64_t time);
    Span gridSpan(std::int64_t origin, std::int64_t limit, std::int64_t time) const;

    std::shared_ptr<const PlaybackPlan> playing;
    std::map<std::pair<QString, int>, std::unique_ptr<VideoFrameReader>> readers;
    VideoFrameReader::Skipping skip = VideoFrameReader::Skipping::none;
};

} // namespace morvane::av
