#include "waveform/VideoAudioWaveformService.h"

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioWaveformAccumulator.h"
#include "audio/VideoAudioWaveformBinCursor.h"
#include "platform/FileFacts.h"
#include "platform/PcmFile.h"
#include "platform/WorkerTask.h"
#include "platform/av/AudioStreamVisit.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "tools/FileSystemError.h"
#include "waveform/VideoAudioWaveformCache.h"

#include <QDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace morvane::VideoAudioWaveformService {

namespace {

constexpr int previewRate = 48000;
// Frames the offline reader of a composition mixes at a time.
constexpr std::int64_t compositionBlock = 65'536;

[[noreturn]] void refuse() {
    throw WaveformError();
}

void check(const CancellationTokenPtr& token) {
    checkCancellation(token);
}

// The threads that read whole sound tracks for previews. A read of a long file keeps its thread
// for seconds and is what a user waits for: on the shared pool it would wait behind every queued
// task of the window (the thumbnails of a file just opened take both threads of a two-core
// machine for seconds), so it gets threads of its own.
QThreadPool& previewReaders() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        created->setExpiryTimeout(30000);
        return created;
    }();
    return *pool;
}

// The index of the audio track `track` chooses among `ids`, the audio tracks' ids in order.
std::size_t selectTrack(const std::vector<int>& ids, const Track& track) {
    const auto chosen = track.select(ids);
    if (!chosen)
        refuse();
    return *chosen;
}

// The composition's sound of one audio track, from frame `start` to `end`, block by block.
void visitComposition(const av::Composition& composition, int trackId, std::int64_t start,
                      std::int64_t end, const av::AudioStreamVisit::Visitor& visitor,
                      const CancellationTokenPtr& token) {
    av::Composition alone = composition;
    for (const auto& track : composition.tracks())
        if (track.type == av::MediaType::audio && track.id != trackId)
            alone.removeTimeRange(track.id, {0, std::max<std::int64_t>(alone.duration(), 1)});
    av::CompositionReader reader(std::move(alone), {}, {});
    for (std::int64_t at = start; at < end; at += compositionBlock) {
        check(token);
        const std::int64_t count = std::min(compositionBlock, end - at);
        const std::vector<float> samples = reader.readAudio(at, count, token);
        if (!visitor(samples.data(), at, count))
            return;
    }
}

// Hands the sound of one track from frame `first` to frame `last` to a visitor. Parts of one
// read may run at once, each on a thread of its own: `part` tells which one asks.
using Visit = std::function<void(std::size_t part, std::int64_t first, std::int64_t last,
                                 const av::AudioStreamVisit::Visitor& visitor)>;

// How many parts a whole track of `duration` seconds is read in at once: one a minute, at most
// one a core and four. Each part opens the file again and decodes its pre-roll twice, which
// only pays on long sound.
std::size_t partsOf(double duration) {
    const int cores = std::clamp(QThread::idealThreadCount(), 1, 4);
    return std::size_t(std::clamp(int(duration / 60), 1, cores));
}

// The waveform of the sound `visit` hands out over frames [first, last) of one track: the
// checks and the binning of readPreview(). The bins are read in `parts` runs of whole bins at
// once, so that no two threads add to one bin.
VideoAudioWaveform binned(double duration, std::optional<Window> window, std::size_t parts,
                          const Visit& visit, const CancellationTokenPtr& token) {
    if (!std::isfinite(duration) || duration <= 0 || duration > longestDuration)
        refuse();
    const std::int64_t durationFrames = VideoAudioClip::audioFrame(duration);
    std::int64_t first = 0;
    std::int64_t length = 0;
    std::int64_t binCount = 0;
    if (!window) {
        length = std::max<std::int64_t>(1, durationFrames);
        binCount = std::min<std::int64_t>(
            {VideoAudioWaveform::maximumBins, length, std::int64_t(std::ceil(duration * 1000))});
    } else {
        first = window->start;
        length = window->end - first;
        if (first < 0 || length < 1 || durationFrames < window->end || window->framesPerBin < 1 ||
            length > longestWindow)
            refuse();
        binCount =
            std::min<std::int64_t>(VideoAudioWaveform::maximumBins,
                                   (length + window->framesPerBin - 1) / window->framesPerBin);
    }

    std::vector<float> peak(std::size_t(binCount), 0.0f);
    std::vector<double> energy(std::size_t(binCount), 0.0);
    const auto firstFrameOf = [&](std::int64_t bin) {
        return bin >= binCount ? length : (bin * length + binCount - 1) / binCount;
    };
    const std::int64_t farthest = std::int64_t(31'536'001) * previewRate;
    parts = std::clamp<std::size_t>(parts, 1, std::size_t(binCount));
    std::vector<std::exception_ptr> failures(parts);
    std::atomic<bool> stopped = false;
    const auto readPart = [&](std::size_t part) {
        const std::int64_t from =
            first + firstFrameOf(binCount * std::int64_t(part) / std::int64_t(parts));
        const std::int64_t last =
            first + firstFrameOf(binCount * std::int64_t(part + 1) / std::int64_t(parts));
        VideoAudioWaveformBinCursor cursor(length, binCount);
        std::int64_t next = from;
        const auto visitor = [&](const float* samples, std::int64_t at, std::int64_t count) {
            check(token);
            if (stopped)
                return false;
            if (count <= 0 || std::abs(at) > farthest)
                return true;
            const std::int64_t start = std::max(next, at);
            if (start >= last)
                return false;
            if (start >= at + count)
                return true;
            const std::int64_t to = std::min(at + count, last);
            next = to;
            for (std::int64_t frame = start; frame < to; ++frame) {
                const float* pair = samples + (frame - at) * 2;
                const float left = std::isfinite(pair[0]) ? pair[0] : 0.0f;
                const float right = std::isfinite(pair[1]) ? pair[1] : 0.0f;
                const auto b = std::size_t(cursor.at(frame - first));
                peak[b] = std::max({peak[b], std::abs(left), std::abs(right)});
                energy[b] += (double(left) * left + double(right) * right) * 0.5;
            }
            return true;
        };
        try {
            visit(part, from, last, visitor);
        } catch (...) {
            failures[part] = std::current_exception();
            stopped = true;
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < parts; ++part)
        helpers.emplace_back(readPart, part);
    readPart(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);

    VideoAudioWaveform result;
    result.cacheKey = previewKey;
    result.duration = window ? double(length) / previewRate : duration;
    result.sampleRate = previewRate;
    result.frameCount = length;
    result.bins.reserve(std::size_t(binCount));
    for (std::int64_t i = 0; i < binCount; ++i) {
        const std::int64_t frames = (((i + 1) * length + binCount - 1) / binCount) -
                                    ((i * length + binCount - 1) / binCount);
        result.bins.push_back(
            {peak[std::size_t(i)], float(std::sqrt(energy[std::size_t(i)] / double(frames)))});
    }
    return result;
}

} // namespace

