/*
 * Lets callers that want the same key share one read, and keeps finished waveforms for later.
 * `waveform` takes a ticket from `acquire`, holding either a stored value or a place among a job's
 * waiters, awaits the read without holding the lock, then calls `complete` or `release`. One mutex
 * guards the entries, the jobs and the use counter. The job id ties a late call to the job it
 * joined, so it cannot disturb a newer job under the same key.
 */
#include "waveform/VideoAudioWaveformCache.h"

#include "platform/WorkerTask.h"
#include "waveform/VideoAudioWaveformService.h"

#include <QCoroFuture>
#include <QPromise>

#include <exception>
#include <vector>

namespace morvane {

VideoAudioWaveformCache::VideoAudioWaveformCache(Reader reader) : reader(std::move(reader)) {}

VideoAudioWaveformCache::~VideoAudioWaveformCache() {
    std::vector<QFuture<VideoAudioWaveform>> running;
    {
        const std::lock_guard lock(mutex);
        for (auto& [key, job] : jobs) {
            job.token->cancel();
            running.push_back(job.task);
        }
    }
    // Cancelling only asks a read to stop, so the destructor waits for it. The lock is already
    // dropped, since `release` and `complete` take it too.
    for (auto& task : running)
        task.waitForFinished();
}

VideoAudioWaveformCache& VideoAudioWaveformCache::shared() {
    static VideoAudioWaveformCache cache(&VideoAudioWaveformService::read);
    return cache;
}

// Looking up and registering happen under one lock, so two callers with the same key cannot both
// start a read.
VideoAudioWaveformCache::Ticket
VideoAudioWaveformCache::acquire(const QString& key, const VideoAudioPCMSource& source) {
    const std::lock_guard lock(mutex);
    ++tick;
    Ticket ticket;
    ticket.waiter = QUuid::createUuid();
    if (const auto entry = entries.find(key); entry != entries.end()) {
        entry->second.used = tick;
        ticket.cached = entry->second.value;
        // Matches no job; `waveform` returns the cached value before using it.
        ticket.jobID = QUuid::createUuid();
        return ticket;
    }
    if (const auto job = jobs.find(key); job != jobs.end()) {
        job->second.waiters.insert(ticket.waiter);
        ticket.task = job->second.task;
        ticket.jobID = job->second.id;
        return ticket;
    }
    auto promise = std::make_shared<QPromise<VideoAudioWaveform>>();
    QFuture<VideoAudioWaveform> task = promise->future();
    promise->start();
    const CancellationTokenPtr token = CancellationToken::create();
    // Captures copies and not `this`, so the worker needs neither the cache nor its lock. An
    // exception travels through the future to every waiter, and `finish` runs either way, or they
    // would wait forever.
    workerThreads().start([promise, read = reader, source, token] {
        try {
            promise->addResult(read(source, token));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    ticket.jobID = QUuid::createUuid();
    ticket.task = task;
    jobs.emplace(key, Job{ticket.jobID, task, token, {ticket.waiter}});
    return ticket;
}

// Each waiter of a job calls this with the same result. The first stores it and removes the job;
// the others find no job with their id and change nothing.
void VideoAudioWaveformCache::complete(const QString& key, const QUuid& jobID,
                                       const VideoAudioWaveform& waveform) {
    const std::lock_guard lock(mutex);
    const auto job = jobs.find(key);
    if (job == jobs.end() || job->second.id != jobID)
        return;
    ++tick;
    entries.insert_or_assign(key, Entry{waveform, tick});
    jobs.erase(job);
    evict();
}

void VideoAudioWaveformCache::evict() {
    const auto binBytes = [this] {
        std::int64_t total = 0;
        for (const auto& [key, entry] : entries)
            total += std::int64_t(entry.value.bins.size()) * 8;
        return total;
    };
    // Drops the least recently used entries, counting 8 bytes a bin. The newest goes last, but
    // even it goes if it exceeds the byte limit alone; its caller still holds a copy.
    while (entries.size() > maximumEntries || binBytes() > maximumBinBytes) {
        auto oldest = entries.begin();
        for (auto entry = entries.begin(); entry != entries.end(); ++entry)
            if (entry->second.used < oldest->second.used)
                oldest = entry;
        entries.erase(oldest);
    }
}

void VideoAudioWaveformCache::release(const QString& key, const QUuid& jobID, const QUuid& waiter) {
    const std::lock_guard lock(mutex);
    const auto job = jobs.find(key);
    if (job == jobs.end() || job->second.id != jobID)
        return;
    job->second.waiters.erase(waiter);
    // The job leaves the map together with its cancellation, so the next `acquire` starts a fresh
    // read instead of joining a cancelled one.
    if (job->second.waiters.empty()) {
        job->second.token->cancel();
        jobs.erase(job);
    }
}

QCoro::Task<VideoAudioWaveform> VideoAudioWaveformCache::waveform(QString key,
                                                                  VideoAudioPCMSource source,
                                                                  CancellationTokenPtr token) {
    const Ticket ticket = acquire(key, source);
    if (ticket.cached) {
        checkCancellation(token);
        co_return *ticket.cached;
    }
    CancellationToken::Subscription withdrawal;
    // Withdraws the waiter on cancellation instead of after the read. With two waiters, the first
    // to cancel leaves the read running and the second stops it.
    if (token)
        withdrawal = token->onCancel(
            [this, key, job = ticket.jobID, waiter = ticket.waiter] { release(key, job, waiter); });
    QFuture<VideoAudioWaveform> task = *ticket.task;
    try {
        VideoAudioWaveform result = co_await task;
        checkCancellation(token);
        complete(key, ticket.jobID, result);
        // Finds nothing to do after `complete`, which has removed the job unless it was already
        // gone.
        release(key, ticket.jobID, ticket.waiter);
        co_return result;
    } catch (...) {
        // A failed read is not stored: once its last waiter leaves, the next request tries again.
        release(key, ticket.jobID, ticket.waiter);
        throw;
    }
}

// Leaves the use counter alone, so asking does not protect an entry from eviction.
bool VideoAudioWaveformCache::contains(const QString& key) const {
    const std::lock_guard lock(mutex);
    return entries.count(key) > 0;
}

// Stays true after the worker ends, until a waiter completes the job or the last one leaves.
bool VideoAudioWaveformCache::isReading(const QString& key) const {
    const std::lock_guard lock(mutex);
    return jobs.count(key) > 0;
}

std::size_t VideoAudioWaveformCache::size() const {
    const std::lock_guard lock(mutex);
    return entries.size();
}

} // namespace morvane
