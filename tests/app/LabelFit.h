#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

namespace morvane::test {

// One line of text as a widget draws it: its characters, the box its font gives them (advance
// by ascent plus descent) and, when it is drawn clipped, the clip's bounds, both in the widget's
// own coordinates.
struct DrawnLine {
    QString text;
    QRectF box;
    std::optional<QRectF> clip;
};

// The lines `widget` draws itself (without its children), as its paint event draws them on
// screen: the widget is painted onto a device that keeps only the text, whatever draws it (the
// style, a label, the widget's own painting).
std::vector<DrawnLine> drawnLines(QWidget& widget);

// Every text under `root` (itself included) that is shown and does not fit where it is drawn:
//   - a drawn line that reaches past its widget's rectangle, past the rectangle it is clipped
//     to (a button's padded contents), or past an ancestor's (a scroll area's page may reach
//     past its view only along the way it scrolls);
//   - a line drawn with an ellipsis that is not in the widget's own text, or by a label whose
//     width a layout may cut (an ignored width) and whose owner cuts its text: it was elided.
//     Only a widget that shortens a name or a path on purpose may (an ElidedLabel, or a label
//     named in `elidingOnPurpose`), and then only with the whole text as its tooltip;
//   - an item of a combo box that would not fit the box's field once chosen.
// Text fields, spin boxes and item views hold the user's content and are left alone. Each
// fault names the widget's class, object name and text, and the sizes that disagree.
QStringList unfitTexts(QWidget& root, const QStringList& elidingOnPurpose = {});

} // namespace morvane::test
