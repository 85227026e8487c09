#pragma once

#include <QWidget>

namespace morvane {

// A one-point line in the theme's line colour between two parts of a panel: across its
// parent's layout (horizontal) or from top to bottom (vertical).
class EditorDivider : public QWidget {
public:
    explicit EditorDivider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
};

} // namespace morvane
