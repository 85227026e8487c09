#pragma once

#include "audio/VideoAudioWaveform.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "platform/ObservableObject.h"
#include "tools/MediaTools.h"
#include "transcript/TranscriptWaveformContext.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

// Loads, caches and publishes the waveform that the hand-marking strip of one transcript window
// shows. Idle (no context), loading, shown (a complete, validated waveform) or failed (an error
// text in place of the waveform). The last eight waveforms stay cached by their context's key
// for the model's life, so that returning to a recent window shows it at once. Every load has a
// job identity; a load whose job or context is no longer the current one, or that was
// cancelled, changes nothing. GUI thread only; destroying the model cancels its load.
class TranscriptWaveformModel : public ObservableObject {
    Q_OBJECT
public:
    using Analyzer = std::function<QCoro::Task<VideoAudioWaveform>(
        TranscriptWaveformContext, MediaTools, CancellationTokenPtr)>;

    static constexpr std::size_t cacheLimit = 8;

    Published<std::optional<VideoAudioWaveform>, TranscriptWaveformModel> waveform{this,
                                                                                   Topic::jobs};
    Published<bool, TranscriptWaveformModel> isLoading{this, Topic::jobs, false};
    Published<std::optional<QString>, TranscriptWaveformModel> error{this, Topic::jobs};

    // The analyser defaults to TranscriptWaveformService::analyze.
    explicit TranscriptWaveformModel(Analyzer analyzer = {});

    // Shows the waveform of `context`. A source file that changed (or cannot be identified)
    // clears the model and shows TranscriptWaveformService::sourceChanged. The same context
    // while shown or loading changes nothing; otherwise the model is cleared, takes the context
    // and shows the cached waveform of its key, or starts a load with `tools`.
    void prepare(const TranscriptWaveformContext& context, const MediaTools& tools);
    // Forgets the context, the waveform and the error and cancels the load; the cache stays.
    void clear();

    // The request the published state belongs to.
    const std::optional<TranscriptWaveformContext>& context() const { return current; }

private:
    QCoro::Task<void> load(TranscriptWaveformContext context, MediaTools tools, QUuid loadJob,
                           CancellationTokenPtr token);
    // A loaded waveform that fits the current context, or the error that replaces it.
    void publish(VideoAudioWaveform loaded);

    Analyzer analyze;
    std::optional<TranscriptWaveformContext> current;
    QUuid job = QUuid::createUuid();
    // (cache key, waveform), least recently loaded first.
    std::vector<std::pair<QString, VideoAudioWaveform>> cache;
    // Last, so that it is destroyed first: its jobs find their tokens cancelled.
    JobRegistry jobs;
};

} // namespace morvane
