#pragma once

#include "core/SubjectBox.h"
#include "zoom/editing/TrackedZoomSetup.h"

#include <QDialog>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QPushButton;

namespace morvane {

// The sheet in which the user boxes the object to follow on the still at the start of the
// tracking: 740 points wide, dark, the still fitted and centred on a black canvas 390 points
// high. A drag over the picture (from 2 points on) draws the box, clamped to the picture;
// "Отследить объект" hands the box on while it is at least 0.01 of the frame on each side,
// "Отмена" and Escape cancel. The box starts as the set-up's proposal.
//
// Object names: "trackedZoomSetup" (the canvas), "autozoom.track.apply", "autozoom.track.cancel",
// "autozoom.track.span" (the times line).
class TrackedZoomSetupView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 740;
    static constexpr int canvasHeight = 390;
    // A drag shorter than this changes nothing.
    static constexpr double dragThreshold = 2;

    TrackedZoomSetupView(const TrackedZoomSetup& setup, std::function<void(SubjectBox)> apply,
                         std::function<void()> cancel, QWidget* parent = nullptr);

    const SubjectBox& box() const { return chosen; }
    QWidget& canvas() { return *canvasView; }
    QPushButton& applyButton() { return *applying; }

    // Where a w × h picture is drawn in a canvas: fitted whole and centred.
    static QRectF fittedRect(QSizeF canvas, QSizeF image);
    // The box between two canvas points, as fractions of the picture's rectangle, each clamped
    // to 0…1.
    static SubjectBox boxBetween(const QRectF& image, QPointF from, QPointF to);
    // The box can be tracked: valid and at least 0.01 on each side.
    static bool canApply(const SubjectBox& box);
    // "<start> — <end> · локально на компьютере", times with milliseconds.
    static QString spanText(double start, double end);

    void reject() override;

private:
    class Canvas;
    friend class Canvas;

    void setBox(const SubjectBox& box);

    QImage image;
    SubjectBox chosen;
    std::function<void(SubjectBox)> apply;
    std::function<void()> cancelled;
    QWidget* canvasView;
    QPushButton* applying;
};

} // namespace morvane
