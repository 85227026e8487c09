#pragma once

#include "audio/VideoAudioPCMSource.h"
#include "audio/VideoAudioWaveform.h"
#include "platform/CancellationToken.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace morvane {

// The process-wide store of prepared-file waveforms: at most 64 of them and 16,777,216 bytes of
// bins (8 bytes a bin), the least recently used going first, and at most one read per key at a
// time, shared by every caller that waits for it. A read runs on a worker; the last waiter that
// withdraws cancels it. Nothing is written to disk. Any thread may call it.
class VideoAudioWaveformCache {
public:
    using Reader =
        std::function<VideoAudioWaveform(const VideoAudioPCMSource&, const CancellationTokenPtr&)>;

    static constexpr std::size_t maximumEntries = 64;
    static constexpr std::int64_t maximumBinBytes = 16'777'216;

    // What acquire() hands a caller: exactly one of `cached` and `task`.
    struct Ticket {
        std::optional<VideoAudioWaveform> cached;
        std::optional<QFuture<VideoAudioWaveform>> task;
        QUuid jobID;
        QUuid waiter;
    };

    explicit VideoAudioWaveformCache(Reader reader);
    // Cancels the reads still running and waits for them.
    ~VideoAudioWaveformCache();
    VideoAudioWaveformCache(const VideoAudioWaveformCache&) = delete;
    VideoAudioWaveformCache& operator=(const VideoAudioWaveformCache&) = delete;

    // The one cache of the process, reading with the prepared-file reader.
    static VideoAudioWaveformCache& shared();

    // A stored waveform (its use refreshed), or the running read of the key with this caller
    // added as a waiter, or a new read of `source` started for it.
    Ticket acquire(const QString& key, const VideoAudioPCMSource& source);
    // Stores the result of job `jobID` when that job is still the key's read.
    void complete(const QString& key, const QUuid& jobID, const VideoAudioWaveform& waveform);
    // Withdraws one waiter of job `jobID`; the last one cancels the read and forgets the job.
    void release(const QString& key, const QUuid& jobID, const QUuid& waiter);

    // The waveform of `source` under `key`, stored, joined or read. A caller cancelled through
    // `token` withdraws at once but keeps waiting for the shared read to end, then throws
    // CancelledError. Throws the read's errors.
    QCoro::Task<VideoAudioWaveform> waveform(QString key, VideoAudioPCMSource source,
                                             CancellationTokenPtr token);

    bool contains(const QString& key) const;
    bool isReading(const QString& key) const;
    std::size_t size() const;

private:
    struct Entry {
        VideoAudioWaveform value;
        std::int64_t used = 0;
    };
    struct Job {
        QUuid id;
        QFuture<VideoAudioWaveform> task;
        CancellationTokenPtr token;
        std::set<QUuid> waiters;
    };

    void evict();

    Reader reader;
    mutable std::mutex mutex;
    std::map<QString, Entry> entries;
    std::map<QString, Job> jobs;
    std::int64_t tick = 0;
};

} // namespace morvane
