/*
 * Turns a position on the timeline into a short stereo cue. A worker finds the span of the frame
 * there, converts it to a range of 48 kHz samples and decodes that range under a lock; the
 * coroutine then adds the live mix over the same range and cleans the sum. Silence is judged last,
 * so a frame whose sound comes from the live mixer alone still gives a cue.
 */
#include "playback/editing/VideoFrameAudioPreview.h"

#include "platform/WorkerTask.h"
#include "platform/av/AudioReader.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "platform/av/PacketIndex.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvane {
namespace {

using av::MediaTime::ticks;

// Samples of the 48 kHz clock at or after a time (rounded toward positive infinity).
std::int64_t samplesAtOrAfter(double seconds) {
    // Whole ticks per sample: the arithmetic below is exact when the tick rate is a multiple of
    // 48000.
    const std::int64_t perSample =
        av::MediaTime::ticksPerSecond / VideoFrameAudioPreview::sampleRate;
    const std::int64_t time = ticks(seconds);
    // Integer division truncates toward zero, so negative times are floored by hand. With 10 ticks
    // per sample, 25 floors to 2 and gives 3, while -25 floors to -3 and gives -2.
    const std::int64_t floor =
        time >= 0 ? time / perSample : -((-time + perSample - 1) / perSample);
    return floor * perSample == time ? floor : floor + 1;
}

// The span of the video sample shown at `time`, from the packet index of the track.
std::optional<std::pair<double, double>> sampleRange(const av::MediaAsset& asset,
                                                     const av::MediaTrack& track, double time) {
    const auto index = asset.packetIndex(track.id);
    if (!index || index->empty())
        return std::nullopt;
    // The epsilon lets a position that rounding left just short of a frame's start find that frame
    // and not the one before it.
    const auto frame =
        index->frameAt(index->streamTime(time + VideoFrameAudioPreview::timingEpsilon));
    if (!frame)
        return std::nullopt;
    const double start = index->seconds(index->entries()[*frame].pts);
    const double end = std::min(index->seconds(index->frameEnd(*frame)), track.end());
    // A frame that does not cover the position, as may happen at a gap in the track, is refused;
    // frameRange then uses the fallback grid.
    if (!std::isfinite(start) || !(end > start) ||
        start > time + VideoFrameAudioPreview::timingEpsilon || end < time)
        return std::nullopt;
    return std::pair(std::max(start, track.start), end);
}

// The frame of a fixed grid of `frame` seconds from `validStart` that shows at `position`, within
// the valid span; none without a usable frame duration.
std::optional<std::pair<double, double>> gridRange(double position, double validStart,
                                                   double validEnd, double frame) {
    if (!std::isfinite(frame) || frame <= 0)
        return std::nullopt;
    double offset = position - validStart;
    // With frames of 0.04 s from 0, position 0.05 gives floor(1.25) = 1 and so the span 0.04 to
    // 0.08.
    offset =
        std::max(0.0, std::floor((offset + VideoFrameAudioPreview::timingEpsilon) / frame) * frame);
    const double start = validStart + offset;
    return std::pair(start, std::min(validEnd, start + frame));
}

void appendLittleEndian32(QByteArray& data, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    data.append(bytes, 4);
}

void appendLittleEndian16(QByteArray& data, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    data.append(bytes, 2);
}

} // namespace

