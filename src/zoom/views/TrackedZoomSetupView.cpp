/*
 * Lets the user draw a box around one object on a still and hands that box to the owner. The
 * canvas turns a drag into fractions of the picture, and setBox() stores them, updates the apply
 * button and asks for a repaint. Painting maps the fractions back through the same fitted
 * rectangle that the drag used, so the outline stays under the pointer. Applying calls the owner's
 * function and leaves the dialog open, while cancelling closes the dialog first and then tells the
 * owner, once at most.
 */
#include "zoom/views/TrackedZoomSetupView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "core/TimecodeFormatter.h"

#include <QHBoxLayout>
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

// A fraction of the picture, not points: on a picture 692 points wide it is about 7 points.
constexpr double smallestSide = 0.01;

} // namespace

// The black canvas with the fitted still, the drag surface over the picture and the box outline.
class TrackedZoomSetupView::Canvas : public QWidget {
public:
    explicit Canvas(TrackedZoomSetupView& sheet) : QWidget(&sheet), sheet(sheet) {
        setObjectName(QStringLiteral("trackedZoomSetup"));
        setAccessibleName(QStringLiteral("Обведите объект для приближения"));
        setFixedHeight(canvasHeight);
        setCursor(Qt::CrossCursor);
    }

    // Worked out anew at each call, so painting and hit testing follow the current size. Without
    // an image it is empty, contains no point, and so no drag can start.
    QRectF imageRect() const { return fittedRect(QSizeF(size()), QSizeF(sheet.image.size())); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), 10, 10);
        // The clip holds for everything drawn after it, so the still and the box outline are cut
        // at the rounded corners too.
        painter.setClipPath(outline);
        painter.fillRect(rect(), Qt::black);
        const QRectF picture = imageRect();
        if (!sheet.image.isNull())
            painter.drawImage(picture, sheet.image);
        const SubjectBox& box = sheet.chosen;
        // A box at x 0.25 on a picture 600 points wide whose left edge is at 46 is drawn from 46 +
        // 150 = 196.
        const QRectF drawn(picture.left() + picture.width() * box.x,
                           picture.top() + picture.height() * box.y, picture.width() * box.width,
                           picture.height() * box.height);
        painter.setPen(QPen(EditorTheme::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(drawn);
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A press on the black margin or with another button also ends a drag in progress, because
        // the flag is written either way.
        dragging = event->button() == Qt::LeftButton && imageRect().contains(event->position());
        pressed = event->position();
        moved = false;
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging)
            return;
        const QPointF at = event->position();
        // Once the threshold is passed it no longer counts, so the box can be drawn back to a tiny
        // size within the same drag. A move of (1, 1) is 1.41 points and is still ignored.
        if (!moved && std::hypot(at.x() - pressed.x(), at.y() - pressed.y()) < dragThreshold)
            return;
        moved = true;
        // The box is measured from the press point each time, not from the last move, so the drag
        // may turn in any direction.
        sheet.setBox(boxBetween(imageRect(), pressed, at));
    }

    void mouseReleaseEvent(QMouseEvent*) override { dragging = false; }

private:
    TrackedZoomSetupView& sheet;
    QPointF pressed;
    bool dragging = false;
    bool moved = false;
};

