/*
 * Shows an effect's time range as a bar on a lane and turns mouse drags and assistive actions into
 * proposed new ranges. A press notes what was hit, a move past the threshold opens an edit, and
 * `update` computes the clamped range for `onChange`. The bar does not store the result: it moves
 * when the owner passes new values to `setParameters`. Painting goes through a kept picture, used
 * either by the widget's own paint event or by an owner calling `draw` or `drawOver`. The picture
 * is dropped when parameters, font, palette or style change.
 */
#include "controls/EffectTimelineInterval.h"

#include "controls/OwnerDrawing.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// A press that moves less than this before release stays a click and only selects.
constexpr double dragThreshold = 2;
constexpr double iconSide = 9;
// Wider bars (in device pixels) are not kept as a picture.
constexpr double maximumPictureWidth = 4096;

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

// These texts are both the action names offered and the keys doAction compares with, so both sides
// must use the same constants.
const QString earlierStart = QStringLiteral("Начало раньше");
const QString laterStart = QStringLiteral("Начало позже");
const QString earlierEnd = QStringLiteral("Конец раньше");
const QString laterEnd = QStringLiteral("Конец позже");

// The bar as assistive tools see it: a button where the strip is drawn (the widget itself spans
// the whole lane), selected while its effect is, whose press selects the effect and whose other
// actions move an edge by the shortest length.
class IntervalAccessible : public QAccessibleWidget {
public:
    explicit IntervalAccessible(EffectTimelineInterval* bar)
        : QAccessibleWidget(bar, QAccessible::Button) {}

    QRect rect() const override {
        // The strip is cut to the widget first, since rounding outwards to whole pixels may reach
        // past it.
        const QRect strip = bar()->barRect().toAlignedRect() & bar()->rect();
        return QRect(bar()->mapToGlobal(strip.topLeft()), strip.size());
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = bar()->parameters().selected;
        // An effect that is switched off is reported as disabled, while the list of actions
        // depends only on the widget itself.
        state.disabled = !bar()->isEnabled() || !bar()->parameters().enabled;
        return state;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction() << earlierStart << laterStart << earlierEnd << laterEnd;
        return names + QAccessibleWidget::actionNames();
    }
    // The first argument names the edge, −1 for the start and 1 for the end; the second is true
    // for a later time.
    void doAction(const QString& action) override {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction())
            bar()->select();
        else if (action == earlierStart || action == laterStart)
            bar()->accessibilityAdjust(-1, action == laterStart);
        else if (action == earlierEnd || action == laterEnd)
            bar()->accessibilityAdjust(1, action == laterEnd);
        else
            QAccessibleWidget::doAction(action);
    }

private:
    EffectTimelineInterval* bar() const { return static_cast<EffectTimelineInterval*>(widget()); }
};

// Qt passes the class name of the object. Null for other classes lets Qt go on to other factories
// or base classes.
QAccessibleInterface* intervalAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::EffectTimelineInterval"))
        return new IntervalAccessible(static_cast<EffectTimelineInterval*>(object));
    return nullptr;
}

} // namespace

EffectTimelineInterval::EffectTimelineInterval(const Parameters& parameters, QWidget* parent)
    : QWidget(parent) {
    // A static initialiser runs once per process, so the factory is installed with the first bar
    // and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(intervalAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("timelineBar"));
    setMouseTracking(true);
    setParameters(parameters);
}

EffectTimelineInterval::~EffectTimelineInterval() {
    // Closes an open drag, so an owner told that editing began is also told that it ended. The
    // callbacks must therefore still be usable when the bar is destroyed.
    endDrag();
}

// Can be called in the middle of a drag: the drag keeps its own starting range, so new values here
// do not disturb it.
void EffectTimelineInterval::setParameters(const Parameters& parameters) {
    if (!(parameters == current))
        picture = QPixmap();
    current = parameters;
    // Negative sizes count as 0, and the widget keeps at least one pixel each way.
    setFixedSize(QSizeF(std::max(current.width, 0.0), std::max(current.height, 0.0))
                     .toSize()
                     .expandedTo(QSize(1, 1)));
    setToolTip(current.title + QStringLiteral(": тяните края, чтобы изменить время, или "
                                              "полосу, чтобы переместить интервал"));
    setAccessibleName(accessibilityLabel());
    OwnerDrawing::update(*this, rect());
}

