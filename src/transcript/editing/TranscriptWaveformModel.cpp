/*
 * Publishes the waveform for one transcript window at a time, from a small cache or from an
 * asynchronous load. prepare() clears the old state, adopts the new context and either shows a
 * cached entry or starts a job; load() awaits the analyser and passes its result to publish(),
 * which validates and caches it. A job ID and the current context tie each result to the request
 * that started it, so late results are dropped.
 */
#include "transcript/editing/TranscriptWaveformModel.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "tools/SourceIdentity.h"
#include "transcript/editing/TranscriptWaveformService.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace morvane {

namespace {

const QString loadSlot = QStringLiteral("transcript-waveform");

} // namespace

TranscriptWaveformModel::TranscriptWaveformModel(Analyzer analyzer)
    : analyze(analyzer ? std::move(analyzer) : Analyzer(&TranscriptWaveformService::analyze)) {}

void TranscriptWaveformModel::prepare(const TranscriptWaveformContext& context,
                                      const MediaTools& tools) {
    if (!TrackingReprojection::hasSourceIdentity(context.sourcePath(), context.sourceIdentity())) {
        // clear() also resets the error, so the message is set after it.
        clear();
        error = TranscriptWaveformService::sourceChanged;
        return;
    }
    if (current == context && (waveform->has_value() || isLoading.get()))
        return;
    clear();
    current = context;
    const auto cached = std::find_if(cache.begin(), cache.end(), [&](const auto& entry) {
        return entry.first == context.cacheKey();
    });
    if (cached != cache.end()) {
        // A hit does not move the entry, so eviction follows the order of loading, not of viewing.
        waveform = cached->second;
        return;
    }
    job = QUuid::createUuid();
    isLoading = true;
    // The context, tools and job ID are captured by value, as the load must compare its own
    // request with members that may change meanwhile.
    jobs.start(loadSlot, [this, context, tools, loadJob = job](CancellationTokenPtr token) {
        return load(context, tools, loadJob, std::move(token));
    });
}

void TranscriptWaveformModel::clear() {
    // A fresh ID disowns a running load even if its analyser finishes despite the cancellation.
    job = QUuid::createUuid();
    jobs.cancel(loadSlot);
    current.reset();
    waveform = std::nullopt;
    error = std::nullopt;
    isLoading = false;
}

QCoro::Task<void> TranscriptWaveformModel::load(TranscriptWaveformContext context, MediaTools tools,
                                                QUuid loadJob, CancellationTokenPtr token) {
    std::optional<VideoAudioWaveform> loaded;
    std::exception_ptr failure;
    try {
        QCoro::Task<VideoAudioWaveform> analysis = analyze(context, tools, token);
        loaded = co_await std::move(analysis);
    } catch (...) {
        // The exception is kept rather than handled here, so that the check for an outdated load
        // comes before any member is written.
        failure = std::current_exception();
    }
    // A cancelled token means the model may be gone: nothing below may run then.
    if (token->isCancelled() || job != loadJob || current != context)
        co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError&) {
            co_return;
        } catch (const std::exception& other) {
            error = describeError(other);
        }
        isLoading = false;
        co_return;
    }
    publish(std::move(*loaded));
}

void TranscriptWaveformModel::publish(VideoAudioWaveform loaded) {
    const TranscriptWaveformContext& context = *current;
    const double window = context.window().end - context.window().start;
    // The length test is written as a negated comparison so that a duration that is not a number
    // is refused as well.
    if (!loaded.isValid() || loaded.cacheKey != context.cacheKey() ||
        !(std::abs(loaded.duration - window) <= TranscriptWaveformService::lengthTolerance)) {
        error = MorvaneError(MorvaneError::Case::invalidRange).errorDescription();
        isLoading = false;
        return;
    }
    // Removing the old entry first keeps keys unique and puts the newest load last. A ninth
    // waveform makes the size 9, and the one at the front is erased.
    std::erase_if(cache, [&](const auto& entry) { return entry.first == loaded.cacheKey; });
    cache.emplace_back(loaded.cacheKey, loaded);
    if (cache.size() > cacheLimit)
        cache.erase(cache.begin(), cache.end() - std::ptrdiff_t(cacheLimit));
    waveform = std::move(loaded);
    isLoading = false;
}

} // namespace morvane
