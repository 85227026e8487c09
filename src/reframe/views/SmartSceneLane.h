#pragma once

#include "reframe/SmartScene.h"
#include "reframe/views/ReframeComponents.h"

#include <QWidget>

#include <vector>

class QPushButton;

namespace morvane {

class EditorViewModel;

// The scenes of the selection's smart layout inside the main strip of the timeline: one button
// "Сцена N" per scene at its start, 24 points down the strip, as wide as the scene allows. A
// button opens the vertical section on its scene and moves the playhead into it; the scene being
// edited is highlighted while the vertical section is open and no timeline item is selected.
// The lane has no background: everywhere but on its buttons clicks reach the strip below.
class SmartSceneLane : public QWidget {
    Q_OBJECT
public:
    // The buttons' distance from the strip's top, and their height.
    static constexpr double buttonTop = 24;
    static constexpr double buttonHeight = 18;

    SmartSceneLane(EditorViewModel& model, const ReframeComponents& reframe,
                   QWidget* parent = nullptr);

    struct SceneButton {
        QPushButton* button;
        bool isActive;
    };
    const std::vector<SceneButton>& buttons() const { return buttonList; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuild(const std::vector<SmartScene>& scenes);
    void place();
    double xOf(double time) const;

    EditorViewModel& model;
    ReframeComponents reframe;
    std::vector<SmartScene> shownScenes;
    std::vector<SceneButton> buttonList;
};

} // namespace morvane
