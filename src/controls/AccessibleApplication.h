#pragma once

#include <QAccessibleObject>
#include <QList>

namespace morvane {

// The application as assistive tools see it: every window of the program, and also every
// pop-up while it shows (menus, the colour and font pickers, the timecode and rename
// popovers). Qt's own application object leaves pop-up windows out of its children, so that a
// tool walking the tree from the application never finds an open menu or popover; this one
// lists them with the other windows, in the order they were made.
class AccessibleApplication : public QAccessibleApplication {
public:
    // Makes this the application's accessibility interface from now on. Call once the
    // application object exists and before any window shows; later calls do nothing.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    static QList<QAccessibleInterface*> windows();
};

} // namespace morvane
