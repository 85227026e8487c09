#pragma once

#include "reframe/SmartLayout.h"
#include "reframe/views/ReframeComponents.h"

#include <QRectF>
#include <QWidget>

#include <vector>

class QPushButton;

namespace morvane {

class EditorViewModel;

// Lies over the video preview (a child of the player's surface, as large as it) while the plan
// in force is a smart layout: outlines the panels in force at the playhead on the 9:16 frame,
// numbered, and opens the crop editor of the panel clicked. Clicks outside the frame, and every
// click while the editor is busy, reach the player; during full-screen playback it shows
// nothing.
class SmartCropOverlay : public QWidget {
    Q_OBJECT
public:
    SmartCropOverlay(EditorViewModel& model, const ReframeComponents& reframe,
                     QWidget* parent = nullptr);

    // The layout whose panels at the playhead the overlay shows.
    void showLayout(const SmartLayout& layout);

    // The 9:16 frame in the view.
    QRectF canvasRect() const;
    // One per panel in force, in order.
    const std::vector<QPushButton*>& panelButtons() const { return buttons; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuild(const std::vector<SmartPanel>& panels);

    EditorViewModel& model;
    ReframeComponents reframe;
    SmartLayout layout;
    std::vector<SmartPanel> shownPanels;
    std::vector<QPushButton*> buttons;
};

} // namespace morvane
