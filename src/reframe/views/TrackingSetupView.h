#pragma once

#include "core/SubjectBox.h"
#include "reframe/render/TrackingSetup.h"
#include "reframe/views/ReframeComponents.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class EditorViewModel;
class TrackingSetupImage;

// The subject chooser: the frame of the pending tracking request with a numbered button over
// every person found on it, or, with "Выделить объект вручную", an outline drawn with the mouse.
// The texts follow the request (a new track, a continuation from the cursor or a manual key).
// The main button (Return) starts tracking or stores the key with the chosen box once it is at
// least 2.5 % of the frame each way; "Отмена" (Escape) dismisses the request.
class TrackingSetupView : public QDialog {
    Q_OBJECT
public:
    // The smallest side of a box worth tracking, as a share of the frame.
    static constexpr double minimumBoxSide = 0.025;

    TrackingSetupView(EditorViewModel& model, const ReframeComponents& reframe, TrackingSetup setup,
                      QWidget* parent = nullptr);

    const std::optional<SubjectBox>& selected() const { return box; }
    TrackingSetupImage& image() { return *picture; }
    QCheckBox& manualBox() { return *manual; }
    QLabel& hint() { return *hintText; }
    QLabel& footer() { return *length; }
    QPushButton& confirmButton() { return *confirm; }

    void reject() override;

private:
    // Candidates or the outline; either way the choice starts anew.
    void setManual(bool on);
    void select(std::optional<SubjectBox> chosen);

    EditorViewModel& model;
    ReframeComponents reframe;
    TrackingSetup setup;
    std::optional<SubjectBox> box;
    TrackingSetupImage* picture;
    QCheckBox* manual;
    QLabel* hintText;
    QLabel* length;
    QPushButton* confirm;
};

} // namespace morvane
