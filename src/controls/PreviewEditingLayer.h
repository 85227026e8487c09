#pragma once

#include "platform/CowOptional.h"

#include <QRectF>
#include <QRegion>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace morvane {

struct VerticalReframe;

class EditorViewModel;
class VerticalReframeEditing;

// The layer of one feature's editing over the video preview (a child of the player's surface, as
// large as it). It shows while its owner places it and the feature edits with the selection on
// video outside full-screen playback, and follows the model itself: every change of the
// document, the selection, the jobs or the transport (and every resize) runs `refresh`.
class PreviewEditingLayer : public QWidget {
    Q_OBJECT
public:
    void setVisible(bool visible) override;

protected:
    // Where the picture lies on the layer, and the pixels the feature's records are placed in:
    // the 9:16 plan's output while the selection is vertical, else the source's.
    struct Canvas {
        CowOptional<VerticalReframe> plan;
        QRectF rect;
        std::int64_t pixelWidth = 0;
        std::int64_t pixelHeight = 0;
    };

    // A layer named `name`; a child shows with its parent unless hidden, a window waits for
    // show().
    PreviewEditingLayer(EditorViewModel& model, VerticalReframeEditing& vertical,
                        const QString& name, QWidget* parent);

    // Redraws the layer; runs on every change the layer follows.
    virtual void refresh() = 0;

    // Whether the layer edits now: `featureEditing` with the selection on video and playback not
    // full screen. Kept for setVisible() and showAsEditing().
    bool updateEditing(bool featureEditing);
    // Shows or hides the layer as its owner's wish and the editing say.
    void showAsEditing();
    // The picture's canvas at the playhead; none without a video.
    std::optional<Canvas> pictureCanvas() const;

    // Drops the outlines whose ids `kept` lacks, hidden first so that a drag one holds ends now,
    // and lets only the others take clicks, each over `clickArea(outline)`.
    template <typename Outline, typename ClickArea>
    void keepOutlines(std::map<QUuid, Outline*>& outlines, const std::set<QUuid>& kept,
                      ClickArea clickArea) {
        QRegion clickable;
        for (auto each = outlines.begin(); each != outlines.end();) {
            if (kept.contains(each->first)) {
                clickable += clickArea(*each->second);
                ++each;
                continue;
            }
            each->second->hide();
            each->second->deleteLater();
            each = outlines.erase(each);
        }
        // An empty mask would clear the mask: without outlines it lies outside the layer.
        setMask(clickable.isEmpty() ? QRegion(-2, -2, 1, 1) : clickable);
    }

    void resizeEvent(QResizeEvent* event) override;

    EditorViewModel& model;
    VerticalReframeEditing& vertical;
    // Whether the feature asks for the layer now.
    bool editing = false;

private:
    // The owner's wish.
    bool placed = false;
};

} // namespace morvane
