#pragma once

#include "reframe/SmartScene.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvane {

// The scenes of a smart layout as a scrolling list (54 points a scene, at most 140): each row
// numbered, with its time range, outlined when it is the active scene, a "Проверить" badge and
// a confirm button when the analysis asks for a review. A row's click and the confirm button
// only call the actions the owner gives.
class SmartSceneList : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 54;
    static constexpr int maximumHeight = 140;

    explicit SmartSceneList(QWidget* parent = nullptr);

    void setScenes(const std::vector<SmartScene>& scenes, std::optional<QUuid> activeID);

    std::function<void(const QUuid&)> onSelect;
    std::function<void(const QUuid&)> onConfirm;

    struct Row {
        QUuid id;
        QWidget* frame;
        QPushButton* select;
        // Only for a scene to review.
        QPushButton* confirm;
        bool isActive;
    };
    const std::vector<Row>& rows() const { return rowList; }
    QScrollArea& scrollArea() { return *scroll; }

private:
    QScrollArea* scroll;
    std::vector<Row> rowList;
    std::vector<SmartScene> shownScenes;
    std::optional<QUuid> shownActive;
    bool hasShown = false;
};

} // namespace morvane