// The comparison is false for NaN too, so the result is at least 0.001 and can be divided by.
double EffectTimelineInterval::effectiveDuration() const {
    return current.duration > 0.001 ? current.duration : 0.001;
}

// The shortest length an edit may leave, capped by the whole duration so that it can be met:
// duration 0.5 with a minimum of 1 gives 0.5, and duration 10 with a minimum of 0 gives 0.001.
double EffectTimelineInterval::minimumLength() const {
    return std::min(effectiveDuration(), std::max(current.minimumDuration, 0.001));
}

double EffectTimelineInterval::position(double time) const {
    double fraction = time / effectiveDuration();
    if (std::isnan(fraction)) {
        fraction = 0;
    }
    return current.width * std::clamp(fraction, 0.0, 1.0);
}

// Stays at least 1 wide, so an empty range is still visible; a range whose end lies before its
// start is shown the same way, at its start.
QRectF EffectTimelineInterval::barRect() const {
    const double x = position(current.start);
    return {x, 0, std::max(position(current.end) - x, 1.0), current.height};
}

// The 14-wide hit area is centred on the edge, but its centre keeps 5 from the lane's ends so that
// the grip stays reachable. On a lane 200 wide, a start at 0 puts the centre at 5 and the area
// from −2 to 12. On lanes narrower than 10 the centre is 5.
QRectF EffectTimelineInterval::gripRect(int edge) const {
    const double t = edge < 0 ? current.start : current.end;
    const double centre = std::min(std::max(current.width - 5, 5.0), std::max(position(t), 5.0));
    return {centre - 7, 0, 14, current.height};
}

// Leaves the rest of the lane to the widgets beneath, for both painting and the mouse. The grips
// are included because they reach past the strip. The mask is taken from the current range and
// `setParameters` does not renew it, so it has to be set again after the range changes.
void EffectTimelineInterval::maskToStrip() {
    const QRectF strip = barRect().united(gripRect(-1)).united(gripRect(1));
    setMask(QRegion(strip.toAlignedRect()));
}

QString EffectTimelineInterval::accessibilityLabel() const {
    return current.title + QStringLiteral(", ") + TimecodeFormatter::string(current.start) +
           QStringLiteral(" — ") + TimecodeFormatter::string(current.end);
}

QColor EffectTimelineInterval::color() const {
    return current.color.isValid() ? current.color : EditorTheme::accent();
}

QFont EffectTimelineInterval::titleFont() const {
    QFont labelFont = font();
    labelFont.setPixelSize(9);
    labelFont.setWeight(QFont::Medium);
    return labelFont;
}

// The width follows the text and not the strip, so a long title runs on past a short bar. The left
// padding and the room for the symbol match the places paintBar uses.
QRectF EffectTimelineInterval::titleRect(const QFontMetricsF& metrics) const {
    double x = barRect().left() + 10;
    if (SymbolIcons::contains(current.icon))
        x += iconSide + 4;
    return {x, 0, metrics.horizontalAdvance(current.title) + 1, current.labelHeight};
}

// Has to cover everything paintBar draws, since the kept picture is only this large and would cut
// off the rest.
QRect EffectTimelineInterval::paintedArea() const {
    const QRectF covered = barRect()
                               .united(gripRect(-1))
                               .united(gripRect(1))
                               .united(titleRect(QFontMetricsF(titleFont())));
    // Antialiased edges and the grips' shadows reach a little past the shapes.
    return covered.adjusted(-2, -2, 2, 2).toAlignedRect() & rect();
}

