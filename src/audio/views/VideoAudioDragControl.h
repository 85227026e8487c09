#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace morvane {

// The pointer and assistive behaviour shared by the ducking card's drawn controls (the
// threshold handle, the attenuation slider, the response graphs). A left press starts a drag
// that reports on the press and on every move; releasing, disabling or hiding the control
// ends it, and so does cancelDrag(). For assistive technology the control is a slider: its
// accessibleName is the label, its accessibleDescription the help text, accessibleValue() the
// value text, and the increase and decrease actions call onStep with +1 and −1. GUI thread
// only.
class VideoAudioDragControl : public QWidget {
    Q_OBJECT
public:
    struct Drag {
        // The pointer in the control's own coordinates.
        QPointF position;
        // The pointer's travel since the press, in window coordinates (unaffected by the
        // control moving under it).
        QPointF translation;
    };

    explicit VideoAudioDragControl(QWidget* parent = nullptr);

    // Ends a drag in progress as if the pointer were released.
    void cancelDrag();
    // One assistive step up (+1) or down (−1).
    void step(int direction);
    virtual QString accessibleValue() const = 0;

    std::function<void(const Drag&)> onDragged;
    std::function<void()> onDragEnded;
    std::function<void(int direction)> onStep;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // "%lld" of the value cut to a whole number (0 when not finite), a space and `unit`.
    static QString wholeNumber(double value, const QString& unit);

private:
    // The pointer's global position at the press, while a drag runs.
    std::optional<QPointF> pressedAt;
};

} // namespace morvane