TrackedZoomSetupView::TrackedZoomSetupView(const TrackedZoomSetup& setup,
                                           std::function<void(SubjectBox)> apply,
                                           std::function<void()> cancel, QWidget* parent)
    : QDialog(parent), image(setup.image), chosen(setup.initialBox), apply(std::move(apply)),
      cancelled(std::move(cancel)) {
    setObjectName(QStringLiteral("TrackedZoomSetupView"));
    setWindowTitle(QStringLiteral("Следовать за объектом"));
    setFixedWidth(sheetWidth);
    setAttribute(Qt::WA_StyledBackground);
    // The background rule selects by object name, so it must match the name set above; it keeps
    // the fill off the child widgets.
    setStyleSheet(QStringLiteral("#TrackedZoomSetupView { background: %1; } QLabel { color: %2; }")
                      .arg(EditorTheme::surface().name(QColor::HexArgb),
                           EditorTheme::primary().name(QColor::HexArgb)));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->addWidget(ExportViewStyle::symbolLabel(QStringLiteral("scope"),
                                                   QStringLiteral("Следовать за объектом"), 15,
                                                   EditorTheme::primary(), QFont::Bold, this));
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Обведите один объект в основном видео: человека, предмет или область "
                       "экрана. Кадр будет удерживать его в выбранном месте; масштаб и положение "
                       "можно изменить после анализа."),
        13, this));
    canvasView = new Canvas(*this);
    column->addWidget(canvasView);
    QLabel* span = ExportViewStyle::note(spanText(setup.start, setup.zoom.end), 11, this);
    span->setObjectName(QStringLiteral("autozoom.track.span"));
    span->setFont(ExportViewStyle::monospacedFont(11));
    column->addWidget(span);
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("При потере объекта камера остановится. Такие места будут отмечены для "
                       "проверки; отслеживание можно продолжить с нового выделения."),
        11, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("autozoom.track.cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // this one.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &TrackedZoomSetupView::reject);
    buttons->addWidget(cancelButton);
    applying = new QPushButton(QStringLiteral("Отследить объект"), this);
    applying->setObjectName(QStringLiteral("autozoom.track.apply"));
    AccentButtonStyle::apply(*applying);
    connect(applying, &QPushButton::clicked, this, [this] {
        // The same test that enables the button, made again on the box as it is at the click.
        if (!canApply(chosen))
            return;
        // The plain name would mean the constructor's parameter, which has already been moved
        // from.
        if (this->apply)
            this->apply(chosen);
    });
    buttons->addWidget(applying);
    column->addLayout(buttons);
    // Comes last because setBox() uses both the canvas and the apply button. It gives the button
    // its first state from the proposed box.
    setBox(chosen);
}

void TrackedZoomSetupView::reject() {
    // Escape and "Отмена": the owner clears the set-up, which closes the sheet.
    QDialog::reject();
    // The function is taken out of the member before it runs, so a reject() made from inside it
    // finds nothing to call. No member is read after the call.
    if (cancelled)
        std::exchange(cancelled, nullptr)();
}

void TrackedZoomSetupView::setBox(const SubjectBox& box) {
    chosen = box;
    applying->setEnabled(canApply(chosen));
    canvasView->update();
}

QRectF TrackedZoomSetupView::fittedRect(QSizeF canvas, QSizeF image) {
    // Also keeps a zero height out of the division below.
    if (image.isEmpty() || canvas.isEmpty())
        return {};
    const double aspect = image.width() / image.height();
    // The width is limited by the canvas height first. A 1920 × 1080 still in a 692 × 390 canvas
    // would need 693.3, so it gets 692 × 389.25 with 0.375 above it; a square one gets 390 × 390
    // with 151 to its left.
    const double width = std::min(aspect * canvas.height(), canvas.width());
    const double height = width / aspect;
    return {(canvas.width() - width) / 2, (canvas.height() - height) / 2, width, height};
}

// The points may come in either order. On a 400 × 200 picture at the origin, dragging from (300,
// 200) to (100, 50) gives the fractions (0.75, 1) and (0.25, 0.25), hence x 0.25, y 0.25, width
// 0.5 and height 0.75.
SubjectBox TrackedZoomSetupView::boxBetween(const QRectF& image, QPointF from, QPointF to) {
    if (image.isEmpty())
        return {};
    auto fraction = [&](QPointF p) {
        return QPointF(std::clamp((p.x() - image.left()) / image.width(), 0.0, 1.0),
                       std::clamp((p.y() - image.top()) / image.height(), 0.0, 1.0));
    };
    const QPointF a = fraction(from);
    const QPointF b = fraction(to);
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
            std::abs(a.y() - b.y())};
}

bool TrackedZoomSetupView::canApply(const SubjectBox& box) {
    return box.isValid() && box.width >= smallestSide && box.height >= smallestSide;
}

QString TrackedZoomSetupView::spanText(double start, double end) {
    return TimecodeFormatter::string(start, true) + QStringLiteral(" — ") +
           TimecodeFormatter::string(end, true) + QStringLiteral(" · локально на компьютере");
}

} // namespace morvane
