#include "merge/views/VideoMergeFileList.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace morvane {

namespace {

constexpr double cornerRadius = 12;

QLabel* line(const QString& text, double size, QFont::Weight weight, const QColor& color,
             QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ExportViewStyle::font(size, weight));
    label->setStyleSheet(ExportViewStyle::textColor(color));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

VideoMergeFileList::VideoMergeFileList(std::function<bool()> accepts,
                                       std::function<bool(const QList<QUrl>&)> drop,
                                       QWidget* parent)
    : QWidget(parent), accepting(std::move(accepts)), onDrop(std::move(drop)) {
    setObjectName(QStringLiteral("videoMerge.list"));
    setFixedHeight(height);
    setAcceptDrops(true);
    pages = new QStackedLayout(this);
    // Inside the one-pixel border.
    pages->setContentsMargins(1, 1, 1, 1);

    empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("videoMerge.placeholder"));
    auto* centre = new QVBoxLayout(empty);
    centre->setSpacing(8);
    centre->addStretch(1);
    auto* symbol = new QLabel(empty);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("film.stack"), QSizeF(38, 38),
                                          EditorTheme::accent(), 2));
    symbol->setAlignment(Qt::AlignHCenter);
    centre->addWidget(symbol);
    centre->addWidget(line(QStringLiteral("Перетащите сюда два видео или больше"), 13,
                           QFont::Medium, EditorTheme::primary(), empty));
    centre->addWidget(line(QStringLiteral("MP4, MOV, MKV и другие форматы FFmpeg"), 10,
                           QFont::Normal, EditorTheme::secondary(), empty));
    centre->addStretch(1);
    pages->addWidget(empty);

    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inside = new QWidget;
    inside->setAutoFillBackground(false);
    column = new QVBoxLayout(inside);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    column->addStretch(1);
    scroll->setWidget(inside);
    pages->addWidget(scroll);
}

void VideoMergeFileList::showRows(bool rows) {
    pages->setCurrentIndex(rows ? 1 : 0);
}

void VideoMergeFileList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the edge.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    painter.fillPath(shape, EditorTheme::background());
    QPen border(targeted ? EditorTheme::accent() : EditorTheme::line(), 1);
    border.setDashPattern({5, 4});
    painter.setPen(border);
    painter.drawPath(shape);
}

void VideoMergeFileList::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && accepting()) {
        event->acceptProposedAction();
        setTargeted(true);
    } else {
        event->ignore();
    }
}

void VideoMergeFileList::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls() && accepting())
        event->acceptProposedAction();
    else
        event->ignore();
}

void VideoMergeFileList::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void VideoMergeFileList::dropEvent(QDropEvent* event) {
    setTargeted(false);
    const QMimeData* data = event->mimeData();
    if (data->hasUrls() && onDrop(data->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void VideoMergeFileList::setTargeted(bool value) {
    if (targeted == value)
        return;
    targeted = value;
    update();
}

} // namespace morvane
