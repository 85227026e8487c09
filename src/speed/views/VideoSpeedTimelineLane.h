#pragma once

#include "speed/VideoSpeedEffect.h"
#include "timeline/views/TimelineLane.h"
#include "timeline/views/TimelineLaneView.h"

#include <QUuid>

#include <map>
#include <vector>

namespace morvane {

class EditorViewModel;
class EffectTimelineInterval;
class VideoSpeedEditing;
class VideoSpeedEnvelopeBand;

// The speed lane of the timeline: the rows the panel packed, one orange bar per speed effect
// of the selection with the effect's rate curve over its bottom, the selected bar above the
// others of its row. A bar selects its effect on a click, moves it by its body and trims it by
// its grips; each drag is one undo step of the speed commands. The lane keeps no state of its
// own and ignores input while the editor is busy.
class VideoSpeedTimelineLane : public TimelineLaneView {
    Q_OBJECT
public:
    static constexpr double rowHeight = 34;
    static constexpr double labelHeight = 16;
    // A row and the spacing under it.
    static constexpr double rowPitch = 38;
    static inline const QString kind = QStringLiteral("speed");
    static inline const QString gesture = QStringLiteral("isAdjustingSpeed");

    VideoSpeedTimelineLane(EditorViewModel& model, VideoSpeedEditing& speed,
                           QWidget* parent = nullptr);
    ~VideoSpeedTimelineLane() override;

    // The name and the plateau rate, "Ускорение · 2,00×", in the user's locale.
    static QString title(const VideoSpeedEffect& effect);
    // The points the lane needs for `rows` rows: none without rows.
    static double laneHeight(std::size_t rows);
    // The lane's registration with the timeline panel: first of the lanes.
    static TimelineLane registration(EditorViewModel& model, VideoSpeedEditing& speed);

    void setRows(const TimelineLane::Rows& rows) override;

    // The bar and the band of an effect on the lane, null when it has none.
    EffectTimelineInterval* bar(const QUuid& id) const;
    VideoSpeedEnvelopeBand* band(const QUuid& id) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct EffectBar {
        EffectTimelineInterval* bar = nullptr;
        VideoSpeedEnvelopeBand* band = nullptr;
    };

    void refresh();
    EffectBar& barFor(const QUuid& id);
    void editing(bool started);

    EditorViewModel& model;
    VideoSpeedEditing& speed;
    TimelineLane::Rows shownRows;
    // One row widget per row (an accessibility container), one bar per effect of the rows.
    std::vector<QWidget*> rowViews;
    std::map<QUuid, EffectBar> bars;
};

} // namespace morvane
