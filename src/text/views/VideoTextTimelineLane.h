#pragma once

#include "text/VideoTextOverlay.h"
#include "timeline/views/TimelineBarLaneView.h"
#include "timeline/views/TimelineLane.h"

#include <QString>
#include <QUuid>

#include <map>
#include <vector>

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class VideoTextEditing;

// The text lane of the timeline: the rows the panel packed, one bar per text of the selection,
// the selected bar above the others of its row. A click on a bar ends text entry and selects
// the text; a drag of its body or grips changes its range, each drag one text adjustment (one
// undo step). An id whose text is gone draws nothing. The lane keeps no state of its own and
// ignores input while the editor is busy.
class VideoTextTimelineLane : public TimelineBarLaneView {
    Q_OBJECT
public:
    static constexpr double rowHeight = 24;
    static constexpr double spacing = 4;
    // The longest bar title, in characters.
    static constexpr int titleLength = 80;
    static inline const QString kind = QStringLiteral("text");

    VideoTextTimelineLane(EditorViewModel& model, VideoTextEditing& texts,
                          QWidget* parent = nullptr);
    ~VideoTextTimelineLane() override;

    // The text on one line (line feeds as spaces, white space at the ends dropped), cut to its
    // first 80 characters; "Текст n" when nothing is left, n the text's place from 1.
    static QString title(const VideoTextOverlay& text, int number);
    // The points `rows` rows take; none without rows.
    static double laneHeight(std::size_t rows);
    // The lane's registration with the timeline panel: after the auto zooms.
    static TimelineLane registration(EditorViewModel& model, VideoTextEditing& texts);

    const std::vector<QWidget*>& rowWidgets() const { return laneRows; }

private:
    void refresh() override;
    BarActions barActions(const QUuid& id) override;

    EditorViewModel& model;
    VideoTextEditing& texts;
};

} // namespace morvane