// Returns true when `picture` is ready for this pixel ratio. On false, `pictureArea` tells the
// caller why: empty means there is nothing to draw, otherwise the bar is too wide and must be
// painted directly. At ratio 2 an area 2048 wide is still kept, while 2049 needs 4098 pixels and
// is not.
bool EffectTimelineInterval::keepPicture(qreal ratio) {
    if (!picture.isNull() && picture.devicePixelRatio() == ratio)
        return true;
    pictureArea = paintedArea();
    // A bar zoomed in far is drawn as it is shown rather than kept whole.
    if (pictureArea.isEmpty() || double(pictureArea.width()) * ratio > maximumPictureWidth)
        return false;
    picture = QPixmap(pictureArea.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter onPicture(&picture);
    // paintBar uses widget coordinates, so the area's corner is shifted to the picture's origin.
    onPicture.translate(-pictureArea.topLeft());
    paintBar(onPicture);
    return true;
}

void EffectTimelineInterval::paintEvent(QPaintEvent*) {
    // The owner paints the bar then; painting it here as well would lay the translucent fills over
    // each other twice.
    if (ownerDraws)
        return;
    if (keepPicture(devicePixelRatioF())) {
        QPainter painter(this);
        painter.drawPixmap(pictureArea.topLeft(), picture);
    } else if (!pictureArea.isEmpty()) {
        QPainter painter(this);
        paintBar(painter);
    }
}

void EffectTimelineInterval::setDrawnByOwner(bool drawnByOwner) {
    ownerDraws = drawnByOwner;
    OwnerDrawing::setDrawnByOwner(*this, drawnByOwner);
}

// The part of the kept picture inside the mask, in widget coordinates. An empty mask means that
// none is set. The result is also empty when the bar is too wide to be kept, although `draw` can
// still paint it.
QRect EffectTimelineInterval::drawnArea(qreal ratio) {
    const QRect shown = mask().isEmpty() ? rect() : mask().boundingRect() & rect();
    if (!keepPicture(ratio))
        return {};
    return pictureArea & shown;
}

// Copies opaque pixels, so `backdrop` must be the plain colour already behind the bar: whatever
// else was painted there is covered. False means that nothing was painted, which includes bars too
// wide to be kept.
bool EffectTimelineInterval::drawOver(QPainter& painter, QPoint origin, qreal ratio,
                                      const QColor& backdrop) {
    const QRect part = drawnArea(ratio);
    if (part.isEmpty())
        return false;
    // A pixmap gets a new cache key when it is repainted or replaced, so this one comparison
    // notices each way the picture can go stale.
    if (opaqueKey != picture.cacheKey() || opaqueBackdrop != backdrop) {
        // The kept picture laid over the backdrop once: later draws copy its pixels.
        opaquePicture = QImage(picture.size(), QImage::Format_RGB32);
        opaquePicture.setDevicePixelRatio(ratio);
        opaquePicture.fill(backdrop);
        QPainter onPicture(&opaquePicture);
        onPicture.drawPixmap(QPoint(), picture);
        opaqueKey = picture.cacheKey();
        opaqueBackdrop = backdrop;
    }
    // The source is counted in picture pixels and the target in points: a part starting 10 into
    // the area begins at pixel 20 when the ratio is 2.
    const QRectF source(QPointF(part.topLeft() - pictureArea.topLeft()) * ratio,
                        QSizeF(part.size()) * ratio);
    painter.drawImage(QPointF(part.topLeft() + origin), opaquePicture, source);
    return true;
}

// Paints the bar with its top left corner at `origin` in the painter's coordinates. Unlike
// `drawOver`, it blends with what is there and also handles bars too wide for a picture.
void EffectTimelineInterval::draw(QPainter& painter, QPoint origin, qreal ratio) {
    const QRect shown = mask().isEmpty() ? rect() : mask().boundingRect() & rect();
    if (keepPicture(ratio)) {
        // Only the part inside the mask, copied without changing the painter's clip.
        QRect part = pictureArea & shown;
        if (part.isEmpty())
            return;
        const QRectF source(QPointF(part.topLeft() - pictureArea.topLeft()) * ratio,
                            QSizeF(part.size()) * ratio);
        painter.drawPixmap(QPointF(part.topLeft() + origin), picture, source);
        return;
    }
    if (pictureArea.isEmpty())
        return;
    painter.save();
    // Intersecting keeps the clip the caller has set. It is done before the translation, so the
    // rectangle is moved by `origin` explicitly.
    painter.setClipRect(shown.translated(origin), Qt::IntersectClip);
    painter.translate(origin);
    paintBar(painter);
    painter.restore();
}

// Draws in widget coordinates from back to front: strip, outline, label, grips. Shapes added here
// must stay inside paintedArea.
void EffectTimelineInterval::paintBar(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color();
    const QRectF bar = barRect();

    // The strip.
    const double fill = !current.enabled ? 0.06 : (current.selected ? 0.32 : 0.18);
    fillRounded(painter, bar, 4, EditorTheme::withOpacity(tint, fill));
    const double lineWidth = current.selected ? 1.5 : 1;
    QPainterPath outline;
    // The pen is centred on the path, so insetting by half its width keeps the outline within the
    // strip: 0.75 for the selected width of 1.5.
    outline.addRoundedRect(
        bar.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2), 4, 4);
    painter.setPen(QPen(EditorTheme::withOpacity(tint, current.selected ? 1 : 0.3), lineWidth));
    painter.drawPath(outline);

    // The label: symbol and title, 9 points medium, padded by 10, centred in the label strip.
    const QColor labelColor = current.enabled ? tint : EditorTheme::secondary();
    const QFont labelFont = titleFont();
    painter.setFont(labelFont);
    const QRectF title = titleRect(QFontMetricsF(labelFont));
    if (SymbolIcons::contains(current.icon))
        SymbolIcons::paint(
            painter, QRectF(bar.left() + 10, title.center().y() - iconSide / 2, iconSide, iconSide),
            current.icon, labelColor);
    painter.setPen(labelColor);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, current.title);

    // The grips: the start grip first, the end grip above it.
    for (const int edge : {-1, 1}) {
        const QPointF centre(gripRect(edge).center().x(), current.height / 2);
        const QRectF body(centre.x() - 2.5, centre.y() - 9, 5, 18);
        fillRounded(painter, body.translated(0, 0).adjusted(-1, -1, 1, 1), 3,
                    QColor::fromRgbF(0, 0, 0, 0.25f / 2));
        fillRounded(painter, body, 2, EditorTheme::withOpacity(tint, current.selected ? 1 : 0.85));
        fillRounded(painter, QRectF(centre.x() - 0.5, centre.y() - 5, 1, 10), 1,
                    EditorTheme::withOpacity(EditorTheme::background(), 0.55));
    }
}

