/*
 * Folds a content widget under a checkable tool button. Clicks and outside calls both end in
 * setExpanded(), which brings the button, its arrow, its spoken description and the content into
 * line and then emits the change. The title is wrapped anew from the original string at each
 * resize or font change, so earlier line breaks never build up.
 */
#include "controls/DisclosureGroup.h"

#include "controls/ExportViewStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

// The state starts as the opposite of `expanded`, so that the setExpanded() call at the end passes
// its equality check and sets the arrow and the content for the first time.
DisclosureGroup::DisclosureGroup(const QString& title, bool expanded, QWidget* parent)
    : QWidget(parent), title(title), expandedState(!expanded), arrow(new QToolButton(this)),
      area(new QWidget(this)), column(new QVBoxLayout(area)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    arrow->setText(title);
    arrow->setAccessibleName(title);
    arrow->setFont(ExportViewStyle::font(11));
    // The toggle takes the group's width and wraps its title to it, rather than widen the group
    // by the title's one line.
    arrow->setMinimumWidth(1);
    arrow->installEventFilter(this);
    arrow->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    arrow->setAutoRaise(true);
    arrow->setCheckable(true);
    arrow->setObjectName(QStringLiteral("disclosure"));
    layout->addWidget(arrow, 0, Qt::AlignLeft);
    column->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    connect(arrow, &QToolButton::toggled, this, &DisclosureGroup::setExpanded);
    setExpanded(expanded);
}

void DisclosureGroup::setExpanded(bool expanded) {
    if (expanded == expandedState)
        return;
    // Stored before the button is touched: setChecked() emits toggled, which calls back into this
    // method and must stop at the check above.
    expandedState = expanded;
    if (arrow->isChecked() != expanded)
        arrow->setChecked(expanded);
    arrow->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    arrow->setAccessibleDescription(expanded ? QStringLiteral("Развернуто")
                                             : QStringLiteral("Свернуто"));
    area->setVisible(expanded);
    emit expandedChanged(expanded);
}

void DisclosureGroup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    wrapTitle();
}

bool DisclosureGroup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == arrow && event->type() == QEvent::FontChange)
        wrapTitle();
    return QWidget::eventFilter(watched, event);
}

void DisclosureGroup::wrapTitle() {
    // Text already wrapped is measured by its widest line, so the difference stays the button's
    // own share. With a hint of 120 and text of 90 the overhead is 30, and a group 100 wide leaves
    // room for 70.
    const QFontMetrics metrics(arrow->font());
    // What the toggle adds to its text: the arrow, the spacing and the frame.
    const int overhead =
        arrow->sizeHint().width() - metrics.size(Qt::TextShowMnemonic, arrow->text()).width();
    const int room = std::max(1, width() - overhead);
    QStringList lines;
    QString line;
    for (const QString& word : title.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        // The first word of a line is taken even when it is wider than the room, so a long word
        // overflows rather than leave an empty line.
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= room) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    lines << line;
    const QString wrapped = lines.join(u'\n');
    if (arrow->text() != wrapped)
        arrow->setText(wrapped);
}

} // namespace morvane
