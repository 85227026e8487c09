#pragma once

#include <QString>

class QWidget;

namespace morvane::test {

// Shows `widget`, saves what it draws as <build>/gallery/<name>.png for a reviewer to look at,
// and fails the test when the picture is blank (eight colours or fewer).
void saveToGallery(QWidget& widget, const QString& name);

} // namespace morvane::test
