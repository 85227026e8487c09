/*
 * A flat text button that redraws as little as it can when its text changes. At rest it places and
 * draws cached glyphs itself; when pressed, focused or hovered, or when a character has no usable
 * glyph, the style draws the whole button. setText compares the glyph places of the old and new
 * text and repaints the strip that differs. This relies on the label rectangle and font heights
 * measured earlier, which changeEvent discards when the font or style changes. Mouse, keyboard and
 * assistive tools all end in the clicked signal.
 */
#include "timeline/views/TimelineTimecodeButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

// The painter places text on 64ths of a pixel, cutting off the rest.
double onFixedGrid(double value) {
    // For example, 10.99 becomes 703 / 64 = 10.984375. Comparing and drawing with the same rounded
    // origin keeps unchanged glyphs on the same pixels.
    return std::trunc(value * 64) / 64;
}

// Presents the widget to assistive tools as a button that can be pressed and whose name includes
// the shown time.
class TimecodeButtonAccessible : public QAccessibleWidget {
public:
    explicit TimecodeButtonAccessible(TimelineTimecodeButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        const QString shown = button()->text();
        const QString name = widget()->accessibleName();
        // The text is appended because a set accessible name would otherwise hide the current
        // time.
        return name.isEmpty() ? shown : name + QStringLiteral(", ") + shown;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        // Goes through click, so a disabled button ignores the action.
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    TimelineTimecodeButton* button() const {
        return static_cast<TimelineTimecodeButton*>(widget());
    }
};

// Qt passes the class name with its namespace, so this string must follow any renaming of the
// class. Null lets Qt look for another interface.
QAccessibleInterface* timecodeButtonAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::TimelineTimecodeButton"))
        return new TimecodeButtonAccessible(static_cast<TimelineTimecodeButton*>(object));
    return nullptr;
}

} // namespace

