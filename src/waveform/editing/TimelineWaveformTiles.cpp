/*
 * Keeps computed tiles in a map with a usage list beside it, and runs at most one read at a time
 * on a worker thread. A request loops: it takes a stored tile, starts a read when none is running,
 * or waits for the running one and looks again. The mutex guards the map, the list and the running
 * read, and is held only for short bookkeeping, never while a tile is read or awaited. The worker
 * stores its tile and clears the running read before it completes the future, so whoever wakes
 * sees the new state.
 */
#include "waveform/editing/TimelineWaveformTiles.h"

#include "platform/WorkerTask.h"
#include "platform/av/AudioStreamVisit.h"
#include "render/BaseTimelineAnalysisProof.h"
#include "tools/SourceIdentity.h"
#include "waveform/VideoAudioWaveformService.h"

#include <QCoroFuture>
#include <QPromise>

#include <algorithm>
#include <exception>
#include <memory>

namespace morvane {

bool TimelineWaveformTiles::Key::operator<(const Key& other) const {
    return std::tie(source, revision, window.start, window.end, window.framesPerBin) <
           std::tie(other.source, other.revision, other.window.start, other.window.end,
                    other.window.framesPerBin);
}

TimelineWaveformTiles::TimelineWaveformTiles(Reader reader) : reader(std::move(reader)) {}

// The future is copied under the lock but awaited outside it: the worker needs the same mutex in
// finished(), so waiting with it held would deadlock.
TimelineWaveformTiles::~TimelineWaveformTiles() {
    std::optional<QFuture<VideoAudioWaveform>> running;
    {
        const std::lock_guard lock(mutex);
        stopping->cancel();
        running = active;
    }
    if (running)
        running->waitForFinished();
}

TimelineWaveformTiles& TimelineWaveformTiles::shared() {
    static TimelineWaveformTiles tiles(&TimelineWaveformTiles::readFile);
    return tiles;
}

VideoAudioWaveform TimelineWaveformTiles::readFile(const Key& key, double duration,
                                                   OpenedFiles& files,
                                                   const CancellationTokenPtr& token) {
    // The lookup inserts an empty entry for a new path. If opening throws, the entry stays empty
    // and the next tile of that file tries to open it again.
    std::shared_ptr<av::AudioStreamVisit>& file = files[key.source.url];
    if (!file)
        file = std::make_shared<av::AudioStreamVisit>(key.source.url);
    return VideoAudioWaveformService::readPreview(*file, key.source.track, duration, key.window,
                                                  token);
}

// Called with the mutex held. A very quick worker therefore blocks in finished() until the caller
// has set `active`, and cannot clear it too early. The read gets the store's own token, so
// cancelling a requester does not stop it.
QFuture<VideoAudioWaveform> TimelineWaveformTiles::startRead(const Key& key, double duration,
                                                             std::shared_ptr<OpenedFiles> files) {
    auto promise = std::make_shared<QPromise<VideoAudioWaveform>>();
    QFuture<VideoAudioWaveform> task = promise->future();
    promise->start();
    workerThreads().start(
        [this, promise, key, duration, files = std::move(files), token = stopping] {
            try {
                VideoAudioWaveform wave = reader(key, duration, *files, token);
                if (TrackingReprojection::sourceIdentity(key.source.url) != key.revision)
                    throw BaseTimelineAnalysisProof::Failure();
                finished(key, wave);
                promise->addResult(std::move(wave));
            } catch (...) {
                // Clears the running read on failure too; otherwise later requests for tiles not
                // stored would keep waiting on a finished future and never start their own.
                finished(key, std::nullopt);
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
    return task;
}

void TimelineWaveformTiles::finished(const Key& key,
                                     const std::optional<VideoAudioWaveform>& wave) {
    const std::lock_guard lock(mutex);
    active.reset();
    if (!wave)
        return;
    // Only a new key is appended, which keeps each key once in the list. A call adds at most one
    // tile, so dropping one from the front is enough: the 257th pushes out the least recently
    // used.
    if (cache.insert_or_assign(key, *wave).second)
        recent.push_back(key);
    if (recent.size() > capacity) {
        cache.erase(recent.front());
        recent.pop_front();
    }
}

QCoro::Task<VideoAudioWaveform> TimelineWaveformTiles::waveform(Key key, double duration,
                                                                std::shared_ptr<OpenedFiles> files,
                                                                CancellationTokenPtr token) {
    while (true) {
        checkCancellation(token);
        QFuture<VideoAudioWaveform> running;
        bool ours = false;
        std::optional<VideoAudioWaveform> stored;
        {
            const std::lock_guard lock(mutex);
            if (const auto hit = cache.find(key); hit != cache.end()) {
                // Moves the existing list node to the back, marking the tile as most recently used
                // without copying its key.
                recent.splice(recent.end(), recent, std::find(recent.begin(), recent.end(), key));
                stored = hit->second;
            } else if (active) {
                running = *active;
            } else {
                running = startRead(key, duration, files);
                active = running;
                ours = true;
            }
        }
        if (stored)
            co_return std::move(*stored);
        if (!ours) {
            // Another tile is read: wait for it, whatever its outcome, and look again.
            try {
                // A failure here belongs to the request that started that read, so it is
                // swallowed; this request then tries for its own tile.
                co_await running;
            } catch (...) {
            }
            continue;
        }
        VideoAudioWaveform wave = co_await running;
        // By now the worker has stored the tile, so a cancelled requester throws without losing
        // the work.
        checkCancellation(token);
        co_return wave;
    }
}

bool TimelineWaveformTiles::contains(const Key& key) const {
    const std::lock_guard lock(mutex);
    return cache.count(key) > 0;
}

std::size_t TimelineWaveformTiles::size() const {
    const std::lock_guard lock(mutex);
    return cache.size();
}

} // namespace morvane
