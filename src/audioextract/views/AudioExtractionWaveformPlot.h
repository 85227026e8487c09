#pragma once

#include "audio/VideoAudioWaveform.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"

#include <QCoroTask>
#include <QObject>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace morvane {

// The waveform of the extraction window's lane: the stream's overview resampled into one
// column per whole point of the lane's width, normalised to the loudest peak of the whole
// stream (never amplified more than 20 times) and drawn mirrored about the centre line over the
// whole video. The resampling runs as a job off the GUI thread whenever the key (waveform,
// duration, columns) changes; a result for a key that is no longer current is dropped, and
// samples of another key are never drawn, so a resize shows nothing until its columns are
// ready. GUI thread only.
class AudioExtractionWaveformPlot : public QObject {
    Q_OBJECT
public:
    static constexpr int maximumColumns = 4096;
    // The level drawn at full height is never below this.
    static constexpr double minimumScale = 0.05;

    struct SamplingKey {
        std::optional<QString> cacheKey;
        double duration = 0;
        int columns = 1;

        bool operator==(const SamplingKey&) const = default;
    };

    struct Samples {
        SamplingKey key;
        std::vector<VideoAudioWaveform::Bin> bins;
        // The level drawn at full height.
        double scale = minimumScale;

        bool operator==(const Samples&) const = default;
    };

    // One drawn column: its x and the half heights of its peak and RMS segments.
    struct Column {
        double x = 0;
        double peak = 0;
        double rms = 0;
    };

    explicit AudioExtractionWaveformPlot(QObject* parent = nullptr);

    // The plot's inputs, given on every redraw of the lane; a new key starts a resampling.
    void show(const std::optional<VideoAudioWaveform>& waveform, double duration, double width);

    const SamplingKey& key() const { return current; }
    const std::optional<Samples>& samples() const { return sampled; }

    // Draws the samples of the current key into `area`: the baseline, then the peaks and the
    // RMS on top.
    void paint(QPainter& painter, const QRectF& area) const;

    // ceil(max(width, 1)), at most maximumColumns.
    static int columnCount(double width);
    // The columns of `waveform` over 0…key.duration and the scale of its loudest peak.
    static Samples sample(const VideoAudioWaveform& waveform, const SamplingKey& key);
    // What paint() draws of `samples` in an area of `size`: nothing for samples of another key.
    static std::vector<Column> columns(const std::optional<Samples>& samples,
                                       const SamplingKey& key, QSizeF size);

signals:
    void samplesChanged();

private:
    QCoro::Task<void> resample(VideoAudioWaveform waveform, SamplingKey key,
                               CancellationTokenPtr token);
    void store(std::optional<Samples> samples);

    SamplingKey current;
    bool started = false;
    std::optional<Samples> sampled;
    // Last, so that it is destroyed first: its job finds its token cancelled.
    JobRegistry jobs;
};

} // namespace morvane