TimelineTimecodeButton::TimelineTimecodeButton(QWidget* parent) : QWidget(parent) {
    // The static runs its initialiser once, so further buttons do not install the factory again.
    static const bool accessible = [] {
        QAccessible::installFactory(timecodeButtonAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // Qt no longer clears the background, which obliges paintEvent to fill the whole dirty area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_Hover);
    // Reached by Tab but not by clicking, so a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed, QSizePolicy::ToolButton));
}

void TimelineTimecodeButton::setText(const QString& text) {
    if (text == shown)
        return;
    const bool resized = text.size() != shown.size();
    // Has to run before the new text is stored, as it needs both.
    const std::optional<QRect> changed = resized ? std::nullopt : changedPart(shown, text);
    shown = text;
    // The size hint is tied to the number of characters: going from "9:59" to "10:00" measures it
    // again, "10:00" to "10:01" does not.
    if (resized) {
        hint = QSize();
        updateGeometry();
    }
    // While playing only the last digits change: they alone are drawn again.
    if (changed)
        update(*changed);
    else
        update();
}

// Pressed, focused and hovered looks belong to the style, so partial repaints and own glyph
// drawing are limited to the remaining state.
bool TimelineTimecodeButton::atRest() const {
    return !down && !hasFocus() && !underMouse();
}

int TimelineTimecodeButton::inkReach() const {
    // Ink may stick out beyond a glyph's advance, so this margin is added on both sides. An ascent
    // of 10 and a descent of 3 give 4 + 1 = 5.
    return int(std::ceil((ascent + descent) / 4)) + 1;
}

// Returns the strip to repaint, or no value when the whole button must be drawn. An empty
// rectangle is a third answer: nothing changed on screen.
std::optional<QRect> TimelineTimecodeButton::changedPart(const QString& before,
                                                         const QString& after) {
    // The label's place is known once the button was painted at its size.
    if (!atRest() || labelSize != size() || before.size() != after.size())
        return std::nullopt;
    const std::pair<double, double> heights(ascent, descent);
    double leftBefore = 0;
    double leftAfter = 0;
    if (!placeGlyphs(before, placesBefore, leftBefore) || !placeGlyphs(after, places, leftAfter))
        return std::nullopt;
    // A character taller than those before moves every glyph down.
    if (heights != std::pair(ascent, descent))
        return std::nullopt;
    // Starts as an inverted range, so it stays empty unless some glyph widens it.
    double from = width();
    double to = 0;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const auto [startBefore, advanceBefore] = placesBefore[std::size_t(i)];
        const auto [start, advance] = places[std::size_t(i)];
        // Position counts as well as the character, since a wider glyph shifts the centred text
        // around it.
        if (before[i] == after[i] && startBefore == start && advanceBefore == advance)
            continue;
        from = std::min({from, startBefore, start});
        to = std::max({to, startBefore + advanceBefore, start + advance});
    }
    if (to <= from)
        return QRect();
    const int reach = inkReach();
    // Both corners are inclusive, hence the height less one. If the changed glyph covers 48 to 55
    // and the reach is 5, the strip runs from 43 to 60.
    return QRect(QPoint(int(std::floor(from)) - reach, 0),
                 QPoint(int(std::ceil(to)) + reach, height() - 1)) &
           rect();
}

QStyleOptionToolButton TimelineTimecodeButton::styleOption() const {
    // As an auto-raised tool button with text and without an icon, arrow or menu.
    QStyleOptionToolButton option;
    // Must come first: it sets the state afresh, and the flags below are added to it.
    option.initFrom(this);
    option.text = shown;
    option.font = font();
    option.arrowType = Qt::NoArrow;
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    option.state |= QStyle::State_AutoRaise;
    option.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
    option.subControls = QStyle::SC_ToolButton;
    option.activeSubControls = QStyle::SC_None;
    if (option.state & QStyle::State_MouseOver)
        option.activeSubControls = QStyle::SC_ToolButton;
    if (down)
        option.activeSubControls |= QStyle::SC_ToolButton;
    option.features = QStyleOptionToolButton::PopupDelay;
    option.pos = pos();
    return option;
}

QSize TimelineTimecodeButton::sizeHint() const {
    // An invalid size marks the hint as unmeasured; setText and changeEvent reset it to that.
    if (hint.isValid())
        return hint;
    // Lets the style apply its font before the text is measured.
    ensurePolished();
    QStyleOptionToolButton option = styleOption();
    const QFontMetrics metrics = fontMetrics();
    QSize text = metrics.size(Qt::TextShowMnemonic, shown);
    // Leaves the width of two spaces: a text of 60 with spaces of 4 asks for 68 before the style
    // adds its frame.
    text.setWidth(text.width() + metrics.horizontalAdvance(QLatin1Char(' ')) * 2);
    option.rect.setSize(text);
    hint = style()->sizeFromContents(QStyle::CT_ToolButton, &option, text, this);
    return hint;
}

QSize TimelineTimecodeButton::minimumSizeHint() const {
    return sizeHint();
}

// Looks up a character or measures it on first use. Failures are stored too, so an unusable
// character is not laid out again with each paint.
const TimelineTimecodeButton::Glyph& TimelineTimecodeButton::glyph(QChar character) {
    auto found = glyphs.find(character);
    if (found != glyphs.end())
        return *found;
    // Laid out once, as the painter lays out the text the character stands in.
    Glyph result;
    QTextLayout layout(QString(character), font(), this);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Anything but a single glyph in a single run stays unusable.
    if (line.isValid() && runs.size() == 1 && runs.front().glyphIndexes().size() == 1) {
        const QRawFont raw = runs.front().rawFont();
        if (glyphs.isEmpty() || !glyphFont.isValid())
            glyphFont = raw;
        // One glyph run carries one font, so a character taken from a fallback font cannot join
        // the others.
        if (raw == glyphFont) {
            result = {runs.front().glyphIndexes().front(), line.horizontalAdvance(), true};
            // Shared by the whole text and growing until the next font or style change, so a new
            // character may move the baseline; changedPart checks for that.
            ascent = std::max(ascent, line.ascent());
            descent = std::max(descent, line.descent());
        }
    }
    return *glyphs.insert(character, result);
}

bool TimelineTimecodeButton::placeGlyphs(const QString& text,
                                         std::vector<std::pair<double, double>>& placed,
                                         double& left) {
    placed.clear();
    double advance = 0;
    for (const QChar character : text) {
        const Glyph& each = glyph(character);
        if (!each.usable)
            return false;
        placed.emplace_back(advance, each.advance);
        advance += each.advance;
    }
    // Centred in the label's rectangle.
    left = onFixedGrid(label.x() + (label.width() - advance) / 2);
    // The starts counted from zero until the total was known. In a label at 3 and 66 wide, a text
    // of 56 begins at 8, so starts 0, 7, 14 become 8, 15, 22.
    for (auto& [start, width] : placed)
        start += left;
    return true;
}

// False means nothing was drawn and the style has to do it; true also covers a dirty area that no
// glyph reaches.
bool TimelineTimecodeButton::drawGlyphs(QPainter& painter, const QRect& dirty) {
    double left = 0;
    if (!placeGlyphs(shown, places, left))
        return false;
    indexes.clear();
    positions.clear();
    // Only the glyphs whose ink may reach the part being drawn.
    const int reach = inkReach();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const auto [start, advance] = places[std::size_t(i)];
        if (start + advance + reach < dirty.left() || start - reach > dirty.right() + 1)
            continue;
        indexes.push_back(glyph(shown[i]).index);
        // Relative to the text's left edge, which drawGlyphRun adds back as the origin.
        positions.push_back(QPointF(start - left, 0));
    }
    if (indexes.isEmpty())
        return true;
    // The baseline one ascent below the text's top, the text centred upright in the label.
    const double top = onFixedGrid(label.y() + (label.height() - (ascent + descent)) / 2);
    run.setRawFont(glyphFont);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(left, top + ascent), run);
    return true;
}

