#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioDuckingVisualSource.h"
#include "audio/VideoAudioLiveMixerState.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "platform/CancellationToken.h"
#include "platform/PcmFile.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvane {

// Plays the added clips live while the user plays or scrubs: a worker thread keeps a window of
// about five seconds of mixed 48 kHz stereo sound (ducked, with the clips' gains) around the
// place the player's sound path last asked for, rebuilt from the prepared PCM files whenever
// playback leaves it, the clips change or a seek is announced. The player item carries the
// render side (audioSource()) as its timeline sound.
//
// Threads: the GUI thread calls update, canUpdate, diagnostics and the async requests; the
// worker reads every file, builds every envelope and mixes; the sound path only copies from a
// ready window. The pending-update mutex and the state's lock are never held together.
class VideoAudioLiveMixer : public std::enable_shared_from_this<VideoAudioLiveMixer> {
public:
    struct Diagnostics {
        // The revision of the published window, 0 without one.
        std::uint64_t revision = 0;
        // The revision of the newest accepted update: the sound has caught up when both agree.
        std::uint64_t requestedRevision = 0;
        std::int64_t renderedFrames = 0;
        std::int64_t missingFrames = 0;
        // Seconds; 0 and 0 without a window.
        double windowStart = 0;
        double windowEnd = 0;
        // Windows mixed and published so far.
        std::uint64_t windowsMixed = 0;
        // The description of the last failed rebuild.
        std::optional<QString> error;
    };

    // Frames of the 48 kHz clock a window holds at most (5 s), and a mix at most (10 s).
    static constexpr std::int64_t maximumWindowFrames = 240'000;
    static constexpr std::int64_t maximumMixFrames = 480'000;
    static constexpr std::size_t maximumEnvelopeBytes = 32 * 1024 * 1024;
    static constexpr double maximumDuration = 31'536'000;
    static constexpr std::chrono::milliseconds tickInterval{20};

    // A ready mixer: the prepared files opened, the first window mixed around `at` (seconds) and
    // the worker's timer running. Throws MorvaneError::invalidRange for a bad duration,
    // VideoAudioPreviewError::notPrepared ("Аудио") when the clips do not fit the materials,
    // ::incompleteAudio when a prepared file is shorter than its source or not 48 kHz stereo,
    // PcmFile::Error, the first rebuild's error and CancelledError.
    static QCoro::Task<std::shared_ptr<VideoAudioLiveMixer>>
    prepare(VideoAudioRealtimeMaterials materials, std::vector<VideoAudioClip> clips,
            double duration, double at, CancellationTokenPtr token = {});
    ~VideoAudioLiveMixer();
    VideoAudioLiveMixer(const VideoAudioLiveMixer&) = delete;
    VideoAudioLiveMixer& operator=(const VideoAudioLiveMixer&) = delete;

    // Whether update() would take these clips: a valid list with bounded ducking tables, every
    // clip ending by the duration (1 ms of tolerance), every enabled clip in the materials.
    bool canUpdate(const std::vector<VideoAudioClip>& clips) const;
    // Hands new clips to the worker, which mixes a window around `time` for them; false when it
    // cannot take them (the caller prepares new materials). Changes nothing audible (names,
    // tracks) cost nothing; a burst of updates collapses into the newest one.
    bool update(const std::vector<VideoAudioClip>& clips, double time);
    // Announces a seek: returns when a window of the current clips covers `time`. Throws
    // CancelledError when a newer prefetch or the token supersedes it, and the rebuild's error.
    QCoro::Task<void> prefetch(double time, CancellationTokenPtr token = {});
    // The mix of the current clips over at most 10 s from `time`, interleaved stereo. Throws
    // MorvaneError::invalidRange for a time outside the timeline or a longer stretch.
    QCoro::Task<std::vector<float>> samples(double time, double duration);
    // The data to draw one clip's ducking; none for a clip the mixer does not play. Throws
    // CancelledError until a window of the current clips is published, and when a newer request
    // or the token supersedes it.
    QCoro::Task<std::optional<VideoAudioDuckingVisualSource>>
    visualizationSource(QUuid clipID, CancellationTokenPtr token = {});

