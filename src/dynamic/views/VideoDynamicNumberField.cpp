/*
 * Turns sideways drags and typed text into values for the owner, and shows the number the owner
 * sends back. Values leave through onChange, while the field's own number moves only in setValue,
 * so a change the owner does not store is replaced by the old number at the next refresh. The
 * editing and dragging members record which bracket is open, and report tells the owner when one
 * opens or closes. A drag takes the focus out of the text first, so that typing is committed
 * before the drag reads its base.
 */
#include "dynamic/views/VideoDynamicNumberField.h"

#include "controls/DragHandle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TypedNumber.h"
#include "dynamic/views/VideoDynamicInteraction.h"
#include "platform/NotificationCenter.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The grip of the field: its caption and the sideways arrows on a faint rounded fill.
class NumberHandle : public DragHandle {
public:
    NumberHandle(const QString& label, QWidget* parent) : DragHandle(2, parent), caption(label) {
        setFixedSize(72, 28);
        setFont(ExportViewStyle::font(10, QFont::DemiBold));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, EditorTheme::withOpacity(Qt::white, 0.055));

        const QFontMetricsF metrics(font());
        const double symbol = 10;
        const double gap = 4;
        // The caption gets what is left of the 72 points after 12 of margin, the symbol and the
        // gap: 46 points, elided beyond that.
        const double room = width() - 12 - symbol - gap;
        const QString shown = metrics.elidedText(caption, Qt::ElideRight, room);
        const double total = metrics.horizontalAdvance(shown) + gap + symbol;
        // Caption and arrows are centred as one group: a caption 30 points wide gives a total of
        // 44, so it starts at 14 and the arrows at 48.
        double x = (width() - total) / 2;
        painter.setPen(EditorTheme::primary());
        painter.drawText(QRectF(x, 0, metrics.horizontalAdvance(shown) + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += metrics.horizontalAdvance(shown) + gap;
        const QPixmap arrows =
            SymbolIcons::pixmap(QStringLiteral("arrow.left.and.right"), QSizeF(symbol, symbol),
                                EditorTheme::primary(), devicePixelRatioF());
        painter.drawPixmap(QPointF(x, (height() - symbol) / 2), arrows);
    }

private:
    QString caption;
};

} // namespace

VideoDynamicNumberField::VideoDynamicNumberField(const QString& label, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("videoDynamic.numberField"));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);

    dragHandle = new NumberHandle(label, this);
    dragHandle->setObjectName(QStringLiteral("videoDynamic.numberHandle"));
    dragHandle->setToolTip(
        QStringLiteral("Перетащите для изменения числа или введите точное значение справа."));
    dragHandle->setAccessibleName(label + QStringLiteral(": изменить число"));
    dragHandle->onDrag = [this](double translation) { drag(translation); };
    dragHandle->onDragEnded = [this] { endDrag(); };
    dragHandle->onAdjust = [this](bool increment) {
        // An assistive step is a drag of one point.
        drag(increment ? 1 : -1);
        endDrag();
    };
    line->addWidget(dragHandle, 0, Qt::AlignVCenter);

    text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("videoDynamic.numberText"));
    text->setPlaceholderText(label);
    text->setAccessibleName(label);
    text->setFont(ExportViewStyle::monospacedFont(11));
    // With its width hint ignored, the text field can shrink and takes the room the grip leaves in
    // the row.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    text->installEventFilter(this);
    connect(text, &QLineEdit::textEdited, this,
            [this](const QString& contents) { textEdited(contents); });
    connect(text, &QLineEdit::returnPressed, this, [this] { finish(); });
    line->addWidget(text, 1, Qt::AlignVCenter);

    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString& name) {
                if (name == VideoDynamicInteraction::finishEntryNotification())
                    finish();
            });
    refresh();
}

VideoDynamicNumberField::~VideoDynamicNumberField() {
    // The focus leaves while the field is whole, so that its end of typing runs here.
    text->removeEventFilter(this);
}

double VideoDynamicNumberField::dragged(double base, int decimals, double translation) {
    const double scale = std::pow(10.0, std::clamp(decimals, 0, 2));
    // (base + step × translation) / step, rounded to the grid; halves go away from zero.
    const double units = std::round(base * scale + translation);
    return std::clamp(units / scale, -bound, bound);
}

