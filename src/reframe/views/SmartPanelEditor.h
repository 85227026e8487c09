#pragma once

#include "core/SubjectBox.h"
#include "media/SmartPanelEditSession.h"
#include "reframe/SmartFitMode.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class FilledValueControl;
class PairedIconValueControl;
class SegmentedPicker;
class SmartCropCanvas;
class SmartPanelResultPreview;

// The sheet in which the user chooses which rectangle of a still frame a block shows: move it,
// drag its corners, draw it anew or type its position and size, and (for a block) choose fill
// or fit and the zoom while a preview shows the block as the result will. It edits its own copy
// only; "Применить" (Return) hands the rectangle, fill and zoom to `onApply`, "Отмена" (Escape)
// calls `onCancel`. With `editsBlurArea` the rectangle is a correction area: the sheet is
// narrower and shows nothing about a block.
class SmartPanelEditor : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<void(const SubjectBox& source, SmartFitMode fit, double zoom)>;

    SmartPanelEditor(SmartPanelEditSession session, bool editsBlurArea, Apply onApply,
                     std::function<void()> onCancel, QWidget* parent = nullptr);

    const SubjectBox& source() const { return rect; }
    SmartFitMode fit() const { return fitMode; }
    double zoom() const { return zoomValue; }

    SmartCropCanvas& canvas() { return *sourceCanvas; }
    // The frame's time in the header.
    QLabel& timeLabel() { return *frameTime; }
    // None with `editsBlurArea`.
    SmartPanelResultPreview* resultPreview() { return preview; }
    SegmentedPicker* fitPicker() { return fitChoice; }
    FilledValueControl* zoomControl() { return zoomField; }
    QLabel* fitExplanation() { return explanation; }
    QCheckBox& drawAgainBox() { return *drawAgain; }
    QPushButton& wholeFrameButton() { return *wholeFrame; }
    QPushButton& resetButton() { return *reset; }
    QPushButton& applyButton() { return *confirm; }
    PairedIconValueControl& positionFields() { return *position; }
    PairedIconValueControl& sizeFields() { return *dimensions; }

    // Replaces one field of the rectangle and clamps the whole into the frame.
    void setField(double SubjectBox::*field, double value);

    void reject() override;

private:
    void setSource(const SubjectBox& source);
    void refresh();

    SmartPanelEditSession session;
    bool editsBlurArea;
    Apply onApply;
    std::function<void()> onCancel;
    SubjectBox rect;
    SmartFitMode fitMode;
    double zoomValue;
    QLabel* frameTime;
    SmartCropCanvas* sourceCanvas;
    SmartPanelResultPreview* preview = nullptr;
    SegmentedPicker* fitChoice = nullptr;
    FilledValueControl* zoomField = nullptr;
    QLabel* explanation = nullptr;
    QCheckBox* drawAgain;
    QPushButton* wholeFrame;
    QPushButton* reset;
    QPushButton* confirm;
    PairedIconValueControl* position;
    PairedIconValueControl* dimensions;
    bool isShowing = false;
};

} // namespace morvane
