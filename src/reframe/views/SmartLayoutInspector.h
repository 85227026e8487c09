#pragma once

#include "reframe/SmartLayout.h"
#include "reframe/views/ReframeComponents.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class FilledValueControl;
class SegmentedPicker;
class SmartPanelCard;
class SmartSceneList;

// The smart layout block of the vertical section: scene controls, building the layout (heroes,
// webcam and content), the side of the priority panel and the balance of the top and bottom
// parts, one card per panel and "Добавить блок". It shows the layout in force at the editing
// time that the section hands it with showLayout(); every control calls a command, and the
// whole block is disabled while the editor is busy or the selection is sound only.
class SmartLayoutInspector : public QWidget {
    Q_OBJECT
public:
    SmartLayoutInspector(EditorViewModel& model, const ReframeComponents& reframe,
                         QWidget* parent = nullptr);

    void showLayout(const SmartLayout& layout, std::optional<QUuid> sceneID);
    const SmartLayout& shownLayout() const { return layout; }

    // A new scene needs more than this distance from IN and from OUT, in seconds.
    static constexpr double sceneSplitMargin = 0.05;

    QPushButton& analyzeScenesButton() { return *analyzeScenes; }
    QPushButton& newSceneButton() { return *newScene; }
    QPushButton& deleteSceneButton() { return *deleteScene; }
    SmartSceneList& sceneList() { return *scenes; }
    QLabel& reviewText() { return *review; }
    QPushButton& findHeroesButton() { return *findHeroes; }
    QPushButton& trackHeroesButton() { return *trackHeroes; }

    QWidget& layoutControls() { return *controls; }
    SegmentedPicker& priorityPicker() { return *priority; }
    // "Верх 55 %", "+5", "Низ 45 %".
    QLabel& readout(int part) { return *readouts.at(std::size_t(part)); }
    FilledValueControl& balanceControl() { return *balance; }
    QPushButton& addPanelButton() { return *addPanel; }
    const std::vector<SmartPanelCard*>& cards() const { return cardList; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildCards();
    void refresh();
    // What follows the playhead: the new scene's rule, the active scene and the cards' keys.
    void refreshTime();

    EditorViewModel& model;
    ReframeComponents reframe;
    SmartLayout layout;
    std::optional<QUuid> sceneID;
    QPushButton* analyzeScenes;
    QPushButton* newScene;
    QPushButton* deleteScene;
    SmartSceneList* scenes;
    QLabel* review;
    QPushButton* findHeroes;
    QPushButton* trackHeroes;
    QWidget* controls;
    SegmentedPicker* priority;
    std::vector<QLabel*> readouts;
    FilledValueControl* balance;
    QWidget* cardBox;
    QVBoxLayout* cardColumn;
    std::vector<SmartPanelCard*> cardList;
    QPushButton* addPanel;
    bool hasShown = false;
};

} // namespace morvane
