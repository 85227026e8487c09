#pragma once

#include <QToolButton>

namespace morvane {

// A tool button whose menu opens at once, on a click, Space or Return, and on an assistive
// tool's "show menu" or "press" (Qt's own interface of such a button offers "show menu" and
// does nothing when asked). The menu opens on the next turn of the event loop when an assistive
// tool asks, so that the tool's call returns while the menu shows. Its accessible name is its
// accessible name, else its text, else its tooltip.
class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* parent = nullptr);
};

} // namespace morvane
