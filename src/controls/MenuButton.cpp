/*
 * Gives a tool button an instant menu and an accessibility interface that can open it. The
 * constructor registers a factory, through which Qt obtains that interface when an assistive tool
 * asks for the button.
 */
#include "controls/MenuButton.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QTimer>

namespace morvane {

namespace {

class MenuButtonAccessible : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(MenuButton* button)
        : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        // The fallback applies to the name only, and only when the base class finds none.
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text().isEmpty() ? button()->toolTip() : button()->text();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << showMenuAction() << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!widget()->isEnabled() || !button()->menu())
            return;
        // `showMenu` returns only after the menu closes, hence the deferral. With the button as
        // context the call is dropped if the button is deleted first; its state is checked again
        // because it may have changed meanwhile.
        QTimer::singleShot(0, button(), [button = button()] {
            if (button->isEnabled() && button->isVisible())
                button->showMenu();
        });
    }

private:
    MenuButton* button() const { return static_cast<MenuButton*>(widget()); }
};

QAccessibleInterface* menuButtonAccessible(const QString& key, QObject* object) {
    // Must equal the class name with its namespace, as the meta-object reports it; null leaves
    // other classes to other factories.
    if (key == QLatin1String("morvane::MenuButton"))
        return new MenuButtonAccessible(static_cast<MenuButton*>(object));
    return nullptr;
}

} // namespace

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) {
    // The static's initialiser runs once, so later buttons do not register the factory again.
    static const bool accessible = [] {
        QAccessible::installFactory(menuButtonAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setPopupMode(QToolButton::InstantPopup);
}

} // namespace morvane