VideoAudioWaveform read(const VideoAudioPCMSource& source, const CancellationTokenPtr& token) {
    check(token);
    PcmFile file = PcmFile::open(source.path);
    const std::int64_t frames = file.frameCount();
    const double rate = file.sampleRate();
    const int channels = file.channels();
    if (frames <= 0 || !std::isfinite(rate) || rate < 1 || rate > 384'000 || channels < 1 ||
        channels > 64)
        refuse();
    const double seconds = double(frames) / rate;
    if (seconds > longestDuration)
        refuse();
    const std::int64_t binCount = std::min<std::int64_t>(
        VideoAudioWaveform::maximumBins,
        std::clamp<std::int64_t>(std::int64_t(std::ceil(seconds * 200)), 1, frames));
    VideoAudioWaveformAccumulator bins(frames, binCount);
    if (!bins.read(file, token))
        refuse();
    return bins.waveform(source.cacheKey, seconds, rate);
}

VideoAudioWaveform readPreview(const Asset& asset, Track track, double duration,
                               std::optional<Window> window, const CancellationTokenPtr& token) {
    check(token);
    if (!asset.composition) {
        av::AudioStreamVisit file(asset.path);
        return readPreview(file, track, duration, window, token);
    }
    std::vector<int> ids;
    for (const auto& candidate : asset.composition->tracks())
        if (candidate.type == av::MediaType::audio)
            ids.push_back(candidate.id);
    const int id = ids[selectTrack(ids, track)];
    return binned(
        duration, window, 1,
        [&](std::size_t, std::int64_t first, std::int64_t last,
            const av::AudioStreamVisit::Visitor& visitor) {
            visitComposition(*asset.composition, id, first, last, visitor, token);
        },
        token);
}

VideoAudioWaveform readPreview(av::AudioStreamVisit& file, Track track, double duration,
                               std::optional<Window> window, const CancellationTokenPtr& token) {
    check(token);
    const std::vector<av::MediaTrack> audio = file.asset().tracks(av::MediaType::audio);
    std::vector<int> ids;
    for (const av::MediaTrack& candidate : audio)
        ids.push_back(candidate.id);
    const int stream = audio[selectTrack(ids, track)].streamIndex;
    // A whole long track is read in parts at once, the later ones from files of their own.
    return binned(
        duration, window, window ? 1 : partsOf(duration),
        [&](std::size_t part, std::int64_t first, std::int64_t last,
            const av::AudioStreamVisit::Visitor& visitor) {
            const std::int64_t start = std::max<std::int64_t>(0, first - preRoll);
            if (part == 0) {
                file.run(stream, start, last, visitor, token);
                return;
            }
            av::AudioStreamVisit own(file.asset().path());
            own.run(stream, start, last, visitor, token);
        },
        token);
}

QString cacheKey(const VideoAudioPCMSource& source) {
    errno = 0;
    const std::optional<FileFacts> facts = FileFacts::read(source.path);
    if (!facts)
        throw FileSystemError(source.path, errno ? errno : ENOENT,
                              FileSystemError::Operation::read);
    return QStringList{source.cacheKey,
                       QString::number(source.streamIndex),
                       QDir::cleanPath(source.path),
                       QString::number(facts->size),
                       QString::number(facts->inode),
                       facts->modificationTimeText()}
        .join(QLatin1Char('|'));
}

QCoro::Task<VideoAudioWaveform> analyze(VideoAudioPCMSource source, CancellationTokenPtr token) {
    check(token);
    if (!QDir::isAbsolutePath(source.path) || !QDir::isAbsolutePath(source.sourcePath) ||
        source.cacheKey.isEmpty() || source.cacheKey.size() > 512 || source.streamIndex < 0 ||
        source.streamIndex > 4096 || !std::isfinite(source.duration) || source.duration <= 0 ||
        source.duration > longestDuration)
        refuse();
    const QString key = cacheKey(source);
    VideoAudioWaveform result =
        co_await VideoAudioWaveformCache::shared().waveform(key, std::move(source), token);
    co_return result;
}

QCoro::Task<VideoAudioWaveform> analyzePreview(Asset asset, Track track, double duration,
                                               std::optional<Window> window,
                                               CancellationTokenPtr token) {
    QCoro::Task<VideoAudioWaveform> reading =
        runOnWorker([asset, track, duration, window,
                     token] { return readPreview(asset, track, duration, window, token); },
                    &previewReaders());
    VideoAudioWaveform result = co_await std::move(reading);
    check(token);
    co_return result;
}

} // namespace morvane::VideoAudioWaveformService
