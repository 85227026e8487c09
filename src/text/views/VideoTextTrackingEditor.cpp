/*
 * Lets the user mark an object on a still frame and passes the resulting box to a callback. The
 * box is kept in `current` as fractions of the frame, from 0 to 1, and converted to canvas points
 * for drawing and hit testing. The canvas and its resize handle turn mouse events into press(),
 * drag() and release(), with positions in canvas coordinates; drag() works out a new box and gives
 * it to setBox(), which ends in refresh(). The box leaves the dialog through apply(), while
 * reject() reports that the choice was cancelled.
 */
#include "text/views/VideoTextTrackingEditor.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "reframe/FittedImageRect.h"
#include "reframe/VideoBlurGeometry.h"
#include "text/render/VideoTextTrackingService.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

// How far the pointer travels before a gesture starts, in points.
constexpr double drawDistance = 2;
constexpr double moveDistance = 1;

// Writes the colour in the form style sheets read, with alpha as a fraction: white with an alpha
// of 128 out of 255 becomes "rgba(255, 255, 255, 0.502)".
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

// The black canvas: the frame, the dimming outside the box and the box's border. A press on the
// box moves it, a press elsewhere on the frame draws a new one.
class VideoTextTrackingEditor::Canvas : public QWidget {
public:
    explicit Canvas(VideoTextTrackingEditor& sheet) : QWidget(&sheet), sheet(sheet) {
        setObjectName(QStringLiteral("videoTextTracking.canvas"));
        setAccessibleName(QStringLiteral("Кадр для выбора объекта"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Without tracking, moves arrive only while a button is held, and the cursor could not
        // change as the pointer passes over the box and the frame.
        setMouseTracking(true);
    }

    // The frame's place in canvas coordinates, worked out anew on each call so that it follows the
    // canvas size; it is empty while the canvas has no area.
    QRectF frameRect() const {
        return imageRect(QSizeF(size()), QSizeF(sheet.session.image.size()));
    }

    // The box's move area: at least one point each way, centred on the box.
    QRectF moveRect() const {
        const QRectF shown = sheet.boxRect();
        // A box shown 0.4 points wide around x = 100 gets an area from 99.5 to 100.5, so a very
        // thin box can still be hit and its border drawn.
        const QSizeF size(std::max(shown.width(), 1.0), std::max(shown.height(), 1.0));
        return QRectF(shown.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(outline, Qt::black);
        const QRectF shown = frameRect();
        if (shown.isEmpty())
            return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(shown, sheet.session.image);
        const QRectF box = sheet.boxRect();
        QPainterPath dimming;
        // Under the odd-even rule a point inside both rectangles is counted twice and left
        // unfilled, which cuts the box out of the dimming.
        dimming.setFillRule(Qt::OddEvenFill);
        dimming.addRect(shown);
        dimming.addRect(box);
        painter.fillPath(dimming, QColor::fromRgbF(0, 0, 0, 0.4));
        const QRectF border = moveRect();
        painter.setPen(QPen(EditorTheme::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        // The border lies inside the box's edge.
        painter.drawRect(border.adjusted(1, 1, -1, -1));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const QPointF at = event->position();
        // The box is tested before the frame because it lies on it; in the other order a press on
        // the box would start drawing a new one.
        if (moveRect().contains(at))
            sheet.press(Gesture::move, at);
        else if (frameRect().contains(at))
            sheet.press(Gesture::draw, at);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Positions keep coming when the held pointer leaves the canvas, so they may lie outside
        // the frame; drawnBox() limits them.
        if (event->buttons() & Qt::LeftButton) {
            sheet.drag(event->position());
            return;
        }
        const QPointF at = event->position();
        setCursor(moveRect().contains(at)    ? Qt::OpenHandCursor
                  : frameRect().contains(at) ? Qt::CrossCursor
                                             : Qt::ArrowCursor);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            sheet.release();
    }

    // The handle is in no layout and has to be placed again whenever the canvas changes size.
    void resizeEvent(QResizeEvent*) override { sheet.refresh(); }

private:
    VideoTextTrackingEditor& sheet;
};

// The resize handle at the box's bottom-right corner; its drag takes precedence over the box's.
class VideoTextTrackingEditor::Handle : public QWidget {
public:
    // As a child of the canvas the handle is drawn above it and receives the presses on its own
    // area first, so a press there resizes the box and does not move it.
    Handle(VideoTextTrackingEditor& sheet, QWidget* canvas) : QWidget(canvas), sheet(sheet) {
        setObjectName(QStringLiteral("videoTextTracking.resize"));
        setToolTip(QStringLiteral("Изменить размер рамки объекта"));
        setAccessibleName(toolTip());
        setCursor(Qt::SizeFDiagCursor);
        setFixedSize(int(handleSide), int(handleSide));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(EditorTheme::accent());
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        SymbolIcons::paint(painter, QRectF(rect()).adjusted(7, 7, -7, -7),
                           QStringLiteral("arrow.up.left.and.arrow.down.right"), Qt::black);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            sheet.press(Gesture::resize, mapToParent(event->position()));
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Mapped to the canvas because the handle itself moves during the drag; in its own
        // coordinates the distance from the press would shift with it.
        if (event->buttons() & Qt::LeftButton)
            sheet.drag(mapToParent(event->position()));
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            sheet.release();
    }

private:
    VideoTextTrackingEditor& sheet;
};

// The starting box is clamped before anything is shown. The canvas, the handle and the apply
// button must exist before the closing refresh(), which uses all three.
VideoTextTrackingEditor::VideoTextTrackingEditor(const VideoTextTrackingSetup& setup,
                                                 std::function<void(const SubjectBox&)> apply,
                                                 std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), session(setup), onApply(std::move(apply)), onCancel(std::move(cancel)),
      current(clampedIntoFrame(setup.initialBox)) {
    setObjectName(QStringLiteral("VideoTextTrackingEditor"));
    const bool manual = session.manualOnly;
    const QString heading =
        manual ? QStringLiteral("Ключ привязки") : QStringLiteral("Выберите объект для трекинга");
    setWindowTitle(heading);
    setFixedSize(sheetWidth, sheetHeight);
    setAttribute(Qt::WA_StyledBackground);
    // The dots in the object names are escaped, as a style sheet would otherwise read what follows
    // a dot as a class name.
    setStyleSheet(
        QStringLiteral("#VideoTextTrackingEditor { background: %1; } QLabel { color: %2; }"
                       " QPushButton#videoTextTracking\\.wholeFrame,"
                       " QPushButton#videoTextTracking\\.cancel"
                       " { color: %2; background: rgba(255, 255, 255, 0.08);"
                       " border: 1px solid %3; border-radius: 6px; padding: 4px 12px; }")
            .arg(rgba(EditorTheme::background()), rgba(EditorTheme::primary()),
                 rgba(EditorTheme::line())));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    title = new QLabel(heading, this);
    title->setObjectName(QStringLiteral("videoTextTracking.title"));
    title->setFont(ExportViewStyle::font(15, QFont::DemiBold));
    column->addWidget(title);
    detail = ExportViewStyle::note(
        manual ? QStringLiteral("Исправьте рамку объекта в этом кадре. Остальные ключи и "
                                "автоматические наблюдения сохранятся; положение самого текста "
                                "не изменяется.")
               : QStringLiteral("Обведите объект или переместите готовую рамку. Текст сохранит "
                                "своё положение и будет повторять движение объекта."),
        12, this);
    detail->setObjectName(QStringLiteral("videoTextTracking.detail"));
    column->addWidget(detail);

    canvasView = new Canvas(*this);
    handle = new Handle(*this, canvasView);
    // The stretch gives the canvas the height that the texts and the buttons leave over.
    column->addWidget(canvasView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    wholeFrame = new QPushButton(QStringLiteral("Весь кадр"), this);
    wholeFrame->setObjectName(QStringLiteral("videoTextTracking.wholeFrame"));
    wholeFrame->setAutoDefault(false);
    connect(wholeFrame, &QPushButton::clicked, this, [this] { setBox({0, 0, 1, 1}); });
    buttons->addWidget(wholeFrame);
    buttons->addStretch(1);
    cancelling = new QPushButton(QStringLiteral("Отмена"), this);
    cancelling->setObjectName(QStringLiteral("videoTextTracking.cancel"));
    cancelling->setAutoDefault(false);
    connect(cancelling, &QPushButton::clicked, this, &VideoTextTrackingEditor::reject);
    buttons->addWidget(cancelling);
    applying = new QPushButton(
        manual ? QStringLiteral("Сохранить ключ") : QStringLiteral("Начать трекинг"), this);
    applying->setObjectName(QStringLiteral("videoTextTracking.apply"));
    // With auto default off here and on the other two buttons, Return is left to keyPressEvent()
    // and does not click whichever button has the focus.
    applying->setAutoDefault(false);
    AccentButtonStyle::apply(*applying);
    connect(applying, &QPushButton::clicked, this, &VideoTextTrackingEditor::apply);
    buttons->addWidget(applying);
    column->addLayout(buttons);

    refresh();
}

VideoTextTrackingEditor::~VideoTextTrackingEditor() = default;

// The comparisons are negated so that a NaN size also gives an empty rectangle. Sides of the image
// below 1 count as 1, so a null image has an aspect of 1 and causes no division by zero; 1920 by
// 1080 gives about 1.78.
QRectF VideoTextTrackingEditor::imageRect(QSizeF canvas, QSizeF image) {
    if (!(canvas.width() > 0) || !(canvas.height() > 0))
        return {};
    const double aspect = std::max(image.width(), 1.0) / std::max(image.height(), 1.0);
    return fittedImageRect(canvas, aspect);
}

// Turns two canvas points into a box in fractions of the image, whichever way the pointer went.
// With the image from x = 100 and 400 wide, a drag from 300 back to 200 gives 0.5 and 0.25, hence
// x = 0.25 and width = 0.25. Points outside are pulled to the edge, and a box below the minimum on
// either side gives no result.
std::optional<SubjectBox> VideoTextTrackingEditor::drawnBox(const QRectF& image, QPointF start,
                                                            QPointF now) {
    if (!(image.width() > 0) || !(image.height() > 0))
        return std::nullopt;
    const auto u = [&](double x) {
        return std::clamp((x - image.left()) / image.width(), 0.0, 1.0);
    };
    const auto v = [&](double y) {
        return std::clamp((y - image.top()) / image.height(), 0.0, 1.0);
    };
    const double u0 = u(start.x()), u1 = u(now.x());
    const double v0 = v(start.y()), v1 = v(now.y());
    const SubjectBox candidate{std::min(u0, u1), std::min(v0, v1), std::abs(u0 - u1),
                               std::abs(v0 - v1)};
    if (candidate.width < minimumDrawnSide || candidate.height < minimumDrawnSide)
        return std::nullopt;
    return candidate;
}

SubjectBox VideoTextTrackingEditor::clampedIntoFrame(const SubjectBox& box) {
    const bool finite = std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) &&
                        std::isfinite(box.height);
    // A box with a non-finite value or without area cannot be moved into the frame and is returned
    // as it came; canApply() then decides on it.
    if (!finite || !(box.width > 0) || !(box.height > 0))
        return box;
    SubjectBox clamped = box;
    // The size is limited before the position, because std::clamp needs an upper bound of at least
    // 0. A box at x = 0.9 with width 0.3 moves to x = 0.7; one of width 1.4 becomes 1 wide at x =
    // 0.
    clamped.width = std::min(clamped.width, 1.0);
    clamped.height = std::min(clamped.height, 1.0);
    clamped.x = std::clamp(clamped.x, 0.0, 1 - clamped.width);
    clamped.y = std::clamp(clamped.y, 0.0, 1 - clamped.height);
    return clamped;
}

bool VideoTextTrackingEditor::canApply(const SubjectBox& box) {
    return VideoTextTrackingService::fitsFrame(box);
}

// The inverse of the conversion in drawnBox(): with the frame from x = 10 and 800 wide, a box at
// 0.25 starts at 210.
QRectF VideoTextTrackingEditor::boxRect() const {
    const QRectF shown = static_cast<const Canvas*>(canvasView)->frameRect();
    return {shown.left() + current.x * shown.width(), shown.top() + current.y * shown.height(),
            current.width * shown.width(), current.height * shown.height()};
}

// Lies inside the bottom-right corner of the move area, so for a box smaller than the handle it
// extends beyond the top and left edges.
QRectF VideoTextTrackingEditor::handleRect() const {
    const QRectF shown = static_cast<const Canvas*>(canvasView)->moveRect();
    return {shown.right() - handleSide, shown.bottom() - handleSide, handleSide, handleSide};
}

// Stores the box as given, without clamping; callers pass one that is already limited, and
// refresh() brings the handle and the apply button into line with it.
void VideoTextTrackingEditor::setBox(const SubjectBox& box) {
    current = box;
    refresh();
}

void VideoTextTrackingEditor::press(Gesture gesture, QPointF at) {
    // Nothing changes on a press alone: the gesture has not begun, and the starting box and frame
    // size are filled in by the first step of a move or resize.
    dragging = Drag{gesture, at, false, std::nullopt, std::nullopt};
}

void VideoTextTrackingEditor::drag(QPointF at) {
    if (!dragging)
        return;
    Drag& open = *dragging;
    const QPointF way = at - open.start;
    const double needed = open.gesture == Gesture::draw ? drawDistance : moveDistance;
    // The distance counts only until the gesture begins, so the pointer may later return to its
    // starting point and still be followed. Moving and resizing begin after 1 point, drawing after
    // 2.
    if (!open.began && std::hypot(way.x(), way.y()) < needed)
        return;
    open.began = true;
    const QRectF shown = static_cast<Canvas*>(canvasView)->frameRect();
    if (open.gesture == Gesture::draw) {
        // While the drawn area is still too small the previous box stays, so a short slip of the
        // pointer does not lose it.
        if (const std::optional<SubjectBox> drawn = drawnBox(shown, open.start, at))
            setBox(*drawn);
        return;
    }
    // Fixed once per gesture. Later steps apply the whole distance from the press to this box, so
    // rounding and limits at the frame's edge do not add up from step to step.
    if (!open.startBox) {
        open.startBox = current;
        open.startCanvas = shown.size();
    }
    setBox(VideoBlurGeometry::moved(*open.startBox, QSizeF(way.x(), way.y()), *open.startCanvas,
                                    open.gesture == Gesture::resize));
}

// The box was updated during the drag, so there is nothing to commit here; the owner hears of it
// through apply().
void VideoTextTrackingEditor::release() {
    dragging.reset();
}

void VideoTextTrackingEditor::refresh() {
    handle->setGeometry(handleRect().toRect());
    // Without a visible frame there is no corner to hold, so the handle is hidden.
    handle->setVisible(!static_cast<Canvas*>(canvasView)->frameRect().isEmpty());
    applying->setEnabled(canApply(current));
    canvasView->update();
}

void VideoTextTrackingEditor::apply() {
    // Checked again here because the method can be reached by other ways than the enabled button.
    // The dialog is not closed from here.
    if (!canApply(current) || !onApply)
        return;
    onApply(current);
}

void VideoTextTrackingEditor::reject() {
    // Escape and "Отмена": the owner clears the set-up, which closes the sheet.
    QDialog::reject();
    // The callback is emptied before it runs, so a further reject() during the call does not
    // report a second time. No member is touched afterwards.
    if (onCancel)
        std::exchange(onCancel, nullptr)();
}

void VideoTextTrackingEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (applying->isEnabled())
            apply();
        // Accepted even when the box cannot be applied, so the key does not reach QDialog and its
        // default-button handling. Other keys do, and Escape ends up in reject() that way.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace morvane
