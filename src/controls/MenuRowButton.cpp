/*
 * Builds a menu row by laying two labels over a button that has no text of its own.
 */
#include "controls/MenuRowButton.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/MenuButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

namespace morvane {

QToolButton* menuRowButton(const QString& title, QWidget* parent) {
    auto* button = new MenuButton(parent);
    // Set explicitly because the button's text stays empty, so the name fallback of `MenuButton`
    // would find only a tooltip.
    button->setAccessibleName(title);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumHeight(24);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; }"
                                         "QToolButton::menu-indicator { image: none; }"));
    auto* face = new QHBoxLayout(button);
    face->setContentsMargins(0, 0, 0, 0);
    face->setSpacing(4);
    auto* titleLabel = new QLabel(title, button);
    // Lets the pointer act on the button beneath instead of the label.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(titleLabel);
    face->addStretch(1);
    auto* value = new QLabel(button);
    value->setObjectName(QStringLiteral("value"));
    value->setAttribute(Qt::WA_TransparentForMouseEvents);
    value->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    face->addWidget(value);
    // `setMenu` does not take ownership; the parent makes the menu go away with the button.
    button->setMenu(new QMenu(button));
    return button;
}

} // namespace morvane