void TimelineTimecodeButton::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // What the nearest ancestor that fills its background shows through the auto-raised button.
    QBrush behind = palette().window();
    for (const QWidget* above = parentWidget(); above; above = above->parentWidget())
        if (above->autoFillBackground()) {
            behind = above->palette().window();
            break;
        }
    painter.fillRect(event->rect(), behind);
    // At rest the style draws the text alone, centred in the button's frame.
    if (atRest()) {
        // Measured once per size. Until this has happened at the present size, changedPart
        // declines and the button is repainted whole.
        if (labelSize != size()) {
            const QStyleOptionToolButton option = styleOption();
            const QRect button = style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                         QStyle::SC_ToolButton, this);
            const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
            label = button.adjusted(frame, frame, -frame, -frame);
            labelSize = size();
        }
        painter.setPen(QPen(palette().brush(QPalette::ButtonText), 0));
        if (drawGlyphs(painter, event->rect()))
            return;
    }
    // Reached outside the resting state or after drawGlyphs gave up, with just the background
    // painted so far.
    const QStyleOptionToolButton option = styleOption();
    style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
}

void TimelineTimecodeButton::setDown(bool pressed) {
    if (down == pressed)
        return;
    down = pressed;
    update();
}

void TimelineTimecodeButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Passes other buttons on to the parent.
        event->ignore();
        return;
    }
    setDown(rect().contains(event->position().toPoint()));
    event->accept();
}

void TimelineTimecodeButton::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    // Dragging off the button raises it and dragging back presses it again, so letting go outside
    // cancels the click.
    setDown(rect().contains(event->position().toPoint()));
}

void TimelineTimecodeButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Read before setDown clears the flag; the button is already up when the signal is sent.
    const bool click = down && rect().contains(event->position().toPoint());
    setDown(false);
    if (click)
        emit clicked();
}

void TimelineTimecodeButton::click() {
    if (isEnabled())
        emit clicked();
}

void TimelineTimecodeButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is left out, so holding Space yields one click, on release.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        setDown(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimelineTimecodeButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        // Losing the focus or being disabled has cleared the flag, and the late release then sends
        // nothing.
        if (down) {
            setDown(false);
            emit clicked();
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TimelineTimecodeButton::enterEvent(QEnterEvent* event) {
    // Hovering switches between the own drawing and the style's, so the whole button is drawn
    // again.
    update();
    QWidget::enterEvent(event);
}

void TimelineTimecodeButton::leaveEvent(QEvent* event) {
    update();
    QWidget::leaveEvent(event);
}

void TimelineTimecodeButton::focusOutEvent(QFocusEvent* event) {
    setDown(false);
    // Needed even when the button was not pressed, as the focus look must go.
    update();
    QWidget::focusOutEvent(event);
}

void TimelineTimecodeButton::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // All of these were measured with the old font or style. The invalid label size matches no
        // real one, so the next resting paint measures again.
        glyphs.clear();
        glyphFont = QRawFont();
        ascent = 0;
        descent = 0;
        hint = QSize();
        labelSize = QSize();
        updateGeometry();
        update();
        break;
    case QEvent::EnabledChange:
        // A press under way is dropped, so the button does not come back sunken when enabled
        // again.
        if (!isEnabled())
            down = false;
        update();
        break;
    default:
        break;
    }
}

} // namespace morvane