void EffectTimelineInterval::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // These alter the look without a change of parameters, so setParameters would not notice them.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange)
        picture = QPixmap();
}

// Gives 1 for the end, −1 for the start, 0 for the body and nothing for a miss. On a bar so short
// that the grips overlap, the end is taken.
std::optional<int> EffectTimelineInterval::edgeAt(const QPointF& point) const {
    // Grips win over the strip; the end grip lies above the start grip.
    if (gripRect(1).contains(point)) {
        return 1;
    }
    if (gripRect(-1).contains(point)) {
        return -1;
    }
    if (barRect().contains(point)) {
        return 0;
    }
    return std::nullopt;
}

// Selection comes before the focus request, so the timeline gets the focus with the effect already
// selected.
void EffectTimelineInterval::select() {
    if (onSelect) {
        onSelect();
    }
    if (focusTimeline) {
        focusTimeline(current.allowsSelectionDeletion);
    }
}

void EffectTimelineInterval::mousePressEvent(QMouseEvent* event) {
    const std::optional<int> edge = edgeAt(event->position());
    // An ignored press goes on to the parent, so clicks beside the bar still reach the lane.
    if (event->button() != Qt::LeftButton || !edge) {
        event->ignore();
        return;
    }
    pressEdge = edge;
    pressPoint = event->position();
    event->accept();
}

