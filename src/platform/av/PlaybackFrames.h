#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/PlaybackPlan.h"
#include "platform/av/ReaderPreroll.h"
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
// ready for the compositor, made at the plan's frame size. Frame times follow the base track's
// own frames; stretches without them (black, empty, no video) follow the plan's frame duration.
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
    // The pictures shown at `time`, exactly.
    Frames framesAt(std::int64_t time, const CancellationTokenPtr& token = {});
    // Playing on: the pictures of the frame shown at `target`, reading the base track on from
    // where its decoder stands without converting the frames in between
    // (VideoFrameReader::readOn). The frame may be a later one when the decoder passes one over,
    // and the last one decoded when its stream ends early: the span says which time it covers.
    Frames playOn(std::int64_t target, bool jumpsToKeyFrame,
                  const CancellationTokenPtr& token = {});
    // Ticks of the item's timeline between the key frames of the base track around `time` (the
    // plan's frame duration where the base track has no frames).
    std::int64_t keyFrameInterval(std::int64_t time);

    // While playing at `time`: when the base track goes on to another file's track after the
    // segment at `time`, that file is opened and decoded up to its first frame shown on another
    // thread, so that the hand-over needs no seek. The reader takes over when playing reaches
    // the segment. `token` stops the preparation with the playing.
    void prepareHandover(std::int64_t time, const CancellationTokenPtr& token);

    // What the readers did so far, summed.
    VideoFrameReader::Counts counts() const;

private:
    VideoFrameReader& reader(const QString& path, int trackId);
    const CompositionSegment* baseSegment(std::int64_t time) const;
    // The frame of the segment's source shown at `time` on the item's timeline; after the
    // source's last frame and up to the segment's end, the last frame.
    static std::optional<std::size_t>
    frameIndex(const PacketIndex& index, const CompositionSegment& segment, std::int64_t time);
    using SourceFrames = decltype(CompositorRequest::sourceFrames);
    // The request for `time` with the pictures already `decided` (the base track's, when read)
    // and those of every other video track then.
    Frames assemble(Span span, std::int64_t time, SourceFrames decided,
                    const CancellationTokenPtr& token);
    std::optional<Span> mediaSpan(const CompositionSegment& segment, std::int64_t time);
    Span gridSpan(std::int64_t origin, std::int64_t limit, std::int64_t time) const;

    VideoFrameReader::Options readerOptions(int trackId) const;

    std::shared_ptr<const PlaybackPlan> playing;
    std::map<std::pair<QString, int>, std::unique_ptr<VideoFrameReader>> readers;
    // The reader being prepared for the next hand-over, and the segment it is for.
    std::unique_ptr<ReaderPreroll> preroll;
    std::int64_t prerolledSegmentStart = -1;
};

} // namespace morvane::av