QByteArray VideoFrameAudioPreview::Cue::waveData() const {
    const quint32 dataBytes = quint32(samples.size() * sizeof(float));
    QByteArray data;
    data.reserve(int(44 + dataBytes));
    data.append("RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 1600 frames are 12800 data bytes, a
    // size of 12836 and a file of 12844 bytes.
    appendLittleEndian32(data, 36 + dataBytes);
    data.append("WAVE", 4);
    data.append("fmt ", 4);
    appendLittleEndian32(data, 16);
    appendLittleEndian16(data, 3); // IEEE floating point
    appendLittleEndian16(data, 2);
    appendLittleEndian32(data, sampleRate);
    // Bytes per second: one frame is two channels of 4 bytes, which is also the block size of 8
    // written next.
    appendLittleEndian32(data, sampleRate * 8);
    appendLittleEndian16(data, 8);
    appendLittleEndian16(data, 32);
    data.append("data", 4);
    appendLittleEndian32(data, dataBytes);
    for (const float sample : samples) {
        char bytes[4];
        qToLittleEndian(sample, bytes);
        data.append(bytes, 4);
    }
    return data;
}

double VideoFrameAudioPreview::fixedFrame(double time, int step, double duration) {
    if (!std::isfinite(time) || !std::isfinite(duration) || duration <= 0)
        return time;
    // Time 0.05 with frames of 0.04 s lies in frame 1, so step 1 gives 0.08; a step back past the
    // beginning is held at frame 0.
    const double index = std::floor((time + timingEpsilon) / duration) + step;
    return duration * std::max(index, 0.0);
}

// Tries the sources of frame timing in order: the request's fixed grid, the fallback grid for a
// composition, the packet index of a file's video track, and last the fallback grid over that
// track.
std::optional<std::pair<double, double>> VideoFrameAudioPreview::frameRange(const Request& request,
                                                                            double duration) {
    const double position = request.position;
    if (request.fixedFrameDuration && std::isfinite(*request.fixedFrameDuration) &&
        *request.fixedFrameDuration > 0) {
        const double frame = *request.fixedFrameDuration;
        const double start = fixedFrame(position, 0, frame);
        return std::pair(start, std::min(duration, start + frame));
    }
    // A composition without a frame duration of its own: the fallback grid over its length.
    if (request.composition)
        return position >= 0 && position <= duration
                   ? gridRange(position, 0, duration, request.fallbackFrameDuration)
                   : std::nullopt;
    const av::MediaAsset asset = av::MediaAsset::open(request.path);
    const av::MediaTrack* track =
        request.frameTimingTrackID != 0 ? asset.track(request.frameTimingTrackID) : nullptr;
    // An unknown track, or one that is not video, falls back to the first video track.
    if (!track || track->type != av::MediaType::video)
        track = asset.firstVideoTrack();
    if (!track)
        return std::nullopt;
    const double validStart = std::max(0.0, track->start);
    const double validEnd = std::min(duration, track->end());
    // Written as a negation so that a NaN bound is refused too.
    if (!(position >= validStart && position <= validEnd))
        return std::nullopt;
    if (const auto range = sampleRange(asset, *track, position))
        return std::pair(std::max(range->first, validStart), std::min(range->second, validEnd));
    return gridRange(position, validStart, validEnd, request.fallbackFrameDuration);
}

QCoro::Task<std::optional<VideoFrameAudioPreview::Cue>>
VideoFrameAudioPreview::cue(std::shared_ptr<VideoFrameAudioPreview> engine, Request request,
                            CancellationTokenPtr token) {
    // The lambda holds the engine, so its mutex outlives the decoding even if the caller lets go
    // of it.
    QCoro::Task<std::optional<Cue>> decoding =
        runOnWorker([engine, request, token] { return engine->decode(request, token); });
    std::optional<Cue> decoded = co_await std::move(decoding);
    checkCancellation(token);
    if (!decoded)
        co_return std::nullopt;
    if (request.liveMixer) {
        // The span is taken from the rounded sample range, not from the frame's own times, so that
        // the live samples line up with the decoded ones.
        QCoro::Task<std::vector<float>> mixing =
            request.liveMixer->samples(double(decoded->first) / sampleRate,
                                       double(decoded->end - decoded->first) / sampleRate);
        const std::vector<float> live = co_await std::move(mixing);
        checkCancellation(token);
        // A live mix shorter than the cue leaves the remaining samples as decoded.
        const std::size_t count = std::min(live.size(), decoded->samples.size());
        for (std::size_t i = 0; i < count; ++i)
            decoded->samples[i] += live[i];
    }
    co_return cleaned(std::move(*decoded));
}

std::optional<VideoFrameAudioPreview::Cue>
VideoFrameAudioPreview::decode(const Request& request, const CancellationTokenPtr& token) {
    const std::lock_guard lock(serial);
    // Checked after the lock is taken, since the request may have been cancelled while it waited
    // for another decoding.
    checkCancellation(token);
    std::optional<av::MediaAsset> asset;
    if (!request.composition)
        asset = av::MediaAsset::open(request.path);
    const double duration = request.composition
                                ? av::MediaTime::seconds(request.composition->duration())
                                : asset->duration();
    if (!std::isfinite(duration) || !std::isfinite(request.position) || request.position < 0 ||
        request.position >= duration)
        return std::nullopt;
    const auto range = frameRange(request, duration);
    if (!range || !(range->second > range->first))
        return std::nullopt;
    // Both ends round the same way, so frames that meet at one time share no sample and leave none
    // out between them.
    const std::int64_t first = samplesAtOrAfter(range->first);
    const std::int64_t end = std::min(samplesAtOrAfter(range->second), first + maximumFrames);
    // A span so short that no sample falls inside it has no cue.
    if (first >= end)
        return std::nullopt;

    std::vector<float> samples;
    if (request.composition) {
        av::CompositionReader reader(*request.composition, {},
                                     request.mix.value_or(av::AudioMix{}));
        samples = reader.readAudio(first, end - first, token);
    } else {
        const std::vector<av::MediaTrack> audioTracks = asset->tracks(av::MediaType::audio);
        // Without the chosen track the file has nothing to add to the frame: silence.
        if (request.audioOrdinal && *request.audioOrdinal >= 0 &&
            *request.audioOrdinal < int(audioTracks.size())) {
            av::AudioReader reader(request.path, audioTracks[*request.audioOrdinal].id);
            samples = reader.read(first, end - first, request.mix ? &*request.mix : nullptr, token);
        }
    }
    checkCancellation(token);
    // Pads a short or absent read with silence, so the cue holds exactly two values per frame:
    // 1600 frames make 3200 floats. The live mix is added onto these zeros when the file has no
    // chosen track.
    samples.resize(std::size_t(end - first) * 2, 0.0f);
    return Cue{first, end, std::move(samples)};
}

std::optional<VideoFrameAudioPreview::Cue> VideoFrameAudioPreview::cleaned(Cue cue) {
    // Non-finite samples do not count as sound, so a cue made of nothing else is dropped as
    // silence.
    const bool audible = std::any_of(cue.samples.begin(), cue.samples.end(), [](float sample) {
        return std::isfinite(sample) && std::abs(sample) > 0.000001f;
    });
    if (!audible)
        return std::nullopt;
    for (float& sample : cue.samples)
        sample = std::isfinite(sample) ? std::clamp(sample, -1.0f, 1.0f) : 0.0f;
    return cue;
}

} // namespace morvane
