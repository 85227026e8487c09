#include "controls/InspectorNotice.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

namespace morvane::InspectorNotice {

namespace {

// Room kept below and above the notice, so that it does not sit on the page's edge.
constexpr int margin = 12;

} // namespace

void reveal(QWidget& widget) {
    // After the layout has placed what was just shown: a notice that appears also makes the page
    // taller.
    QTimer::singleShot(0, &widget, [target = QPointer<QWidget>(&widget)] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!target || !target->isVisible())
            return;
        for (QWidget* up = target->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up))
                scroll->ensureWidgetVisible(target, 0, margin);
    });
}

void show(QWidget& box, QLabel& text, const std::optional<QString>& notice) {
    const bool appears = notice && (box.isHidden() || text.text() != *notice);
    text.setText(notice.value_or(QString()));
    box.setVisible(notice.has_value());
    if (appears)
        reveal(box);
}

void show(QLabel& text, const std::optional<QString>& notice) {
    show(text, text, notice);
}

} // namespace morvane::InspectorNotice
