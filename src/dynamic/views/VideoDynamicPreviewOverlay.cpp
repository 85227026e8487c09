#include "dynamic/views/VideoDynamicPreviewOverlay.h"

#include "document/FeatureTable.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicHitRegion.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/VideoBlurGeometry.h"
#include "reframe/editing/VerticalReframeEditing.h"

#include <set>

namespace morvane {

VideoDynamicPreviewOverlay::VideoDynamicPreviewOverlay(EditorViewModel& editor,
                                                       VideoDynamicEditing& dynamicEditing,
                                                       VerticalReframeEditing& reframe,
                                                       QWidget* parent)
    : QWidget(parent), model(editor), dynamics(dynamicEditing), vertical(reframe) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setObjectName(QStringLiteral("videoDynamicOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

VideoDynamicHitRegion* VideoDynamicPreviewOverlay::hitRegion(const QUuid& id) const {
    const auto found = outlines.find(id);
    return found == outlines.end() ? nullptr : found->second;
}

void VideoDynamicPreviewOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && editing);
}

void VideoDynamicPreviewOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void VideoDynamicPreviewOverlay::refresh() {
    const bool audioOnly = model.selectionAudioOnly;
    editing = dynamics.isEditingVideoDynamic && !audioOnly &&
              !model.playback().isFullScreenPlayback.get();
    // Drawn while busy, but the pointer then goes to the preview beneath.
    const bool takesInput = !model.isBusy() && !audioOnly;
    setEnabled(takesInput);
    setAttribute(Qt::WA_TransparentForMouseEvents, !takesInput);

    std::set<QUuid> kept;
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    if (editing && info) {
        std::optional<VerticalReframe> plan;
        if (vertical.isVerticalSelection())
            plan = model.selectionValue(FeatureTable::entry<VerticalReframe>());
        const QRectF canvas = VideoBlurGeometry::canvas(size(), QSizeF(info->width, info->height),
                                                        plan, model.currentTime);
        // The blocks are drawn on the output frame: the 9:16 plan's, else the source's.
        const int pixelWidth = int(plan ? plan->outputWidth : info->width);
        const int pixelHeight = int(plan ? plan->outputHeight() : info->height);
        const std::optional<QUuid> selectedID = dynamics.selectedVideoDynamicID();
        const CowVector<VideoDynamicOverlay> overlays = dynamics.selectionVideoDynamics();
        for (const VideoDynamicOverlay& overlay : overlays) {
            const double time = model.objectPreviewTime(overlay.id);
            if (!overlay.isActive(time))
                continue;
            VideoDynamicHitRegion*& shown = outlines[overlay.id];
            if (!shown)
                shown = new VideoDynamicHitRegion(model, dynamics, this);
            shown->setOverlay(overlay, time, canvas, pixelWidth, pixelHeight,
                              selectedID == overlay.id);
            // Later overlays in front: they take the click where blocks overlap.
            shown->raise();
            shown->show();
            kept.insert(overlay.id);
        }
    }
    QRegion clickable;
    for (auto each = outlines.begin(); each != outlines.end();) {
        if (kept.contains(each->first)) {
            clickable += each->second->geometry();
            ++each;
            continue;
        }
        // Hidden first, so that a drag it holds ends now.
        each->second->hide();
        each->second->deleteLater();
        each = outlines.erase(each);
    }
    // Only the outlines take clicks. (An empty mask would clear the mask: without outlines it
    // lies outside the layer.)
    setMask(clickable.isEmpty() ? QRegion(-2, -2, 1, 1) : clickable);
    if (isHidden() == (placed && editing))
        QWidget::setVisible(placed && editing);
}

} // namespace morvane
