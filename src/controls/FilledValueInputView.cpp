/*
 * Draws a numeric bar and turns drags, keys, typed text and assistive actions into new values.
 * Input paths end in publish(), which stores the value, refreshes the display and calls `changed`;
 * only a raw text commit hands the text over instead. A press becomes either a drag, once it has
 * moved far enough, or a click on the number that opens a text field over it. The `editing`
 * callback brackets each gesture with true and false, so whatever interrupts a drag must go
 * through finishPress(). configure() replaces the settings and corrects those the arithmetic
 * cannot work with.
 */
#include "controls/FilledValueInputView.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "core/TypedNumber.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The floor for the step, since quantized() divides by it and a step of zero would give NaN or
// infinity.
constexpr double minimumStep = 1e-7;

QString tooltipText(const QString& title) {
    return title + QStringLiteral(": потяните иконку или подпись влево или вправо. Нажмите "
                                  "значение справа, чтобы ввести его. Стрелки — один шаг, "
                                  "Shift — десять.");
}

QString localeNumber(double value, int decimals) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// The input as a slider: its value in shown units (the number the bar shows), a step up and
// down as the arrow keys make, and the value an assistive tool sets, each one gesture.
class FilledValueAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit FilledValueAccessible(FilledValueInputView* input)
        : QAccessibleWidget(input, QAccessible::Slider) {}

    // The class has two bases, so the cast is needed to return the address of the value interface
    // part and not that of the whole object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        // The description holds the formatted number with its unit, kept up to date by
        // updateAccessibility().
        if (kind == QAccessible::Value)
            return input()->accessibleDescription();
        QString text = QAccessibleWidget::text(kind);
        // An input that shows only its icon is named by the row around it.
        if (kind == QAccessible::Name && text.isEmpty() && widget()->parentWidget())
            text = widget()->parentWidget()->accessibleName();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = !input()->inputEnabled();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (input()->inputEnabled())
            names << increaseAction() << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == increaseAction())
            input()->stepBy(1);
        else if (action == decreaseAction())
            input()->stepBy(-1);
        else
            QAccessibleWidget::doAction(action);
    }

    QVariant currentValue() const override { return input()->value() * scale(); }
    void setCurrentValue(const QVariant& value) override {
        bool number = false;
        const double shown = value.toDouble(&number);
        // Comes in shown units: with a scale of 100, 150 sets 1.5. It is clamped to the range but
        // not rounded to the step.
        if (number)
            input()->setValueByUser(shown / scale());
    }
    QVariant maximumValue() const override { return input()->configuration().upper * scale(); }
    QVariant minimumValue() const override { return input()->configuration().lower * scale(); }
    QVariant minimumStepSize() const override { return input()->configuration().step * scale(); }

private:
    FilledValueInputView* input() const { return static_cast<FilledValueInputView*>(widget()); }
    double scale() const { return input()->configuration().scale; }
};

// Qt offers objects of other classes here too; null leaves them to the other factories.
QAccessibleInterface* filledValueAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::FilledValueInputView"))
        return new FilledValueAccessible(static_cast<FilledValueInputView*>(object));
    return nullptr;
}

} // namespace

