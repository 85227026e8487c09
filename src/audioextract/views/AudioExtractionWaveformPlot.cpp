/*
 * Reduces a waveform to about one column per unit of width and paints it. `show` builds a key from
 * waveform, duration and width, and a changed key starts a job that samples on a worker. The
 * result is stored back on the object, which signals the change. `paint` uses samples only if
 * their key is the current one, so nothing is drawn while new ones are being made.
 */
#include "audioextract/views/AudioExtractionWaveformPlot.h"

#include "controls/EditorTheme.h"
#include "platform/WorkerTask.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QString resampleSlot = QStringLiteral("resample");

// The share of the half height a level reaches; a level that is not a number fills it.
double heightShare(float level, double scale) {
    // `std::min` would hand a NaN on, and it would end up as a coordinate.
    if (std::isnan(level))
        return 1;
    return std::min(double(level) / scale, 1.0);
}

} // namespace

AudioExtractionWaveformPlot::AudioExtractionWaveformPlot(QObject* parent) : QObject(parent) {}

// A width of 600.2 gives 601 columns, zero or less gives 1. The cap is applied before the
// conversion, so a huge width cannot overflow the int.
int AudioExtractionWaveformPlot::columnCount(double width) {
    const double columns = std::ceil(std::max(width, 1.0));
    return int(std::min(columns, double(maximumColumns)));
}

AudioExtractionWaveformPlot::Samples
AudioExtractionWaveformPlot::sample(const VideoAudioWaveform& waveform, const SamplingKey& key) {
    double loudest = 0;
    for (const VideoAudioWaveform::Bin& bin : waveform.bins)
        loudest = std::max(loudest, double(bin.peak));
    // Levels are drawn relative to the loudest peak of the whole waveform; `minimumScale` limits
    // how far a very quiet one is stretched.
    return {key, waveform.envelope(0, key.duration, key.columns), std::max(loudest, minimumScale)};
}

void AudioExtractionWaveformPlot::show(const std::optional<VideoAudioWaveform>& waveform,
                                       double duration, double width) {
    SamplingKey key;
    if (waveform)
        key.cacheKey = waveform->cacheKey;
    key.duration = duration;
    key.columns = columnCount(width);
    // `started` lets the first call through even if its key equals the initial `current`.
    if (started && key == current)
        return;
    started = true;
    current = key;
    if (!waveform || !waveform->isValid() || !std::isfinite(duration) || !(duration > 0)) {
        // Cancelled before clearing, so that a late result cannot bring the old samples back.
        jobs.cancel(resampleSlot);
        store(std::nullopt);
        return;
    }
    jobs.start(resampleSlot, [this, overview = *waveform, key](CancellationTokenPtr token) {
        return resample(overview, key, std::move(token));
    });
}

QCoro::Task<void> AudioExtractionWaveformPlot::resample(VideoAudioWaveform waveform,
                                                        SamplingKey key,
                                                        CancellationTokenPtr token) {
    const QPointer<AudioExtractionWaveformPlot> self(this);
    // The worker gets copies and not `this`, so the object may be destroyed meanwhile.
    QCoro::Task<Samples> sampling =
        runOnWorker([waveform = std::move(waveform), key] { return sample(waveform, key); });
    Samples made = co_await std::move(sampling);
    // A newer key cancelled this job: its result is dropped.
    if (token->isCancelled() || !self)
        co_return;
    store(std::move(made));
}

void AudioExtractionWaveformPlot::store(std::optional<Samples> samples) {
    // Equal samples cause no signal and so no repaint.
    if (samples == sampled)
        return;
    sampled = std::move(samples);
    emit samplesChanged();
}

std::vector<AudioExtractionWaveformPlot::Column>
AudioExtractionWaveformPlot::columns(const std::optional<Samples>& samples, const SamplingKey& key,
                                     QSizeF size) {
    std::vector<Column> result;
    if (!samples || samples->key != key || samples->bins.empty())
        return result;
    const double mid = size.height() / 2;
    // Keeps 5 free above and below: a height of 70 gives a half height of 30, and a peak at half
    // the scale reaches 15.
    const double half = std::max(mid - 5, 0.0);
    const std::size_t count = samples->bins.size();
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const VideoAudioWaveform::Bin& bin = samples->bins[i];
        // Each column sits in the middle of its share: 600 bins over a width of 600 lie at 0.5,
        // 1.5 and so on.
        result.push_back({size.width() * (double(i) + 0.5) / double(count),
                          half * heightShare(bin.peak, samples->scale),
                          half * heightShare(bin.rms, samples->scale)});
    }
    return result;
}

void AudioExtractionWaveformPlot::paint(QPainter& painter, const QRectF& area) const {
    const std::vector<Column> drawn = columns(sampled, current, area.size());
    if (drawn.empty())
        return;
    const double mid = area.top() + area.height() / 2;
    const QColor& accent = EditorTheme::accent();
    painter.save();
    // Without smoothing the thin vertical lines stay crisp; `restore` gives the caller its own
    // setting back.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(EditorTheme::withOpacity(accent, 0.18), 1));
    painter.drawLine(QPointF(area.left(), mid), QPointF(area.right(), mid));
    QPainterPath peaks;
    QPainterPath levels;
    for (const Column& column : drawn) {
        const double x = area.left() + column.x;
        // A silent column adds no line, leaving just the centre line there.
        if (column.peak > 0) {
            peaks.moveTo(x, mid - column.peak);
            peaks.lineTo(x, mid + column.peak);
        }
        if (column.rms > 0) {
            levels.moveTo(x, mid - column.rms);
            levels.lineTo(x, mid + column.rms);
        }
    }
    painter.strokePath(peaks, QPen(EditorTheme::withOpacity(accent, 0.36), 1));
    // Drawn after the fainter peaks, so that the stronger level stays on top.
    painter.strokePath(levels, QPen(EditorTheme::withOpacity(accent, 0.85), 1));
    painter.restore();
}

} // namespace morvane
