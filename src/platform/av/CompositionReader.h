#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/AudioMix.h"
#include "platform/av/AvHandles.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace morvane::av {

class AudioTrackFeed;
class VideoFrameReader;

// Produces a composition's frames (through the video composition's compositor) and its sound,
// offline: for export and analysis, not for playback. One reader is used by one thread at a
// time; it keeps one decoder per source file and track.
class CompositionReader {
public:
    // `decoderThreads`: the threads of each video decoder (0: as many as libavcodec chooses).
    CompositionReader(Composition composition, VideoComposition videoComposition, AudioMix mix,
                      int decoderThreads = 0);
    ~CompositionReader();
    CompositionReader(const CompositionReader&) = delete;
    CompositionReader& operator=(const CompositionReader&) = delete;

    // Returns false to stop.
    using FrameHandler = std::function<bool(std::int64_t time, QImage&& image)>;

    // The frames at start, start + frame duration, … before `end` (ticks). Throws MediaError,
    // CancelledError.
    void readVideo(std::int64_t start, std::int64_t end, const FrameHandler& handler,
                   const CancellationTokenPtr& token = {});
    // The frame at one composition time.
    QImage frameAt(std::int64_t time, const CancellationTokenPtr& token = {});
    // The picture the video track `trackId` shows at `time` as its decoder gives it, for a
    // frame that needs no drawing: none, with nothing decoded, where the track shows no file's
    // material then or its file's pictures are turned or not of `size`. Throws as frameAt.
    FramePtr pictureAt(int trackId, std::int64_t time, QSize size,
                       const CancellationTokenPtr& token = {});

    // `frameCount` 48 kHz stereo frames from output sample `start` of the composition: every
    // audio track's material with its mix volume, summed; silence where nothing plays. A
    // time-scaled segment keeps its pitch (as the player plays it): calls that go on where the
    // previous one ended continue its stretch; the first call, or one elsewhere, starts it anew.
    std::vector<float> readAudio(std::int64_t start, std::int64_t frameCount,
                                 const CancellationTokenPtr& token = {});

private:
    VideoFrameReader& videoReader(const QString& path, int trackId);

    Composition composition;
    VideoComposition video;
    AudioMix mix;
    int decoderThreads = 0;
    std::map<std::pair<QString, int>, std::unique_ptr<VideoFrameReader>> videoReaders;
    std::vector<std::unique_ptr<AudioTrackFeed>> audioFeeds;
    // The output frame the feeds started at and the one they go on from.
    std::int64_t audioOrigin = 0;
    std::int64_t audioNext = 0;
};

} // namespace morvane::av
