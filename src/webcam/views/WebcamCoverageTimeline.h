#pragma once

#include "audioreplace/AudioReplacementRange.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace morvane {

class EditorViewModel;
class WebcamRecordingEditing;

// The lane of the webcam recording's coverage above the media rows: each stretch of the timeline
// without a piece is an orange mark (at least 2 points wide, with an exclamation mark when wider
// than 28 points); a click on one clears the timeline selection, brings the playhead to the
// stretch's start and shows the media section. One painted widget that finds the mark under a
// click and gives assistive tools one child per mark, so thousands of stretches cost no widgets.
// Drawn again on the document topic, never on the playhead.
class WebcamCoverageTimeline : public QWidget {
    Q_OBJECT
public:
    static constexpr double laneHeight = 15;
    // Marks wider than this carry the symbol.
    static constexpr double symbolWidth = 28;
    static inline const QString helpText =
        QStringLiteral("Оранжевым отмечены участки без подтверждённой камеры. Остальной монтаж "
                       "продолжается.");

    // One uncovered stretch as the lane draws it.
    struct Mark {
        AudioReplacementRange gap;
        QRectF rect;
        bool showsSymbol = false;
    };

    WebcamCoverageTimeline(EditorViewModel& model, WebcamRecordingEditing& webcam,
                           QWidget* parent = nullptr);
    ~WebcamCoverageTimeline() override;

    // The mark of `gap` on a lane `width` × `height` of a timeline `duration` seconds long.
    static Mark mark(const AudioReplacementRange& gap, double width, double height,
                     double duration);
    // "Нет совпадения камеры с <start> до <end>", both with milliseconds.
    static QString markLabel(const AudioReplacementRange& gap);

    const std::vector<Mark>& marks() const { return shownMarks; }
    // The mark under a point of the lane, when there is one.
    std::optional<std::size_t> markAt(const QPointF& point) const;
    // What a click on mark `index` does.
    void activate(std::size_t index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void refresh();

    EditorViewModel& model;
    WebcamRecordingEditing& webcam;
    std::vector<Mark> shownMarks;
    std::optional<std::size_t> pressed;
};

} // namespace morvane