FilledValueInputView::FilledValueInputView(QWidget* parent) : QWidget(parent) {
    // A static local is initialised once, so the factory is installed once however many inputs are
    // made.
    static const bool accessible = [] {
        QAccessible::installFactory(filledValueAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // Found inside the named row or field that holds it.
    setObjectName(QStringLiteral("input"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Moves without a pressed button must arrive too, for the cursor to change over the number.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

FilledValueInputView::~FilledValueInputView() {
    finishInteraction();
}

QSize FilledValueInputView::sizeHint() const {
    // Wide enough for the whole title beside the value.
    if (current.iconOnly || current.title.isEmpty())
        return {160, 36};
    // What the bar keeps beside the title: the icon, the value and their margins.
    const double wide = 10000;
    // Measured on a very wide bar, where the lower limit of titleRect() plays no part. With a
    // symbol and a value width of 80 the title gets 10000 - 31 - 80 - 8 = 9881, which leaves 119
    // beside it; a title 60 wide then asks for 179.
    const double beside = wide - titleRect(wide, 0).width();
    const double needed = QFontMetricsF(titleFont()).horizontalAdvance(current.title) + beside;
    return {std::max(160, int(std::ceil(needed))), 36};
}

QSize FilledValueInputView::minimumSizeHint() const {
    return {40, 36};
}

bool FilledValueInputView::inputEnabled() const {
    return current.enabled && isEnabled();
}

void FilledValueInputView::configure(const Configuration& configuration) {
    // A different value from outside closes an open entry and drops its text; the same value
    // leaves the typing undisturbed.
    if (field && !handlingCommit && configuration.value != current.value) {
        closeEntry();
    }
    const bool resized =
        configuration.title != current.title || configuration.iconOnly != current.iconOnly ||
        configuration.valueWidth != current.valueWidth || configuration.symbol != current.symbol;
    // Replaced before anything is finished below, so that closeEntry() already sees a disabled
    // input and does not take the focus back.
    current = configuration;
    if (!std::isfinite(current.step) || current.step < minimumStep) {
        current.step = minimumStep;
    }
    // Written as a negation so that NaN is replaced as well as zero and negative scales; the scale
    // is a divisor for typed and assistive values.
    if (!(current.scale > 0)) {
        current.scale = 1;
    }
    current.decimals = std::clamp(current.decimals, 0, 6);
    const double width = current.upper - current.lower;
    // Two finite limits can still be so far apart that their difference overflows, so the width is
    // checked too. An empty or reversed range disables the input.
    current.enabled = configuration.enabled && std::isfinite(current.lower) &&
                      std::isfinite(current.upper) && std::isfinite(width) && width > 0;
    if (!current.enabled) {
        finishInteraction();
    }
    setFocusPolicy(current.enabled ? Qt::StrongFocus : Qt::NoFocus);
    setToolTip(tooltipText(current.title));
    updateAccessibility();
    updateCursor(mapFromGlobal(QCursor::pos()));
    // sizeHint() depends on these settings, so the layout has to ask for it again.
    if (resized)
        updateGeometry();
    update();
}

// Ends a drag with its closing bracket and drops an open entry without committing its text. It may
// be called repeatedly: with nothing in progress no callback is made.
void FilledValueInputView::finishInteraction() {
    finishPress();
    if (field) {
        closeEntry();
    }
}

QString FilledValueInputView::formatted(double value, double scale, int decimals,
                                        const QString& unit) {
    // With a scale of 100, no decimals and the unit "%", 1.5 becomes "150 %".
    QString text = localeNumber(value * scale, decimals);
    if (!unit.isEmpty()) {
        text += u' ' + unit;
    }
    return text;
}

QString FilledValueInputView::displayedNumber() const {
    if (current.formatter) {
        return current.formatter(current.value);
    }
    return formatted(current.value, current.scale, current.decimals, current.unit);
}

QFont FilledValueInputView::numberFont() const {
    QFont font = this->font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QFont FilledValueInputView::titleFont() const {
    QFont font = this->font();
    font.setPixelSize(11);
    return font;
}

QRectF FilledValueInputView::titleRect(double width, double height) const {
    // The title starts at 31 to clear the symbol, painted from 11 to 24, or at 11 when no symbol
    // can be drawn.
    const double x = current.symbol && SymbolIcons::contains(*current.symbol) ? 31 : 11;
    return {x, (height - 15) / 2, std::max(width - x - current.valueWidth - 8, 1.0), 17};
}

bool FilledValueInputView::titleFits(double width) const {
    return QFontMetricsF(titleFont()).horizontalAdvance(current.title) <=
           titleRect(width, 0).width();
}

QRectF FilledValueInputView::numberRect() const {
    const double w = width(), h = height();
    const double lead = current.symbol ? 31 : 11;
    // On a bar 200 wide with a symbol and a value width of 80 the number lies from 108 to 188. On
    // one 100 wide it starts at 31 and is cut to 59, ending at 90.
    return {std::max(lead, w - current.valueWidth - 12), (h - 15) / 2,
            std::max(0.0, std::min(w - lead - 10, current.valueWidth)), 17};
}

// The part that reacts to a click follows the text as shown, not the whole value column: a number
// 25 wide gives an area 31 wide, reaching 4 above and below the number's place. The rest of the
// column still starts drags.
QRectF FilledValueInputView::numberArea() const {
    const QRectF number = numberRect();
    const double textWidth = QFontMetricsF(numberFont()).horizontalAdvance(displayedNumber());
    const double t = std::min(std::ceil(textWidth), number.width());
    const QRectF area(number.right() - t - 3, number.top() - 4, t + 6, number.height() + 8);
    return area.intersected(QRectF(rect()));
}

double FilledValueInputView::quantized(double value) const {
    // The grid of steps starts at zero, not at the lower limit: with a step of 0.25, 0.6 becomes
    // 0.5. The result may therefore lie outside the range, and callers clamp after rounding, not
    // before.
    return current.step * std::round(value / current.step);
}

// NaN fails both comparisons and comes back unchanged; publish() then discards it.
double FilledValueInputView::clampedToRange(double value) const {
    if (value < current.lower) {
        return current.lower;
    }
    if (value > current.upper) {
        return current.upper;
    }
    return value;
}

void FilledValueInputView::publish(double value) {
    // A drag that stays within one step, or pushes on past a limit, yields the same value again
    // and is not reported.
    if (!std::isfinite(value) || value == current.value) {
        return;
    }
    current.value = value;
    updateAccessibility();
    update();
    // The clickable area is as wide as the number, so a new value can move its edge past a resting
    // pointer.
    updateCursor(mapFromGlobal(QCursor::pos()));
    // Called last, when the view already holds the new value, so a handler that configures it with
    // that value finds nothing to change.
    if (changed) {
        changed(value);
    }
}

void FilledValueInputView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height();
    const bool active = inputEnabled();
    const double dim = active ? 1 : 0.45;

    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(outline, white(0.055 * dim));

    if (current.showsFill) {
        const double span = current.upper - current.lower;
        double fraction = 0;
        if (std::isfinite(current.lower) && std::isfinite(current.upper) && std::isfinite(span) &&
            span > 0) {
            // A value of 1 in a range from 0 to 4 fills a quarter, 50 of 200 pixels. The clamp
            // lets NaN through, hence the check after it.
            fraction = std::clamp((current.value - current.lower) / span, 0.0, 1.0);
            if (std::isnan(fraction)) {
                fraction = 0;
            }
        }
        painter.save();
        painter.setClipPath(outline);
        painter.fillRect(
            QRectF(0, 0, fraction * w, h),
            EditorTheme::withOpacity(EditorTheme::accent(), dim * (adjusting ? 0.23 : 0.14)));
        // The line at the end of the fill is left out near both ends, where it would run into the
        // rounded outline.
        if (fraction > 0.01 && fraction < 0.99) {
            painter.fillRect(QRectF(fraction * w - 1, 11, 2, std::max(h - 22, 1.0)),
                             white(0.25 * dim));
        }
        painter.restore();
    }

    painter.setPen(QPen(white(hasFocus() || field ? 0.22 : 0.06), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    if (current.symbol && SymbolIcons::contains(*current.symbol)) {
        painter.save();
        painter.setOpacity(dim);
        SymbolIcons::paint(painter, QRectF(11, (h - 13) / 2, 13, 13), *current.symbol, white(0.8));
        painter.restore();
    }

    if (!current.iconOnly) {
        const QFont font = titleFont();
        painter.setFont(font);
        painter.setPen(white(0.84 * dim));
        const QRectF place = titleRect(w, h);
        const QString title =
            QFontMetricsF(font).elidedText(current.title, Qt::ElideRight, place.width());
        painter.drawText(place, Qt::AlignLeft | Qt::AlignVCenter, title);
    }

    // While a number is being typed the text field lies here with a transparent background, and
    // the painted number would show through.
    if (!field) {
        painter.setFont(numberFont());
        painter.setPen(white(0.9 * dim));
        painter.drawText(numberRect(), Qt::AlignRight | Qt::AlignVCenter, displayedNumber());
    }
}

void FilledValueInputView::mousePressEvent(QMouseEvent* event) {
    if (!inputEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Focus moves before the value is read: an open entry can commit as it loses focus, and the
    // drag must start from the committed number.
    setFocus(Qt::MouseFocusReason);
    dragStart = Press{event->position(), current.value};
    editsNumberOnRelease = numberArea().contains(event->position());
    update();
    event->accept();
}

void FilledValueInputView::mouseMoveEvent(QMouseEvent* event) {
    updateCursor(event->position());
    if (!dragStart || !inputEnabled() || width() <= 0) {
        return;
    }
    const double dx = event->position().x() - dragStart->point.x();
    if (!adjusting) {
        // Less than 2 pixels of sideways movement still counts as a click, so a slightly unsteady
        // press can open the entry.
        if (std::abs(dx) < 2) {
            return;
        }
        // The opening bracket goes out before the first value of the drag and only once per drag.
        adjusting = true;
        if (editing) {
            editing(true);
        }
        update();
    }
    // Without a set rate the whole width covers the whole range: from 0 to 4 on 200 pixels is 0.02
    // a pixel, so 50 pixels add 1, or 0.1 with Alt.
    const double perPoint =
        current.scrubPerPoint ? *current.scrubPerPoint : (current.upper - current.lower) / width();
    const double k = event->modifiers().testFlag(Qt::AltModifier) ? 0.1 : 1;
    // Counted from the value at the press and not from the last one, so rounding does not build up
    // and going back to the press point restores the rounded start value.
    publish(clampedToRange(quantized(dragStart->value + k * dx * perPoint)));
}

void FilledValueInputView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragStart) {
        return;
    }
    // Worked out before finishPress() clears the flags it reads. Press and release must both lie
    // on the number, with no drag between them.
    const bool typing =
        editsNumberOnRelease && !adjusting && numberArea().contains(event->position());
    finishPress();
    if (typing) {
        beginTyping();
    }
}

void FilledValueInputView::finishPress() {
    dragStart.reset();
    editsNumberOnRelease = false;
    if (adjusting) {
        // Cleared before the callback, so that a handler that leads back here does not send a
        // second closing bracket.
        adjusting = false;
        if (editing) {
            editing(false);
        }
    }
    update();
}

void FilledValueInputView::keyPressEvent(QKeyEvent* event) {
    if (!inputEnabled()) {
        event->ignore();
        return;
    }
    int direction = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        direction = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        direction = 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        beginTyping();
        return;
    default:
        // Keys without a meaning here are passed on to the parent widget.
        event->ignore();
        return;
    }
    stepBy(event->modifiers().testFlag(Qt::ShiftModifier) ? 10 * direction : direction);
}

void FilledValueInputView::stepBy(int steps) {
    // Moves first and rounds after, so a value off the grid lands on it: 0.53 with a step of 0.25
    // goes up to 0.75 and down to 0.25.
    setValueByUser(quantized(current.value + steps * current.step));
}

void FilledValueInputView::setValueByUser(double value) {
    if (!inputEnabled() || !std::isfinite(value)) {
        return;
    }
    // The bracket is sent even when the value turns out unchanged, for example on a step up at the
    // upper limit.
    if (editing) {
        editing(true);
    }
    publish(clampedToRange(value));
    if (editing) {
        editing(false);
    }
}

void FilledValueInputView::beginTyping() {
    if (!inputEnabled() || field) {
        return;
    }
    finishPress();
    const double w = width(), h = height();
    auto* entry = new QLineEdit(this);
    entry->setFrame(false);
    entry->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white;"
                                        " border: none; padding: 0; }"));
    entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    entry->setFont(numberFont());
    // Reaches slightly past the painted number: on a bar 200 wide with a value width of 80 it
    // spans 102 to 191.
    entry->setGeometry(QRectF(std::max(w - current.valueWidth - 18, 8.0), 7,
                              std::min(w - 16, current.valueWidth + 9), h - 14)
                           .toRect());
    entry->setAccessibleName(current.title + QStringLiteral(": точное значение"));
    // The entry starts with the scaled number without its unit, unless a formatter supplies the
    // text.
    entry->setText(current.formatter
                       ? current.formatter(current.value)
                       : localeNumber(current.value * current.scale, current.decimals));
    entry->installEventFilter(this);
    connect(entry, &QLineEdit::editingFinished, this, &FilledValueInputView::endEntry);
    field = entry;
    entry->show();
    entry->setFocus(Qt::OtherFocusReason);
    entry->selectAll();
    update();
}

bool FilledValueInputView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            // Escape closes the entry without committing it, so the value stays as it was.
            closeEntry();
            return true;
        }
        // Return ends the entry here, so that the key does not travel on to this view and
        // open a new entry.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            endEntry();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FilledValueInputView::endEntry() {
    // The end of editing can be signalled again once the entry is closed; then there is nothing
    // left to commit.
    if (!field) {
        return;
    }
    const QString text = field->text();
    // The text is copied first because closing clears `field`, and the entry is closed before any
    // callback so that the handlers find no entry open.
    closeEntry();
    // A raw commit takes over completely: nothing is parsed, published or bracketed here.
    if (current.rawTextCommit) {
        current.rawTextCommit(text);
        return;
    }
    std::optional<double> typed;
    if (current.parser) {
        typed = current.parser(text);
    }
    // The general reader is the fallback, both without a parser and for text the parser refuses.
    // Text that neither can read leaves the value alone.
    if (!typed) {
        typed = TypedNumber::read(text);
    }
    if (typed && std::isfinite(*typed)) {
        handlingCommit = true;
        if (editing) {
            editing(true);
        }
        // The number is typed in shown units: 150 with a scale of 100 gives 1.5.
        double value = *typed / current.scale;
        if (current.quantizeTyped) {
            value = quantized(value);
        }
        publish(clampedToRange(value));
        if (editing) {
            editing(false);
        }
        handlingCommit = false;
    }
    update();
}

void FilledValueInputView::closeEntry() {
    QLineEdit* entry = field;
    if (!entry) {
        return;
    }
    // Cleared first, so that events caused by the steps below find no open entry.
    field = nullptr;
    const bool hadFocus = entry->hasFocus();
    // Disconnected before hiding, because hiding takes the focus away, which could signal the end
    // of editing and commit dropped text.
    entry->disconnect(this);
    entry->removeEventFilter(this);
    entry->hide();
    // Deletion waits for the event loop, since this may run inside a signal or key event of the
    // entry itself.
    entry->deleteLater();
    // The keyboard returns to the bar only if the entry still had it; a click elsewhere keeps the
    // focus where it went.
    if (hadFocus && inputEnabled()) {
        setFocus(Qt::OtherFocusReason);
    }
    update();
}

void FilledValueInputView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Also reached when a container is disabled, so that neither a drag nor an entry outlives
        // the enabled state.
        if (!isEnabled()) {
            finishInteraction();
        }
        updateCursor(mapFromGlobal(QCursor::pos()));
        update();
    }
    QWidget::changeEvent(event);
}

void FilledValueInputView::focusInEvent(QFocusEvent* event) {
    update();
    QWidget::focusInEvent(event);
}

void FilledValueInputView::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

void FilledValueInputView::updateCursor(const QPointF& point) {
    if (!inputEnabled()) {
        unsetCursor();
        return;
    }
    const QRectF area = numberArea();
    setCursor(!area.isEmpty() && area.contains(point) ? Qt::IBeamCursor : Qt::SizeHorCursor);
}

void FilledValueInputView::updateAccessibility() {
    setAccessibleName(current.title);
    const QString shown = formatted(current.value, current.scale, current.decimals, current.unit);
    // Compared as shown text, so changes too small to be seen are not announced: at a scale of 100
    // without decimals, 1.001 and 1.004 both read as 100.
    if (shown == accessibleDescription())
        return;
    setAccessibleDescription(shown);
    QAccessibleValueChangeEvent event(this, current.value * current.scale);
    QAccessible::updateAccessibility(&event);
}

} // namespace morvane
