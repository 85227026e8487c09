#include "platform/av/CompositionReader.h"

#include "platform/av/AudioReader.h"
#include "platform/av/CompositorImages.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"
#include "platform/av/VideoFrameReader.h"

#include <algorithm>

namespace morvane::av {

CompositionReader::CompositionReader(Composition composition, VideoComposition videoComposition,
                                     AudioMix mix)
    : composition(std::move(composition)), video(std::move(videoComposition)), mix(std::move(mix)) {
}

CompositionReader::~CompositionReader() = default;

VideoFrameReader& CompositionReader::videoReader(const QString& path, int trackId) {
    auto& reader = videoReaders[{path, trackId}];
    if (!reader) {
        VideoFrameReader::Options options;
        options.trackId = trackId;
        options.maximumSize =
            video.sourceMaximumSize.isEmpty() ? video.renderSize : video.sourceMaximumSize;
        reader = std::make_unique<VideoFrameReader>(path, options);
    }
    return *reader;
}

AudioReader& CompositionReader::audioReader(const QString& path, int trackId) {
    auto& reader = audioReaders[{path, trackId}];
    if (!reader)
        reader = std::make_unique<AudioReader>(path, trackId);
    return *reader;
}

QImage CompositionReader::frameAt(std::int64_t time, const CancellationTokenPtr& token) {
    CompositorRequest request;
    request.time = time;
    request.renderSize = video.renderSize;
    for (const auto& track : composition.tracks()) {
        if (track.type != MediaType::video)
            continue;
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

void CompositionReader::readVideo(std::int64_t start, std::int64_t end, const FrameHandler& handler,
                                  const CancellationTokenPtr& token) {
    if (video.frameDuration <= 0)
        throw MediaError(MediaError::Case::invalidRange);
    for (std::int64_t time = start; time < end; time += video.frameDuration) {
        if (token)
            token->checkCancellation();
        if (!handler(time, frameAt(time, token)))
            return;
    }
}

std::vector<float> CompositionReader::readAudio(std::int64_t start, std::int64_t frameCount,
                                                const CancellationTokenPtr& token) {
    constexpr int rate = AudioReader::sampleRate;
    std::vector<float> output(std::size_t(std::max<std::int64_t>(frameCount, 0)) * 2, 0.0f);
    const std::int64_t end = start + frameCount;
    for (const auto& track : composition.tracks()) {
        if (track.type != MediaType::audio)
            continue;
        for (auto piece = track.firstEndingAfter(MediaTime::unitsToTicks(start, rate));
             piece != track.segments.end(); ++piece) {
            const CompositionSegment& segment = *piece;
            if (MediaTime::ticksToUnits(segment.target.start, rate) >= end)
                break;
            if (segment.kind != CompositionSegment::Kind::media)
                continue;
            const std::int64_t first =
                std::max(start, MediaTime::ticksToUnits(segment.target.start, rate));
            const std::int64_t last =
                std::min(end, MediaTime::ticksToUnits(segment.target.end(), rate));
            if (first >= last)
                continue;
            const std::int64_t sourceFirst = MediaTime::ticksToUnits(
                segment.sourceTime(MediaTime::unitsToTicks(first, rate)), rate);
            const std::int64_t sourceLast = MediaTime::ticksToUnits(
                segment.sourceTime(MediaTime::unitsToTicks(last, rate)), rate);
            const std::vector<float> source =
                audioReader(segment.path, segment.sourceTrackId)
                    .read(sourceFirst, std::max<std::int64_t>(sourceLast - sourceFirst, 1), nullptr,
                          token);
            const std::int64_t sourceCount = std::int64_t(source.size() / 2);
            for (std::int64_t n = first; n < last; ++n) {
                const std::int64_t time = MediaTime::unitsToTicks(n, rate);
                const std::int64_t s = std::clamp<std::int64_t>(
                    MediaTime::ticksToUnits(segment.sourceTime(time), rate) - sourceFirst, 0,
                    sourceCount - 1);
                const float gain = mix.volume(track.id, time);
                const std::size_t at = std::size_t(n - start) * 2;
                output[at] += source[std::size_t(s) * 2] * gain;
                output[at + 1] += source[std::size_t(s) * 2 + 1] * gain;
            }
        }
    }
    return output;
}

} // namespace morvane::av
