/*
 * Paints nothing itself: the widget is fixed to one pixel across and Qt fills it with the Window
 * colour of its own palette.
 */
#include "controls/EditorDivider.h"

#include "controls/EditorTheme.h"

namespace morvane {

EditorDivider::EditorDivider(QWidget* parent, Qt::Orientation orientation) : QWidget(parent) {
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, EditorTheme::line());
    setPalette(colours);
}

} // namespace morvane
