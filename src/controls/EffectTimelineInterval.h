#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QFontMetricsF;
class QPainter;

namespace morvane {

// The bar of one timed effect on a timeline lane: a rounded strip from the effect's start to its
// end with an icon and the name, and a grip at each end. A click selects the effect, a drag of
// the strip moves it, a drag of a grip changes its start or end. The widget covers the whole
// lane (`width` × `height`); presses outside the strip and the grips pass to the lane.
// New times go to `onChange`, always computed from the times at the start of the gesture; the
// owner stores them and passes the effect back. Each drag is one `onEditingChanged(true)` …
// `onEditingChanged(false)` bracket.
class EffectTimelineInterval : public QWidget {
    Q_OBJECT

public:
    struct Parameters {
        QString title;
        QString icon;
        double start = 0;
        double end = 0; // the owner keeps start ≤ end
        double duration = 0;
        double width = 0;
        bool selected = false;
        bool enabled = true;
        double minimumDuration = 1.0 / 30;
        QColor color; // invalid: the theme's accent
        double height = 24;
        double labelHeight = 24;
        bool allowsSelectionDeletion = true;

        bool operator==(const Parameters&) const = default;
    };

    explicit EffectTimelineInterval(const Parameters& parameters, QWidget* parent = nullptr);
    ~EffectTimelineInterval() override;

    void setParameters(const Parameters& parameters);
    const Parameters& parameters() const { return current; }

    // Derived values: the lane length D (at least 0.001 s), the minimum length L and x(t).
    double effectiveDuration() const;
    double minimumLength() const;
    double position(double time) const;
    QRectF barRect() const;
    // Hit area of a grip (edge −1 start, +1 end), 14 points wide, the full height.
    QRectF gripRect(int edge) const;
    // "Title, 00:00:01.500 — 00:00:03.000".
    QString accessibilityLabel() const;

    // Lets presses reach the bar only on its strip and grips, so that the other bars of a row,
    // each as wide as the lane, can be reached elsewhere. Called after every setParameters.
    void maskToStrip();

    // Leaves the drawing to the owner, which draws the bar with draw() while it paints itself:
    // a lane of many bars then paints them all with one painter instead of one painter a bar.
    // The widget still takes the input and stays stacked as before; the window leaves it and
    // its children out of its painting and its repaints go to the owner.
    void setDrawnByOwner(bool drawnByOwner);
    bool isDrawnByOwner() const { return ownerDraws; }
    // Draws the bar as its own paint event would, with the widget's top left at `origin` of the
    // painter and cut to the strip and grips (the mask of maskToStrip()), from the kept picture
    // made for `ratio` device pixels a point (the owner's, asked once for all its bars).
    void draw(QPainter& painter, QPoint origin, qreal ratio);
    // What draw() covers, in the widget's points; empty when the bar is not kept as a picture.
    QRect drawnArea(qreal ratio);
    // Draws as draw() does where the painter holds the opaque `backdrop` all over drawnArea():
    // the same pixels, copied from the picture laid over it once. False, drawing nothing, when
    // the bar is not kept as a picture.
    bool drawOver(QPainter& painter, QPoint origin, qreal ratio, const QColor& backdrop);

    // Assistive step of a grip by one minimum length, as one bracketed gesture.
    void accessibilityAdjust(int edge, bool increment);
    // The select action (click, assistive default action).
    void select();

    std::function<void()> onSelect;
    std::function<void(double start, double end)> onChange;
    std::function<void(bool)> onEditingChanged;
    // Moves keyboard focus to the timeline after a click or drag: with true the timeline's
    // selection input takes it (Delete removes the selected item), with false focus only
    // leaves any text field.
    std::function<void(bool selectionDeletion)> focusTimeline;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Range {
        double start;
        double end;
    };

    QColor color() const;
    // The title's place: after the symbol, 10 points into the bar, centred in the label strip.
    QRectF titleRect(const QFontMetricsF& metrics) const;
    QFont titleFont() const;
    // What the bar, its title and its grips cover, in whole pixels.
    QRect paintedArea() const;
    void paintBar(QPainter& painter) const;
    // The kept picture of the painted area, made when missing; false when the bar is too wide
    // to keep one (or covers nothing) and is drawn as it is shown.
    bool keepPicture(qreal ratio);
    std::optional<int> edgeAt(const QPointF& point) const;
    void update(int edge, double delta, Range from);
    void endDrag();
    void updateCursor(const QPointF& point);

    Parameters current;
    // The painted area as last drawn, kept while nothing that shows changes: scrolling and
    // repainting the lane only copy it.
    QPixmap picture;
    QRect pictureArea;
    // The picture laid over an opaque backdrop, for the picture of `opaqueKey`.
    QImage opaquePicture;
    qint64 opaqueKey = 0;
    QColor opaqueBackdrop;
    bool ownerDraws = false;
    std::optional<Range> dragRange;
    std::optional<int> pressEdge;
    QPointF pressPoint;
};

} // namespace morvane
