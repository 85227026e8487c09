#include "blur/views/VideoBlurOverlay.h"

#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/BlurRegionOutline.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VideoBlurGeometry.h"
#include "reframe/editing/VerticalReframeEditing.h"

#include <set>

namespace morvane {

VideoBlurOverlay::VideoBlurOverlay(EditorViewModel& editor, VideoBlurEditing& blurEditing,
                                   VerticalReframeEditing& reframe, QWidget* parent)
    : QWidget(parent), model(editor), blur(blurEditing), vertical(reframe) {
    // A child shows with its parent unless hidden; a window waits for show().
    placed = parent != nullptr;
    setObjectName(QStringLiteral("videoBlurOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

BlurRegionOutline* VideoBlurOverlay::outline(const QUuid& id) const {
    const auto found = outlines.find(id);
    return found == outlines.end() ? nullptr : found->second;
}

void VideoBlurOverlay::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && editing);
}

void VideoBlurOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void VideoBlurOverlay::refresh() {
    const bool audioOnly = model.selectionAudioOnly;
    editing = blur.isEditingBlur && !audioOnly && !model.playback().isFullScreenPlayback.get();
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
        const std::optional<QUuid> selectedID = blur.selectedBlurRegionID();
        const CowVector<VideoBlurRegion> regions = blur.previewBlurRegions();
        int number = 0;
        for (const VideoBlurRegion& region : regions) {
            ++number;
            if (region.targetMediaID || region.usesFullFrame ||
                !region.isActive(blur.blurLocalTime(region)))
                continue;
            BlurRegionOutline*& shown = outlines[region.id];
            if (!shown)
                shown = new BlurRegionOutline(blur, this);
            shown->setRegion(region, number, canvas, selectedID == region.id);
            // Later regions in front.
            shown->raise();
            shown->show();
            kept.insert(region.id);
        }
    }
    QRegion clickable;
    for (auto each = outlines.begin(); each != outlines.end();) {
        if (kept.contains(each->first)) {
            clickable += each->second->hitRegion();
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
