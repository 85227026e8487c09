#pragma once

#include <QRectF>
#include <QSizeF>

namespace morvane {

// The largest rectangle of `aspect` (width ÷ height) centred in a box of `size`.
QRectF fittedImageRect(QSizeF size, double aspect);

} // namespace morvane
