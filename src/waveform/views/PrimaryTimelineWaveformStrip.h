#pragma once

#include "audio/VideoAudioWaveform.h"
#include "waveform/PrimaryTimelineWaveformRequest.h"
#include "waveform/TimelineWaveformDetail.h"

#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

namespace morvane {

class EditorViewModel;
class PrimaryWaveformEditing;

// The sound of the main track as a waveform in the main strip of the timeline, as wide as the
// zoomed content. While it shows it keeps the editor's overview in step with the current
// request (a changed request starts the overview again, an equal one does not) and cancels the
// overview when it is hidden. It paints one column per device pixel of what is exposed, so
// scrolling and zooming only paint again; over the visible part it writes "Готовлю аудиоволну…"
// while the overview is built and none is there yet, else the model's notice (two lines at
// most). Zoomed in far enough it asks for the detail of the visible window (again only when the
// window or the request's detail identity changes) and draws the detail's columns inside that
// detail's window, as long as the detail is at least as fine as the window asks for. It takes
// no pointer input.
class PrimaryTimelineWaveformStrip : public QWidget {
    Q_OBJECT
public:
    static inline const QString loadingText = QStringLiteral("Готовлю аудиоволну…");

    PrimaryTimelineWaveformStrip(EditorViewModel& model, PrimaryWaveformEditing& waveform,
                                 QWidget* parent = nullptr);

    // The status text over the waveform now; empty when none is shown.
    QString statusText() const;

    // The peak and RMS of `columns` columns that split 0…`duration` seconds evenly, `first`…
    // `first + count` of them (at most 4,096 a call); zero columns without an overview.
    static std::vector<VideoAudioWaveform::Bin>
    columns(const std::optional<VideoAudioWaveform>& overview, double duration,
            std::int64_t columns, std::int64_t first, int count);

    // The detail window of the visible part `visibleStart`…+`visibleWidth` points of a strip
    // `width` points wide over `duration` seconds, drawn at `scale` device pixels a point into
    // 1…4,096 columns; none when no detail is wanted.
    static std::optional<TimelineWaveformDetail::Window> detailWindow(double duration, double width,
                                                                      double visibleStart,
                                                                      double visibleWidth,
                                                                      double scale);
    // Puts the columns of `detail` into `bins`, the columns `first`… of `columns` splitting
    // 0…`duration` seconds, where they lie inside the detail's window.
    static void drawDetail(const TimelineWaveformDetail& detail, double duration,
                           std::int64_t columns, std::int64_t first,
                           std::vector<VideoAudioWaveform::Bin>& bins);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // Asks for the detail of the visible window when it or the request's detail changed.
    void refreshDetail();

    EditorViewModel& model;
    PrimaryWaveformEditing& waveform;
    std::optional<PrimaryTimelineWaveformRequest> request;
    // Where the status text was drawn, so that it is drawn again when the visible part moves.
    QRect statusArea;
    // What the detail was last asked for.
    std::optional<PrimaryTimelineWaveformRequest> detailRequest;
    std::optional<TimelineWaveformDetail::Window> window;
    bool detailAsked = false;
};

} // namespace morvane
