/*
 * Shows the state of the media tools and a key hint as two labels, with a coloured dot before them
 * that the widget paints itself. Both follow the model, but nothing here listens to it, so
 * refresh() has to be called after the tools or the source change.
 */
#include "app/EditorFooter.h"

#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace morvane {

EditorFooter::EditorFooter(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("footer"));
    auto* row = new QHBoxLayout(this);
    // The left margin of 35 makes room for the dot: it starts at 22, is 5 wide and leaves a gap of
    // 8. Change it together with paintEvent().
    row->setContentsMargins(22 + 5 + 8, 9, 22, 9);
    row->setSpacing(8);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("toolStatus"));
    hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("keyHint"));
    for (QLabel* label : {status, hint}) {
        label->setFont(SidebarStyle::font(10));
        label->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    }
    row->addWidget(status);
    row->addStretch(1);
    row->addWidget(hint);
    // Runs last, because it writes to both labels.
    refresh();
}

QString EditorFooter::statusText() const {
    return status->text();
}

QString EditorFooter::hintText() const {
    return hint->text();
}

void EditorFooter::refresh() {
    status->setText(model.tools->isComplete() ? QStringLiteral("Всё локально · FFmpeg готов")
                                              : QStringLiteral("FFmpeg не найден"));
    hint->setText(model.sourceURL->has_value()
                      ? QStringLiteral("I / O  границы     ← / →  кадр     Space  от курсора")
                      : QStringLiteral("Linux · x86-64 и ARM"));
    // New label text repaints only the labels; the dot belongs to this widget and needs its own
    // repaint.
    update();
}

void EditorFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::background());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(model.tools->isComplete() ? EditorTheme::accent()
                                               : EditorTheme::systemOrange());
    // Centres the dot vertically: a height of 30 puts its top at 12.5.
    painter.drawEllipse(QRectF(22, height() / 2.0 - 2.5, 5, 5));
}

} // namespace morvane
