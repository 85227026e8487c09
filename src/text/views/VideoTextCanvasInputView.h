#pragma once

#include "controls/VideoObjectCanvasView.h"
#include "text/VideoTextOverlay.h"
#include "text/views/VideoTextCanvasItem.h"

#include <QColor>
#include <QPointF>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The on-video editing layer of text overlays: laid over the preview picture, it outlines every
// item its owner lists (later items on top), shows the handles of the selected one and turns
// drags into edited copies of that text. Five gestures: the body moves the text (a tracked text
// keeps following its object, its base moves), a corner scales the whole block about the
// opposite corner, Ctrl on a corner moves that corner of the pin (perspective), the round handle
// beyond the top-right corner turns the text and the crosshair moves its turning centre. The
// last three need `transforms`; without it a Ctrl-corner drag scales.
//
// It keeps no document state: the owner sets the four callbacks, then hands it the items, the
// selected id, the accent, `enabled` and `transforms` through `update`. It reports `select` at
// a press on a target, `begin` once the pointer has moved 2 points, `change` at every step after
// that and once more at the release, and `end` exactly once when a begun drag closes (release, a
// new press, an update that disables the canvas or drops the dragged text, or the view's
// destruction). A press that never moves 2 points only selects. Every step edits a copy of the
// text as it was at the press, from the press point and the current point only, so no error
// builds up over a drag.
//
// Only targets take the pointer (the widget's mask is the union of the text bodies and the
// selected text's handles): clicks elsewhere reach the widgets beneath. A disabled canvas still
// draws but lets every click through. GUI thread only.
class VideoTextCanvasInputView : public VideoObjectCanvasView {
    Q_OBJECT
public:
    explicit VideoTextCanvasInputView(QWidget* parent = nullptr);
    using QWidget::update;
    ~VideoTextCanvasInputView() override;

    std::function<void(const VideoTextOverlay& overlay)> change;

    // Stores the values, closes a drag whose text is gone or that the canvas no longer takes,
    // and refreshes the accessible texts, the drawing, the mask and the cursor.
    void update(std::vector<VideoTextCanvasItem> items, std::optional<QUuid> selectedID,
                QColor accent, bool enabled, bool transforms);
    const std::vector<VideoTextCanvasItem>& items() const { return shown; }
    std::optional<QUuid> selectedTextID() const { return selection(); }
    bool offersTransforms() const { return transforms; }

    // The edited copy of `item`'s text for a drag on `target` from `down` to `point` (view
    // points); `perspective` moves a corner of the pin instead of scaling. None when this step
    // changes nothing: a pin that would not be valid, or a transform that is not.
    static std::optional<VideoTextOverlay> edited(const VideoTextCanvasItem& item,
                                                  const Target& target, bool perspective,
                                                  QPointF down, QPointF point);

protected:
    bool hold(const Target& target, Qt::KeyboardModifiers modifiers) override;
    void step(const Target& target, QPointF down, QPointF point) override;

private:
    std::vector<VideoTextCanvasItem> shown;
    bool transforms = true;
    // The text's item as it was at the press, and whether Ctrl pinned a corner, while a drag
    // lasts.
    std::optional<VideoTextCanvasItem> held;
    bool perspective = false;
};

} // namespace morvane