    // Runs on the worker each time a window of a newer revision than any before was published
    // (the sound has caught up with an update); null: nothing runs.
    void setRevisionObserver(std::function<void(std::uint64_t revision)> observer);

    Diagnostics diagnostics() const;
    std::vector<QString> cachePaths() const { return materials.cachePaths(); }
    const QUuid& visualizationIdentity() const { return identity; }
    double duration() const { return timelineDuration; }
    // The render side, for PlayerItem::setTimelineAudioSource. It outlives the mixer while the
    // item holds it and then plays what the last window covers.
    std::shared_ptr<av::AudioSource> audioSource() const { return state; }

private:
    struct PendingUpdate {
        std::vector<VideoAudioClip> clips;
        double time = 0;
        std::uint64_t revision = 0;
    };
    struct CachedEnvelope {
        double start = 0;
        double duration = 0;
        VideoAudioDucking ducking;
        VideoAudioDuckingEnvelope envelope;
        std::size_t bytes = 0;
    };
    // The last failed rebuild, until one succeeds.
    struct Failure {
        std::uint64_t revision = 0;
        double time = 0;
        std::chrono::steady_clock::time_point when;
    };

    // A prefetch or visualization request: its number, which a newer request of its kind or
    // the cancellation of its token replaces.
    struct Ticket {
        std::uint64_t number = 0;
        CancellationToken::Subscription superseding;
    };

    VideoAudioLiveMixer(VideoAudioRealtimeMaterials materials, double duration);

    Ticket issue(std::uint64_t VideoAudioLiveMixer::*latest, const CancellationTokenPtr& token);
    bool isCurrent(std::uint64_t VideoAudioLiveMixer::*latest, std::uint64_t number) const;

    // Runs `work` on the worker and hands its value or exception to the awaiting coroutine.
    template <typename Function> auto onWorker(Function work);
    void post(std::function<void()> job);
    void runWorker();

    // Worker side.
    void openReaders();
    void rebuild(double time);
    void rebuildNoting(double time);
    std::vector<float> mix(std::int64_t first, std::int64_t count);
    const VideoAudioDuckingEnvelope& envelope(const VideoAudioClip& clip);
    void tick();
    void applyUpdates();
    double limited(double time) const;

    const VideoAudioRealtimeMaterials materials;
    const QUuid identity;
    const double timelineDuration;
    const std::shared_ptr<VideoAudioLiveMixerState> state;

    // The worker's alone.
    std::map<QString, PcmFile> readers;
    std::list<CachedEnvelope> envelopes; // least recently used first
    std::size_t envelopeBytes = 0;
    // An envelope too large for the cache, kept until the next one is asked for.
    VideoAudioDuckingEnvelope uncached;
    std::optional<Failure> failure;
    std::vector<VideoAudioClip> clips;
    std::uint64_t revision = 1;
    std::uint64_t announcedRevision = 0;
    double preferredTime = 0;
    std::vector<float> buffer;
    // The ducking gains of the frames in `buffer`.
    std::vector<float> gainBuffer;
    bool timerRunning = false;

    // Guards the pending update, the request tokens and the revision observer.
    mutable std::mutex pendingMutex;
    std::optional<PendingUpdate> pending;
    std::uint64_t nextRevision = 1;
    bool updateScheduled = false;
    std::vector<VideoAudioClip> lastSubmitted;
    std::uint64_t latestPrefetch = 0;
    std::uint64_t latestVisualization = 0;
    std::uint64_t nextToken = 0;
    std::function<void(std::uint64_t)> revisionObserver;

    // The worker's queue of jobs; `stopping` ends it.
    std::mutex workerMutex;
    std::condition_variable workerWake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread worker;
};

} // namespace morvane
