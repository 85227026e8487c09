/*
 * Paints a colour swatch and runs its popup picker as one visit. The picker's colours go to
 * `changed`, while the swatch keeps its own colour until the owner calls setValue(). The picker's
 * done callback, the popup hiding, and the button being disabled, hidden or destroyed all lead to
 * dismiss(), which can run repeatedly because it clears its state as it goes.
 */
#include "controls/EditorColorButton.h"

#include "controls/EditorColorPicker.h"
#include "controls/EditorColorValue.h"

#include <QEvent>
#include <QHideEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

EditorColorButton::EditorColorButton(const QString& title, const VideoRGBA& value, QWidget* parent)
    : QAbstractButton(parent), current(value) {
    setFixedSize(32, 26);
    setCursor(Qt::PointingHandCursor);
    setTitle(title);
    setValue(value);
    connect(this, &QAbstractButton::clicked, this, [this] { present(); });
}

EditorColorButton::~EditorColorButton() {
    dismiss();
}

QSize EditorColorButton::sizeHint() const {
    return {32, 26};
}

void EditorColorButton::setValue(const VideoRGBA& value) {
    current = value;
    setAccessibleDescription(EditorColorValue::hex(value));
    update();
}

void EditorColorButton::setTitle(const QString& newTitle) {
    title = newTitle;
    setToolTip(title);
    setAccessibleName(title);
}

void EditorColorButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF swatch(0, 0, 32, 26);
    QPainterPath path;
    path.addRoundedRect(swatch, 6, 6);
    // The swatch shows the colour opaque; its transparency is shown in the picker.
    painter.fillPath(
        path, QColor::fromRgbF(float(current.red), float(current.green), float(current.blue), 1));
    QPainterPath border;
    // Moved in by half a pixel so that the stroke, 1 wide, lies wholly inside the widget.
    border.addRoundedRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2f), 1));
    painter.drawPath(border);
}

void EditorColorButton::present() {
    if (popup) {
        return;
    }
    // Runs before the colour is read, so an owner that calls setValue() here decides what the
    // picker starts with.
    if (opening) {
        opening();
    }
    initial = current;
    hasEdited = false;
    auto* frame = new QWidget(this, Qt::Popup);
    frame->setObjectName(QStringLiteral("editorColorPopup"));
    frame->setAccessibleName(title);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* content = new EditorColorPicker(
        title, initial,
        [this](const VideoRGBA& color) {
            if (!isEnabled()) {
                return;
            }
            // The first colour opens the bracket before it is passed on. Two picks and a close
            // thus give editing(true), changed, changed, editing(false).
            if (!hasEdited) {
                hasEdited = true;
                if (editing) {
                    editing(true);
                }
            }
            if (changed) {
                changed(color);
            }
        },
        [this] { dismiss(); }, frame);
    layout->addWidget(content);
    frame->installEventFilter(this);
    popup = frame;
    openPicker = content;
    // The size must be settled first, as the placement below uses the popup's width and height.
    frame->adjustSize();
    // Beside the swatch on its right; on its left where the screen ends first (the inspectors
    // lie along the window's right edge), and always within the screen.
    QPoint at = mapToGlobal(QPoint(width() + 4, (height() - frame->height()) / 2));
    if (const QScreen* shown = screen()) {
        const QRect area = shown->availableGeometry();
        // On a screen 1440 wide, a swatch at x 1400 puts the popup at 1436. If the popup is 300
        // wide it would end at 1736, so it moves to 1400 - 304 = 1096.
        if (at.x() + frame->width() > area.x() + area.width())
            at.setX(mapToGlobal(QPoint(-4 - frame->width(), 0)).x());
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; a popup wider than the screen then starts at its left edge.
        at.setX(std::clamp(at.x(), area.x(),
                           std::max(area.x(), area.x() + area.width() - frame->width())));
        at.setY(std::clamp(at.y(), area.y(),
                           std::max(area.y(), area.y() + area.height() - frame->height())));
    }
    frame->move(at);
    frame->show();
    // The keyboard starts in the hexadecimal field: a colour typed and Return applies it, Tab
    // goes on to the inputs and swatches, Escape closes.
    content->hexField().setFocus(Qt::PopupFocusReason);
    content->hexField().selectAll();
}

void EditorColorButton::dismiss() {
    QWidget* frame = popup;
    if (frame) {
        // The pointers are cleared and the filter removed before hiding, so the Hide event does
        // not lead back here. Deletion is deferred because the call can come from a signal of the
        // picker's own button.
        popup = nullptr;
        openPicker = nullptr;
        frame->removeEventFilter(this);
        frame->hide();
        frame->deleteLater();
    }
    endVisit();
}

void EditorColorButton::endVisit() {
    if (!hasEdited) {
        return;
    }
    // Reset before the callback, so a nested call cannot send editing(false) twice.
    hasEdited = false;
    if (editing) {
        editing(false);
    }
}

bool EditorColorButton::eventFilter(QObject* watched, QEvent* event) {
    // A click outside the popup or Escape hides it: the visit ends.
    if (watched == popup && event->type() == QEvent::Hide) {
        dismiss();
    }
    return QAbstractButton::eventFilter(watched, event);
}

void EditorColorButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        dismiss();
    }
}

void EditorColorButton::hideEvent(QHideEvent* event) {
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and leaves the visit open.
    if (!event->spontaneous()) {
        dismiss();
    }
    QAbstractButton::hideEvent(event);
}

} // namespace morvane
