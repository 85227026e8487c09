#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace morvane {

// The wheel over a scrolling page of controls (the sidebar) scrolls the page. Qt lets a combo
// box, a spin box or a slider change its value under the wheel whether or not it has the
// keyboard focus, and gives it the focus on the wheel itself first (their WheelFocus policy), so
// that turning the wheel to scroll changes whatever control passes under the pointer. Inside a
// guarded page such a control changes under the wheel only while it has the focus (the user
// clicked or tabbed into it); otherwise the wheel goes on to the widgets around it, up to the
// page's scroll area. The page's own scroll bars scroll as before.
//
// One filter on the application serves every guarded page: it takes the wheel focus from the
// controls under the pointer before the wheel is delivered, and passes a wheel that reaches an
// unfocused control on to its parent. GUI thread only.
class PageWheelGuard : public QObject {
    Q_OBJECT
public:
    // Guards `page` and everything inside it, also controls added later, for the page's life.
    static void install(QWidget& page);

    // Whether `widget` is a control whose value the wheel changes: a combo box, a spin box or a
    // slider (a scroll bar scrolls and is none).
    static bool changesUnderWheel(const QObject* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PageWheelGuard(QObject* parent);

    bool guards(const QWidget& widget) const;

    std::vector<QPointer<QWidget>> pages;
};

} // namespace morvane
