#pragma once

#include "platform/CowOptional.h"
#include "reframe/views/ReframeComponents.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace morvane {

class EditorViewModel;
class LatticeProgressPanel;
class ManualReframeInspector;
class SegmentedPicker;
class SmartLayoutInspector;
class StackedLayoutInspector;
struct VerticalReframe;

// The inspector's section "ВЕРТИКАЛЬНЫЙ КАДР": the mode picker over one of three blocks chosen
// by the plan in force at the editing time — the two halves or the smart layout with the width
// (A), no plan yet with the subject choice (B, with the montage header when only the montage
// has a plan), or the tracked crop with its losses, continuation and the manual ranges (C) —
// and a foot note. It changes nothing itself: every control calls a command, and the whole
// content is disabled while the editor is busy, under the progress of a running smart-layout
// job, which can cancel it.
class VerticalFrameSection : public QWidget {
    Q_OBJECT
public:
    enum class Block { stackedOrSmart, noPlan, tracking };

    VerticalFrameSection(EditorViewModel& model, const ReframeComponents& reframe,
                         QWidget* parent = nullptr);

    Block shownBlock() const { return block; }
    SegmentedPicker& modePicker() { return *mode; }
    QLabel& portraitNote() { return *portrait; }
    QLabel& footNote() { return *foot; }
    QWidget& content() { return *body; }
    LatticeProgressPanel& smartProgress() { return *progress; }
    // Block A.
    QLabel& layoutTitle() { return *layoutHeader; }
    QToolButton& removeLayoutButton() { return *removeLayout; }
    QComboBox& resolution(Block of) {
        return of == Block::tracking ? *trackingWidth : *layoutWidth;
    }
    StackedLayoutInspector& stackedInspector() { return *stacked; }
    SmartLayoutInspector& smartInspector() { return *smart; }
    QLabel& smartNotice() { return *notice; }
    // Block B.
    QWidget& montageHeader() { return *montage; }
    QToolButton& removeMontageButton() { return *removeMontage; }
    QPushButton& chooseSubjectButton() { return *chooseSubject; }
    // Block C.
    QWidget& lossLines() { return *losses; }
    QLabel& lossLabel() { return *lossText; }
    QPushButton& showLossButton() { return *showLoss; }
    QPushButton& continueButton() { return *continueTracking; }
    QLabel& continueNote() { return *continueText; }
    QPushButton& retrackButton() { return *retrack; }
    ManualReframeInspector& manualInspector() { return *manual; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeLayoutBlock();
    QWidget* makeNoPlanBlock();
    QWidget* makeTrackingBlock();
    QWidget* header(const QString& icon, QLabel*& title, QToolButton*& remove,
                    const QString& removeHelp, QWidget* parent);
    QComboBox* resolutionPicker(QWidget* parent);
    void refresh();
    // The rules that read the playhead: continuing and tracking anew.
    void refreshTime();
    // Shows the plan in force at the playhead and its rules.
    void followPlayhead();

    EditorViewModel& model;
    ReframeComponents reframe;
    Block block = Block::noPlan;
    CowOptional<VerticalReframe> shownPlan;
    LatticeProgressPanel* progress;
    QWidget* body;
    SegmentedPicker* mode;
    QLabel* portrait;
    QWidget* layoutBlock;
    QWidget* noPlanBlock;
    QWidget* trackingBlock;
    QLabel* foot;
    QLabel* layoutHeader = nullptr;
    QToolButton* removeLayout = nullptr;
    QComboBox* layoutWidth = nullptr;
    StackedLayoutInspector* stacked = nullptr;
    SmartLayoutInspector* smart = nullptr;
    QLabel* notice = nullptr;
    QWidget* montage = nullptr;
    QToolButton* removeMontage = nullptr;
    QPushButton* chooseSubject = nullptr;
    QLabel* trackingHeader = nullptr;
    QToolButton* removeTracking = nullptr;
    QComboBox* trackingWidth = nullptr;
    QWidget* losses = nullptr;
    QLabel* lossText = nullptr;
    QPushButton* showLoss = nullptr;
    QPushButton* continueTracking = nullptr;
    QLabel* continueText = nullptr;
    QPushButton* retrack = nullptr;
    ManualReframeInspector* manual = nullptr;
};

} // namespace morvane
