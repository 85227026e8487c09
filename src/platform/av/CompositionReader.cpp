/*
 * Builds pictures and sound for chosen composition times by looking up what each track plays then
 * and fetching it from the source files. For a picture, the video tracks' segments are turned into
 * source times, decoded by readers that stay open between calls, gathered in one request and
 * handed to CompositorImages::render; readVideo repeats this at a fixed step. Sound comes from one
 * feed per audio track, all adding into the same buffer. The feeds carry state from call to call,
 * so reading audio in consecutive blocks gives a different path through the code than jumping
 * about.
 */
#include "platform/av/CompositionReader.h"

#include "platform/av/AudioReader.h"
#include "platform/av/AudioTrackFeed.h"
#include "platform/av/CompositorImages.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoFrameReader.h"

#include <algorithm>

namespace morvane::av {

CompositionReader::CompositionReader(Composition composition, VideoComposition videoComposition,
                                     AudioMix mix, int decoderThreads)
    : composition(std::move(composition)), video(std::move(videoComposition)), mix(std::move(mix)),
      decoderThreads(decoderThreads) {}

CompositionReader::~CompositionReader() = default;

VideoFrameReader& CompositionReader::videoReader(const QString& path, int trackId) {
    // The lookup inserts an empty entry for a new key. If opening the file throws, that entry
    // stays null and the next call tries again.
    auto& reader = videoReaders[{path, trackId}];
    if (!reader) {
        VideoFrameReader::Options options;
        options.trackId = trackId;
        options.decoderThreads = decoderThreads;
        // The size limit is set when the reader is made and holds for all later frames from this
        // path and track.
        options.maximumSize =
            video.sourceMaximumSize.isEmpty() ? video.renderSize : video.sourceMaximumSize;
        reader = std::make_unique<VideoFrameReader>(path, options);
    }
    return *reader;
}

QImage CompositionReader::frameAt(std::int64_t time, const CancellationTokenPtr& token) {
    CompositorRequest request;
    request.time = time;
    request.renderSize = video.renderSize;
    for (const auto& track : composition.tracks()) {
        if (track.type != MediaType::video)
            continue;
        // Stays unset over a gap, an empty segment or a source range past the file's end. The
        // track still gets its entry in the request, without a picture.
        std::optional<QImage> frame;
        if (const CompositionSegment* segment = composition.segmentAt(track.id, time)) {
            if (segment->kind == CompositionSegment::Kind::black) {
                frame = CompositorImages::black(video.renderSize);
            } else if (segment->kind == CompositionSegment::Kind::media) {
                try {
                    frame = videoReader(segment->path, segment->sourceTrackId)
                                .frameAt(MediaTime::seconds(segment->sourceTime(time)), token)
                                .image;
                } catch (const MediaError& error) {
                    // A source range that reaches past the file's last frame shows nothing
                    // there.
                    if (error.errorCase() != MediaError::Case::invalidRange)
                        throw;
                }
            }
        }
        request.sourceFrames.emplace(track.id, std::move(frame));
    }
    return CompositorImages::render(video, request);
}

FramePtr CompositionReader::pictureAt(int trackId, std::int64_t time, QSize size,
                                      const CancellationTokenPtr& token) {
    const CompositionSegment* segment = composition.segmentAt(trackId, time);
    if (!segment || segment->kind != CompositionSegment::Kind::media)
        return nullptr;
    // The reader is opened before the checks because rotation and coded size come from the file's
    // track; no picture is decoded until both fit.
    VideoFrameReader& reader = videoReader(segment->path, segment->sourceTrackId);
    // The decoded picture is handed on as it is, so it must already have the wanted size and
    // orientation. A rotation of 360 counts as upright, 90 does not.
    if (reader.track().rotation % 360 != 0 || reader.track().codedSize != size)
        return nullptr;
    try {
        return reader.pictureAt(MediaTime::seconds(segment->sourceTime(time)), token).decoded;
    } catch (const MediaError& error) {
        // As in frameAt: past the file's last frame there is nothing to show.
        if (error.errorCase() != MediaError::Case::invalidRange)
            throw;
        return nullptr;
    }
}

void CompositionReader::readVideo(std::int64_t start, std::int64_t end, const FrameHandler& handler,
                                  const CancellationTokenPtr& token) {
    // A step of zero would repeat the first time forever, and a negative one would move away from
    // the end.
    if (video.frameDuration <= 0)
        throw MediaError(MediaError::Case::invalidRange);
    // The end is exclusive: from 0 to 100 with a step of 40, the handler gets 0, 40 and 80.
    for (std::int64_t time = start; time < end; time += video.frameDuration) {
        checkCancellation(token);
        if (!handler(time, frameAt(time, token)))
            return;
    }
}

std::vector<float> CompositionReader::readAudio(std::int64_t start, std::int64_t frameCount,
                                                const CancellationTokenPtr& token) {
    constexpr int rate = AudioReader::sampleRate;
    const std::int64_t count = std::max<std::int64_t>(frameCount, 0);
    // Two floats per frame, so 480 frames take 960 values. They start at zero because the feeds
    // add to what is there.
    std::vector<float> output(std::size_t(count) * 2, 0.0f);
    // Checked before the feeds are touched, so after a cancelled call the next one can still go on
    // from audioNext.
    checkCancellation(token);
    // Reading on from where the last call ended keeps the feeds and what their stretchers hold;
    // any other start begins them anew there.
    if (audioFeeds.empty() || start != audioNext) {
        audioFeeds.clear();
        audioOrigin = start;
        for (const auto& track : composition.tracks())
            if (track.type == MediaType::audio)
                audioFeeds.push_back(std::make_unique<AudioTrackFeed>(
                    track, mix, MediaTime::unitsToTicks(start, rate), 1.0, true));
    }
    // Feeds count from where they were begun: begun at frame 48000, a following call at 48480 asks
    // them for position 480.
    for (const auto& feed : audioFeeds)
        feed->add(output.data(), start - audioOrigin, count);
    audioNext = start + count;
    return output;
}

} // namespace morvane::av