std::optional<double> VideoDynamicNumberField::typed(const QString& contents) {
    const std::optional<double> read = TypedNumber::read(contents);
    // Infinity must be refused before the clamp, which would turn it into the bound; NaN would
    // pass through the clamp unchanged.
    if (!read || !std::isfinite(*read))
        return std::nullopt;
    return std::clamp(*read, -bound, bound);
}

QString VideoDynamicNumberField::formatted(double value) {
    // Twelve significant digits hide binary noise, so 0.1 + 0.2 shows as 0.3, while the bound
    // itself shows as 1e+12.
    return QString::fromStdString(fmt::format("{:.12g}", value));
}

QString VideoDynamicNumberField::draft() const {
    return text->text();
}

bool VideoDynamicNumberField::adjusting() const {
    // The owner's live flag wins because report can open or close the adjustment before the next
    // setValue brings the stored copy up to date.
    return isAdjusting ? isAdjusting() : shownAdjusting;
}

void VideoDynamicNumberField::setValue(double value, int decimals, bool isAdjustingNow) {
    precision = std::clamp(decimals, 0, 2);
    // Worked out before the stored flag is overwritten, as it needs the previous state;
    // adjusting() below may need the new one.
    const bool closed = shownAdjusting && !isAdjustingNow;
    shownAdjusting = isAdjustingNow;
    const bool changed = value != current;
    current = value;
    // The user's own typing is not rewritten while it runs.
    const bool typing = text->hasFocus() && adjusting();
    // Closing rewrites the text even when the number is the same and the field has focus, so a
    // typed "1.50" becomes "1.5".
    if ((changed && !typing) || closed)
        refresh();
}

void VideoDynamicNumberField::refresh() {
    const QString shown = formatted(current);
    // Equal text is left alone because setText would move the cursor. It does not emit textEdited,
    // so a rewrite never comes back as typing.
    if (text->text() != shown)
        text->setText(shown);
}

void VideoDynamicNumberField::finish() {
    if (editing) {
        if (const std::optional<double> value = typed(draft()); value && onChange)
            onChange(*value);
        // Cleared before the focus is dropped: clearFocus sends a focus-out event that enters
        // finish again through the event filter, and that inner call must find no edit to commit
        // or report.
        editing = false;
        report(false);
    }
    if (text->hasFocus())
        text->clearFocus();
    refresh();
}

void VideoDynamicNumberField::textEdited(const QString& contents) {
    if (!text->hasFocus())
        return;
    const std::optional<double> value = typed(contents);
    if (!value)
        return;
    // If the owner's adjustment has closed while the field kept its focus, the next readable text
    // opens a new one, so that its value falls inside a bracket.
    if (!(editing && adjusting())) {
        editing = true;
        report(true);
    }
    if (onChange)
        onChange(*value);
}

void VideoDynamicNumberField::drag(double translation) {
    if (!dragging) {
        // Losing the focus runs finish, which may change the current number, so this has to come
        // before the base is taken and the drag is reported.
        if (text->hasFocus())
            text->clearFocus();
        dragging = current;
        report(true);
    }
    // Counted from the number at the drag's start: from 5 with no decimals, translations 1, 2, 3
    // give 6, 7, 8. Counting from the current number would add each translation again.
    if (onChange)
        onChange(dragged(*dragging, precision, translation));
}

void VideoDynamicNumberField::endDrag() {
    if (!dragging)
        return;
    // Emptied before the report, so the owner's callback sees no drag and a repeated call returns
    // at once.
    dragging.reset();
    report(false);
}

void VideoDynamicNumberField::report(bool began) {
    if (onEditingChanged)
        onEditingChanged(began);
}

bool VideoDynamicNumberField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == text) {
        if (event->type() == QEvent::FocusIn) {
            const auto* focus = static_cast<QFocusEvent*>(event);
            // Focus coming back from a popup continues the edit that was left open, so it is not
            // reported as a new one.
            if (focus->reason() != Qt::PopupFocusReason && !(editing && adjusting())) {
                editing = true;
                report(true);
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The field's own menu keeps the edit open.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                finish();
        }
    }
    // The events are only observed; the text field still handles its own focus changes.
    return QWidget::eventFilter(watched, event);
}

void VideoDynamicNumberField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void VideoDynamicNumberField::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and leaves the edit
    // open.
    if (event->spontaneous())
        return;
    finish();
    endDrag();
}

} // namespace morvane