// Runs in three stages: without a press it only updates the cursor, with a press it waits for the
// threshold, and once `dragRange` is set each move proposes a range.
void EffectTimelineInterval::mouseMoveEvent(QMouseEvent* event) {
    if (!pressEdge) {
        updateCursor(event->position());
        return;
    }
    // The widget spans the whole lane and does not move while the effect does, so its own
    // coordinates measure the drag as the window's would.
    const QPointF translation = event->position() - pressPoint;
    if (!dragRange) {
        if (std::hypot(translation.x(), translation.y()) < dragThreshold) {
            return;
        }
        if (current.start > current.end) {
            return; // no valid range to start from: the gesture is ignored
        }
        select();
        // The range is frozen here, and the start of editing is announced before the first
        // onChange.
        dragRange = Range{current.start, current.end};
        if (onEditingChanged) {
            onEditingChanged(true);
        }
        updateCursor(event->position());
    }
    const double d = effectiveDuration();
    // The whole distance since the press is applied to the frozen range, so rounding does not
    // build up over many moves. With width 200 and duration 10, moving 20 to the right gives 1.
    // Lanes narrower than 1 skip the division.
    const double delta =
        current.width >= 1 ? d * (translation.x() / current.width) : d * translation.x();
    update(*pressEdge, delta, *dragRange);
}

// A release after a drag only closes the edit, as the last move has already proposed its range;
// without a drag it counts as a click and selects.
void EffectTimelineInterval::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressEdge) {
        event->ignore();
        return;
    }
    pressEdge.reset();
    if (dragRange) {
        endDrag();
    } else {
        select();
    }
    updateCursor(event->position());
}

// Can be called at any time and reports the end at most once per drag: `dragRange` is cleared
// before the callback, so a callback that hides the bar does not report it again.
void EffectTimelineInterval::endDrag() {
    pressEdge.reset();
    if (!dragRange) {
        return;
    }
    dragRange.reset();
    if (onEditingChanged) {
        onEditingChanged(false);
    }
}

void EffectTimelineInterval::hideEvent(QHideEvent* event) {
    // A hidden bar cannot count on receiving the release, so the edit is closed here.
    endDrag();
    QWidget::hideEvent(event);
}

bool EffectTimelineInterval::event(QEvent* event) {
    if (event->type() == QEvent::Leave && !dragRange) {
        unsetCursor();
    }
    return QWidget::event(event);
}

void EffectTimelineInterval::updateCursor(const QPointF& point) {
    // The closed hand is only for dragging an edge; moving the whole bar goes on to the hit test
    // below.
    if (dragRange && pressEdge && *pressEdge != 0) {
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    const std::optional<int> edge = edgeAt(point);
    if (edge && *edge != 0) {
        setCursor(Qt::OpenHandCursor);
    } else {
        unsetCursor();
    }
}

// One step is a complete edit of its own: select, begin, a single change, end. With a minimum
// length of 0.5, a range of 2 to 5 whose end moves later becomes 2 to 5.5.
void EffectTimelineInterval::accessibilityAdjust(int edge, bool increment) {
    if (current.start > current.end) {
        return;
    }
    select();
    if (onEditingChanged) {
        onEditingChanged(true);
    }
    const double step = increment ? minimumLength() : -minimumLength();
    update(edge, step, Range{current.start, current.end});
    if (onEditingChanged) {
        onEditingChanged(false);
    }
}

// Computes the new range from `from` and hands it to the owner; `current` is left as it is.
void EffectTimelineInterval::update(int edge, double delta, Range from) {
    const double d = effectiveDuration();
    const double l = minimumLength();
    double start = from.start;
    double end = from.end;
    if (edge < 0) {
        // The start stops at 0 and one minimum length before the end. From 2 to 5 with minimum 1,
        // a delta of 4 asks for 6 and gets 4.
        start = std::min(from.end - l, std::max(0.0, from.start + delta));
    } else if (edge > 0) {
        // The end stops at the duration and one minimum length after the start: from 2 to 5 with
        // minimum 1, a delta of −4 asks for 1 and gets 3.
        end = std::max(from.start + l, std::min(d, from.end + delta));
    } else {
        // The shift itself is limited, so the length is kept at both ends. With duration 10,
        // moving 2 to 5 by 8 shifts by 5 and gives 7 to 10; moving it by −3 gives 0 to 3.
        const double shift = std::min(std::max(delta, -from.start), d - from.end);
        start = from.start + shift;
        end = from.end + shift;
    }
    if (onChange) {
        onChange(start, end);
    }
}

} // namespace morvane
