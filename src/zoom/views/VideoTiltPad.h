#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace morvane {

// A two-axis pad for the 3D tilt of an auto zoom: dragging the knob sets the horizontal and the
// vertical angle, each −30…30 degrees (30 at the plot's edge, positive vertical angles below the
// centre). The arrow keys step by one degree (ten with Shift), Home centres, Escape puts back
// the angles from before an open drag, a double click resets; the assistive actions step like
// the arrows. Every new pair leaves through `onChange`; `onEditing(true)` … `onEditing(false)`
// brackets each drag, and each key step, double click and assistive action on its own, so the
// owner can make each of them one undo step. Knows no model; the owner passes the angles back
// with configure(). Clicks and keys are ignored while the pad is disabled.
class VideoTiltPad : public QWidget {
    Q_OBJECT
public:
    static constexpr double limit = 30;
    static constexpr int padHeight = 146;

    explicit VideoTiltPad(QWidget* parent = nullptr);
    ~VideoTiltPad() override;

    // Shows the angles (clamped) and takes input while `enabled`; never reports a change.
    // Disabling ends an open drag.
    void configure(double horizontal, double vertical, bool enabled);

    double horizontal() const { return h; }
    double vertical() const { return v; }
    // Input is taken: configured enabled and enabled as a widget.
    bool isActive() const;
    bool isDragging() const { return origin.has_value(); }

    // The plot: the bounds inset by 24 left and right and 30 top and bottom.
    QRectF plot() const;
    // 0 for a value that is not finite, any other value limited to −30…30.
    static double clamped(double value);
    // The angle with its sign and no decimals: "+0", "-12", "+30".
    static QString number(double value);
    // "Горизонталь +N градусов, вертикаль +N градусов".
    QString accessibleValue() const;
    // The knob's place for a pair of angles, and the whole-degree angles at a point (halves away
    // from zero); the current angles while the plot has no area.
    QPointF point(double horizontal, double vertical) const;
    std::pair<double, double> angles(const QPointF& at) const;

    // The assistive actions: "Наклонить влево", "Наклонить вправо", "Наклонить вверх",
    // "Наклонить вниз", "Сбросить наклон". False (and nothing done) while disabled or for an
    // unknown name.
    static const QStringList& actionNames();
    bool performAction(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    std::function<void(bool)> onEditing;
    std::function<void(double horizontal, double vertical)> onChange;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The only way a new pair leaves the pad: nothing when it equals the shown one.
    void publish(double horizontal, double vertical);
    // One step outside a drag: editing(true), publish, editing(false).
    void step(double horizontal, double vertical);
    // Ends an open drag with editing(false); always redraws.
    void finishInteraction();
    void editing(bool began) const;
    void fitInput();

    double h = 0;
    double v = 0;
    bool enabledFlag = true;
    // The angles when the open drag began; present exactly while a drag is open.
    std::optional<std::pair<double, double>> origin;
};

} // namespace morvane
