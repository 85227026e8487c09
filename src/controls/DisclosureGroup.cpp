#include "controls/DisclosureGroup.h"

#include "controls/ExportViewStyle.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

DisclosureGroup::DisclosureGroup(const QString& title, bool expanded, QWidget* parent)
    : QWidget(parent), expandedState(!expanded), arrow(new QToolButton(this)),
      area(new QWidget(this)), column(new QVBoxLayout(area)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    arrow->setText(title);
    arrow->setAccessibleName(title);
    arrow->setFont(ExportViewStyle::font(11));
    arrow->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    arrow->setAutoRaise(true);
    arrow->setCheckable(true);
    layout->addWidget(arrow, 0, Qt::AlignLeft);
    column->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    connect(arrow, &QToolButton::toggled, this, &DisclosureGroup::setExpanded);
    setExpanded(expanded);
}

void DisclosureGroup::setExpanded(bool expanded) {
    if (expanded == expandedState)
        return;
    expandedState = expanded;
    if (arrow->isChecked() != expanded)
        arrow->setChecked(expanded);
    arrow->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    arrow->setAccessibleDescription(expanded ? QStringLiteral("Развернуто")
                                             : QStringLiteral("Свернуто"));
    area->setVisible(expanded);
    emit expandedChanged(expanded);
}

} // namespace morvane
