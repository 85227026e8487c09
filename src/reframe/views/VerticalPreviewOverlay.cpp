/*
 * Picks which of three child overlays is drawn over the preview, from the selected plan and the
 * current time. Each change of document, selection or transport runs refresh(), which works out
 * the plan in force, shows at most one child and records the result in drawing. The owner's wish
 * is kept apart in placed, and the widget is shown only while both flags hold.
 */
#include "reframe/views/VerticalPreviewOverlay.h"

#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/views/SmartCropOverlay.h"
#include "reframe/views/StackedCropOverlay.h"
#include "reframe/views/VerticalCropOverlay.h"

namespace morvane {

VerticalPreviewOverlay::VerticalPreviewOverlay(EditorViewModel& model,
                                               const ReframeComponents& reframeComponents,
                                               QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents),
      crop(new VerticalCropOverlay(model, reframe, this)),
      stacked(new StackedCropOverlay(model, reframe, this)),
      smart(new SmartCropOverlay(model, reframe, this)) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setObjectName(QStringLiteral("verticalPreviewOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    model.subscribe({Topic::document, Topic::selection, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

void VerticalPreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    crop->setGeometry(rect());
    stacked->setGeometry(rect());
    smart->setGeometry(rect());
}

// refresh() goes past this override to QWidget::setVisible(); otherwise a playhead outside the
// plan would clear placed and the overlay would not come back.
void VerticalPreviewOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && drawing);
}

void VerticalPreviewOverlay::refresh() {
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    const double now = model.currentTime;
    const bool shown =
        reframe.vertical.isVerticalSelection() && plan->start <= now && now <= plan->end;
    std::optional<VerticalReframe> inForce;
    if (shown) {
        // When the plan resolves to nothing at this moment, the plan itself is drawn.
        inForce = plan->resolved(now);
        if (!inForce)
            inForce = plan;
    }
    crop->setVisible(inForce && !inForce->stackedLayout);
    stacked->setVisible(inForce && inForce->stackedLayout && !inForce->stackedLayout->smart);
    const bool isSmart = inForce && inForce->stackedLayout && inForce->stackedLayout->smart;
    if (isSmart)
        smart->showLayout(*inForce->stackedLayout->smart);
    smart->setVisible(isSmart);
    drawing = inForce.has_value();
    // True only when the hidden flag disagrees with the wanted state, so a transport tick that
    // changes nothing leaves the widget alone.
    if (isHidden() == (placed && drawing))
        QWidget::setVisible(placed && drawing);
}

} // namespace morvane
