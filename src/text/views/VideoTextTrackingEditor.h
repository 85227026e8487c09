#pragma once

#include "core/SubjectBox.h"
#include "text/editing/VideoTextTrackingSetup.h"

#include <QDialog>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace morvane {

// The sheet on which the user boxes the object a text follows: one frame of the tracking canvas
// with the proposed box, which can be drawn anew (a drag over the frame), moved (a drag of the
// box) or resized (a drag of the handle at its bottom-right corner). "Весь кадр" takes the whole
// frame; the primary button ("Начать трекинг", or "Сохранить ключ" for a manual key; Return)
// hands the box to `onApply`, "Отмена" (Escape) calls `onCancel`. The sheet changes no document:
// the owner closes it when it clears the set-up. 800 × 580, dark, the accent as tint.
//
// The proposed box is clamped into the frame when the sheet opens, and the primary button is
// enabled only for a box the tracking commands accept, so that it never does nothing.
//
// Object names: "videoTextTracking.title", "videoTextTracking.detail",
// "videoTextTracking.canvas" (with "videoTextTracking.resize" inside),
// "videoTextTracking.wholeFrame", "videoTextTracking.cancel", "videoTextTracking.apply".
class VideoTextTrackingEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 800;
    static constexpr int sheetHeight = 580;
    // A drawn box replaces the current one only when both sides reach this share of the frame.
    static constexpr double minimumDrawnSide = 0.025;
    // The side of the resize handle, in points.
    static constexpr double handleSide = 24;

    VideoTextTrackingEditor(const VideoTextTrackingSetup& session,
                            std::function<void(const SubjectBox&)> onApply,
                            std::function<void()> onCancel, QWidget* parent = nullptr);
    ~VideoTextTrackingEditor() override;

    const SubjectBox& box() const { return current; }
    QWidget& canvas() { return *canvasView; }
    QWidget& resizeHandle() { return *handle; }
    QLabel& titleLabel() { return *title; }
    QLabel& detailLabel() { return *detail; }
    QPushButton& wholeFrameButton() { return *wholeFrame; }
    QPushButton& cancelButton() { return *cancelling; }
    QPushButton& applyButton() { return *applying; }

    // Where an image of `image` pixels is drawn on a canvas of `canvas` points: fitted whole and
    // centred; the zero rectangle for a canvas without area.
    static QRectF imageRect(QSizeF canvas, QSizeF image);
    // The box of a draw from `start` to `current` (canvas points) over the displayed image,
    // clamped to the frame; none while either side is below minimumDrawnSide or the image has
    // no area.
    static std::optional<SubjectBox> drawnBox(const QRectF& image, QPointF start, QPointF current);
    // The box moved or cut back into the frame; a box with a side that is not positive or not
    // finite is returned as it is.
    static SubjectBox clampedIntoFrame(const SubjectBox& box);
    // Whether the tracking commands take this box.
    static bool canApply(const SubjectBox& box);

    // The box's rectangle on the canvas, and the handle's.
    QRectF boxRect() const;
    QRectF handleRect() const;

    // onApply with the box, when applying is enabled.
    void apply();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Canvas;
    class Handle;
    friend class Canvas;
    friend class Handle;

    enum class Gesture { draw, move, resize };
    void setBox(const SubjectBox& box);
    // The gestures, in canvas points.
    void press(Gesture gesture, QPointF at);
    void drag(QPointF at);
    void release();
    void refresh();

    VideoTextTrackingSetup session;
    std::function<void(const SubjectBox&)> onApply;
    std::function<void()> onCancel;
    SubjectBox current;

    // The open gesture (GUI thread): the box and displayed frame size at its first change.
    struct Drag {
        Gesture gesture = Gesture::draw;
        QPointF start;
        bool began = false;
        std::optional<SubjectBox> startBox;
        std::optional<QSizeF> startCanvas;
    };
    std::optional<Drag> dragging;

    QLabel* title;
    QLabel* detail;
    QWidget* canvasView;
    QWidget* handle;
    QPushButton* wholeFrame;
    QPushButton* cancelling;
    QPushButton* applying;
};

} // namespace morvane
