/*
 * Keeps one point, given as fractions of a rectangle, and shows it in a header text, on a pad and
 * in two fields. The pad turns pointer positions into fractions with normalised() and calls
 * change(), as the field callbacks do. change() stores the point through setValue(), which
 * refreshes all three views, and then reports it. The pad's `dragging` flag pairs the opening and
 * closing editing() calls, whether a release, hiding or disabling ends the drag.
 */
#include "controls/VideoPivotControl.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/PairedIconValueControl.h"
#include "controls/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

// The pad of the control: the centre under the pointer while it is pressed.
class PivotPad : public QWidget {
public:
    explicit PivotPad(VideoPivotControl& owner) : QWidget(&owner), control(owner) {
        setObjectName(QStringLiteral("pivot.pad"));
        setFixedHeight(VideoPivotControl::padHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::CrossCursor);
    }

    // True from the first tracked position of a press until end(). VideoPivotControl::isDragging()
    // reads it directly.
    bool dragging = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        event->accept();
        // A press alone already opens the gesture and moves the centre to the pointer, without
        // waiting for a move.
        track(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging) {
            event->ignore();
            return;
        }
        event->accept();
        track(event->position());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        end();
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        end();
    }
    // A disabled widget gets no mouse events, so the release of a drag in progress would not
    // arrive. Closing the drag here keeps the editing(true) already sent from staying open.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::EnabledChange && !isEnabled())
            end();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.035f));
        painter.drawRoundedRect(bounds, 8, 8);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
        painter.drawLine(QPointF(bounds.center().x(), bounds.top()),
                         QPointF(bounds.center().x(), bounds.bottom()));
        painter.drawLine(QPointF(bounds.left(), bounds.center().y()),
                         QPointF(bounds.right(), bounds.center().y()));
        // Fractions back to pad points: on a pad 200 wide and 84 high, the centre (0.25, 0.5)
        // lands at (50, 42), and the 22-point symbol starts at (39, 31).
        const QPointF at(control.x() * bounds.width(), control.y() * bounds.height());
        SymbolIcons::paint(painter, QRectF(at.x() - 11, at.y() - 11, 22, 22),
                           QStringLiteral("scope"), EditorTheme::accent());
        // The border is drawn last so that it stays on top of the cross lines and of a symbol near
        // the edge. The half-point inset keeps the 1-point stroke inside the widget.
        painter.setPen(QPen(EditorTheme::line(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    void track(const QPointF& location) {
        if (!isEnabled())
            return;
        // Only the first position of a drag opens the gesture, and it does so before the change is
        // reported, so `onEditing(true)` precedes the first `onChange`.
        if (!dragging) {
            dragging = true;
            control.editing(true);
        }
        // The pointer may leave the pad during a drag; the result then stops at the edge. On a 200
        // by 84 pad, (250, -10) gives (1, 0).
        const QPointF centre = VideoPivotControl::normalised(location, QSizeF(size()));
        control.change(centre.x(), centre.y());
    }
    // Can be called repeatedly: without an open drag it does nothing. The flag is cleared before
    // the callback, so a handler that hides or disables the pad does not close the gesture twice.
    void end() {
        if (!dragging)
            return;
        dragging = false;
        control.editing(false);
    }

    VideoPivotControl& control;
};

VideoPivotControl::VideoPivotControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("videoPivotControl"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    // The returned widget must hold a QLabel child named "text", because the lookup below uses its
    // result directly.
    QWidget* title = ExportViewStyle::symbolLabel(QStringLiteral("scope"),
                                                  QStringLiteral("Центр преобразования"), 10,
                                                  EditorTheme::primary(), QFont::Normal, this);
    // One line: the header keeps the percentages beside it.
    title->findChild<QLabel*>(QStringLiteral("text"))->setWordWrap(false);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerValue = new QLabel(this);
    headerValue->setObjectName(QStringLiteral("pivot.value"));
    headerValue->setFont(ExportViewStyle::monospacedFont(10));
    headerValue->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    headerRow->addWidget(headerValue);
    column->addLayout(headerRow);

    padView = new PivotPad(*this);
    column->addWidget(padView);

    PairedIconValueControl::Parameters pair;
    pair.firstTitle = QStringLiteral("Центр по горизонтали");
    pair.firstSymbol = QStringLiteral("arrow.left.and.right");
    pair.secondTitle = QStringLiteral("Центр по вертикали");
    pair.secondSymbol = QStringLiteral("arrow.up.and.down");
    // The fields work in the same 0…1 fractions as shownX and shownY, so a step of 0.01 is one
    // percent.
    pair.firstLower = pair.secondLower = 0;
    pair.firstUpper = pair.secondUpper = 1;
    pair.step = 0.01;
    pair.unit = QStringLiteral("%");
    pair.scale = 100;
    pair.decimals = 0;
    fieldPair = new PairedIconValueControl(pair, this);
    fieldPair->setObjectName(QStringLiteral("pivot.fields"));
    fieldPair->onEditingChanged = [this](bool began) { editing(began); };
    // A field knows only its own axis; the other coordinate comes from the stored point, so
    // change() receives a complete one.
    fieldPair->onFirstChange = [this](double value) { change(value, shownY); };
    fieldPair->onSecondChange = [this](double value) { change(shownX, value); };
    column->addWidget(fieldPair);
    // Needs the header label, the pad and the fields to exist, and fills in the texts not set
    // above.
    setValue(0.5, 0.5);
}

VideoPivotControl::~VideoPivotControl() = default;

// The cast holds because the constructor makes padView a PivotPad and nothing else assigns it.
bool VideoPivotControl::isDragging() const {
    return static_cast<const PivotPad*>(padView)->dragging;
}

// For example, (0.125, 0.5) gives "13% · 50%".
QString VideoPivotControl::percentText(double x, double y) {
    return QStringLiteral("%1% · %2%")
        .arg(qint64(std::round(x * 100)))
        .arg(qint64(std::round(y * 100)));
}

// Truncation can make this differ from the header: 0.125 is read as 12 here but shown as 13%.
QString VideoPivotControl::padLabel(double x, double y) {
    return QStringLiteral("Центр преобразования: горизонталь %1 процентов, вертикаль %2 процентов")
        .arg(qint64(std::trunc(x * 100)))
        .arg(qint64(std::trunc(y * 100)));
}

QPointF VideoPivotControl::normalised(const QPointF& location, const QSizeF& size) {
    const auto axis = [](double at, double length) {
        const double value = length >= 1 ? at / length : at;
        // The NaN test has to come before the clamp, because comparisons with NaN are false and
        // std::clamp would hand it back unchanged.
        return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    };
    return {axis(location.x(), size.width()), axis(location.y(), size.height())};
}

// Stores the point as given, without clamping, and does not call `onChange`.
void VideoPivotControl::setValue(double x, double y) {
    shownX = x;
    shownY = y;
    headerValue->setText(percentText(x, y));
    padView->setAccessibleName(padLabel(x, y));
    // Starting from the current parameters keeps the titles, symbols, range and unit set in the
    // constructor.
    PairedIconValueControl::Parameters pair = fieldPair->parameters();
    pair.first = x;
    pair.second = y;
    fieldPair->setParameters(pair);
    padView->update();
}

void VideoPivotControl::editing(bool began) const {
    if (onEditing)
        onEditing(began);
}

// The point is stored before the report, so a handler that reads x() and y() sees the new values.
void VideoPivotControl::change(double x, double y) {
    setValue(x, y);
    if (onChange)
        onChange(x, y);
}

} // namespace morvane
