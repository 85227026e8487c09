#pragma once

#include <QString>

namespace morvane::UpdateVersion {

// Orders two dotted versions ("1.10.0" after "1.9.3"): pieces are compared one by one, as
// numbers when both are plain decimal numbers, else as text; a missing piece counts as "0".
// Negative, zero or positive like a three-way comparison.
int compare(const QString& left, const QString& right);

} // namespace morvane::UpdateVersion
