#pragma once

#include <QFont>
#include <QString>

#include <optional>

// Fonts and label widths of the timeline's lanes and parts, in device-independent points.
namespace morvane::TimelineLabelGeometry {

// The font of text drawn on the lanes and the ruler, `size` device-independent pixels high,
// so that labels fit the lanes' fixed geometry; optionally monospaced (timecode digits).
QFont font(double size, QFont::Weight weight = QFont::Medium, bool monospaced = false);
// The font of the toolbar and the footer, `size` points like the rest of the interface.
QFont interfaceFont(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// The width of a label: the name plus 10, with a detail its monospaced width plus 5 more;
// rounded up, cut to `available` and never below 1.
double width(const QString& name, const std::optional<QString>& detail, double available,
             QFont::Weight weight = QFont::Medium);

} // namespace morvane::TimelineLabelGeometry
