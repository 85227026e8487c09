#include "controls/PreviewEditingLayer.h"

#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "reframe/VideoBlurGeometry.h"
#include "reframe/editing/VerticalReframeEditing.h"

namespace morvane {

PreviewEditingLayer::PreviewEditingLayer(EditorViewModel& editor, VerticalReframeEditing& reframe,
                                         const QString& name, QWidget* parent)
    : QWidget(parent), model(editor), vertical(reframe), placed(parent != nullptr) {
    setObjectName(name);
    setAttribute(Qt::WA_TranslucentBackground);
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
}

void PreviewEditingLayer::setVisible(bool visible) {
    placed = visible;
    QWidget::setVisible(placed && editing);
}

bool PreviewEditingLayer::updateEditing(bool featureEditing) {
    editing =
        featureEditing && !model.selectionAudioOnly && !model.playback().isFullScreenPlayback.get();
    return editing;
}

void PreviewEditingLayer::showAsEditing() {
    const bool shown = placed && editing;
    if (isHidden() != shown)
        return;
    // A widget that hides has only the part its mask keeps drawn again, and by now the mask
    // takes no clicks (it lies outside the layer): the outlines and handles drawn under the
    // earlier mask would stay on a paused picture until the next one. (Updating the picture
    // beneath repaints nothing where the opaque still covers it.) Unmasked, the whole layer is
    // drawn again as it goes; a layer that shows again sets its mask before.
    if (!shown)
        clearMask();
    QWidget::setVisible(shown);
}

std::optional<PreviewEditingLayer::Canvas> PreviewEditingLayer::pictureCanvas() const {
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    if (!info)
        return std::nullopt;
    Canvas made;
    if (vertical.isVerticalSelection())
        made.plan = model.selectionValue(FeatureTable::entry<VerticalReframe>());
    made.rect = VideoBlurGeometry::canvas(size(), QSizeF(info->width, info->height), made.plan,
                                          model.currentTime);
    made.pixelWidth = made.plan ? made.plan->outputWidth : info->width;
    made.pixelHeight = made.plan ? made.plan->outputHeight() : info->height;
    return made;
}

void PreviewEditingLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

} // namespace morvane
