#pragma once

#include "reframe/ManualReframeKey.h"
#include "reframe/ManualReframeRange.h"
#include "reframe/views/ReframeComponents.h"

#include <QUuid>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
struct VerticalReframe;

// The block "РУЧНАЯ КОРРЕКЦИЯ" of the vertical section: a manual key through the subject
// chooser, A and B at the playhead, the creation of an A–B range, the ranges of the plan it is
// shown (select, delete) and, for the selected range, crop editing on the preview, a key at the
// playhead and the list of its keys (seek, jump, delete). It keeps no state: every control calls
// a command of the 9:16 editing, and the rows follow the plan and the editor on every change;
// texts that follow the playhead refresh on its moves only.
class ManualReframeInspector : public QWidget {
    Q_OBJECT
public:
    // The key list scrolls past this height.
    static constexpr int keyListMaximumHeight = 140;

    ManualReframeInspector(EditorViewModel& model, const ReframeComponents& reframe,
                           QWidget* parent = nullptr);

    // The plan whose ranges the list shows.
    void showPlan(const VerticalReframe& plan);

    QPushButton& manualKeyButton() { return *manualKey; }
    QPushButton& boundaryButton(bool isStart) { return isStart ? *startButton : *endButton; }
    QPushButton& createButton() { return *create; }
    QLabel& orderWarning() { return *warning; }
    QWidget& selectedRangeBlock() { return *selectedBlock; }
    QCheckBox& editingBox() { return *editing; }
    QLabel& editingCaption() { return *caption; }
    QPushButton& addKeyButton() { return *addKey; }
    QScrollArea& keyList() { return *keys; }

    struct RangeRow {
        QUuid id;
        QPushButton* select;
        QToolButton* remove;
    };
    struct KeyRow {
        ManualReframeKey key;
        QPushButton* time;
        QCheckBox* jump;
        QToolButton* remove;
    };
    const std::vector<RangeRow>& rangeRows() const { return rangeRowList; }
    const std::vector<KeyRow>& keyRows() const { return keyRowList; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshTime();
    void rebuildRanges();
    void rebuildKeys();

    EditorViewModel& model;
    ReframeComponents reframe;
    // The shown plan's manual ranges.
    std::vector<ManualReframeRange> ranges;
    QPushButton* manualKey;
    QPushButton* startButton;
    QPushButton* endButton;
    QLabel* startTime;
    QLabel* endTime;
    QPushButton* create;
    QLabel* warning;
    QWidget* rangeBox;
    QVBoxLayout* rangeColumn;
    QWidget* selectedBlock;
    QCheckBox* editing;
    QLabel* caption;
    QPushButton* addKey;
    QScrollArea* keys;
    QWidget* keyBox = nullptr;
    std::vector<RangeRow> rangeRowList;
    std::vector<KeyRow> keyRowList;
    // What the rows were built from, so that a change of nothing they show keeps them.
    QString shownRanges;
    QString shownKeys;
};

} // namespace morvane
