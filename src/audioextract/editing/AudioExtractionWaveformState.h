#pragma once

#include "audio/VideoAudioWaveform.h"
#include "audioextract/AudioExtractionSource.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "platform/LruCostCache.h"
#include "platform/ObservableObject.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <optional>

namespace morvane {

// The waveform side of the audio extraction window: the waveform of the chosen stream of the
// chosen video, brought up to date on request, with the last eight waveforms of one video kept
// so that switching streams or reopening the window shows them at once. For the current key it
// is none, loading (isLoadingWaveform), shown (waveform) or failed (waveformError). An analysis
// runs as a job; its result is applied only while its generation, key, video and stream are
// still the current ones, so a stale or cancelled analysis changes nothing. The owner (the
// window model) publishes through it and supplies its video, stream and loading flag. GUI
// thread only; destroying the state cancels its analysis.
//
//   prepareWaveform(force)  shows the present waveform, a cached one or starts an analysis;
//                           `force` analyses again even when one is shown or cached
//   resetWaveform()         abandons the current waveform and its analysis; keeps the cache
//   retryWaveform()         the user's "analyse again"; ignored while a video loads
class AudioExtractionWaveformState {
public:
    // What a waveform belongs to.
    struct WaveformKey {
        QString sourceIdentity;
        int streamIndex = 0;
        double duration = 0;

        bool operator==(const WaveformKey&) const = default;
    };

    // What the owner knows, read at every request and again when an analysis ends.
    struct Inputs {
        std::function<std::optional<AudioExtractionSource>()> source;
        std::function<std::optional<int>()> selectedAudioStream;
        // A video is being loaded.
        std::function<bool()> isLoading;
    };

    using Analyzer = std::function<QCoro::Task<VideoAudioWaveform>(AudioExtractionSource, int,
                                                                   CancellationTokenPtr)>;
    using ToolLookup = std::function<MediaTools()>;

    static constexpr std::size_t cacheLimit = 8;
    inline static const QString missingTools =
        QStringLiteral("Для аудиоволны нужны FFmpeg и FFprobe.");
    inline static const QString unusableWaveform =
        QStringLiteral("Не удалось построить аудиоволну выбранной дорожки.");

    // The waveform of waveformKey(), when shown.
    Published<std::optional<VideoAudioWaveform>, AudioExtractionWaveformState> waveform;
    Published<bool, AudioExtractionWaveformState> isLoadingWaveform;
    // The text shown in place of a waveform.
    Published<std::optional<QString>, AudioExtractionWaveformState> waveformError;

    // The analyser defaults to AudioExtractionWaveformService::analyze, the tool lookup to
    // ToolLocator::locateMediaTools. `notifications` is the owner's, which outlives the state.
    AudioExtractionWaveformState(ObservableObject& notifications, Inputs inputs,
                                 Analyzer analyzer = {}, ToolLookup locateTools = {});

    void prepareWaveform(bool force);
    void resetWaveform();
    void retryWaveform();

    // The key the shown, loading or failed waveform belongs to.
    const std::optional<WaveformKey>& waveformKey() const { return key; }

private:
    QCoro::Task<void> analyse(AudioExtractionSource source, int stream, WaveformKey analysed,
                              QUuid generation, CancellationTokenPtr token);

    Inputs inputs;
    Analyzer analyze;
    ToolLookup locateTools;
    std::optional<WaveformKey> key;
    QUuid waveformID = QUuid::createUuid();
    std::optional<QString> waveformCacheSourceIdentity;
    // Each waveform counts one against both limits.
    LruCostCache<WaveformKey, VideoAudioWaveform> waveformCache{cacheLimit, cacheLimit};
    // Last, so that it is destroyed first: its jobs find their tokens cancelled.
    JobRegistry jobs;
};

size_t qHash(const AudioExtractionWaveformState::WaveformKey& key, size_t seed = 0);

} // namespace morvane
