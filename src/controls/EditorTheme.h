#pragma once

#include <QColor>

// The six named colours of the dark editor interface. Built once on first use, never changed.
namespace morvane::EditorTheme {

// Window and empty-state backgrounds; the label colour on accent buttons.
const QColor& background();
// Panels and cards.
const QColor& surface();
// Raised elements on a surface (strips, rows, cards inside panels).
const QColor& raised();
// Selection, active and primary elements.
const QColor& accent();
// Hand-made ranges and keys.
const QColor& manualAccent();
// One-point outlines: white at 0.08.
const QColor& line();

// The desktop's label colours on the dark interface, for text and symbols that the views
// draw in the primary or the secondary colour: white at 0.85 and at 0.55.
const QColor& primary();
const QColor& secondary();
// The desktop's orange, of warnings, refusals and the OUT mark: (255, 159, 10).
const QColor& systemOrange();
// The desktop's purple, of side-chain ranges and the camera's reveal: (191, 90, 242).
const QColor& systemPurple();

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& color, double opacity);

} // namespace morvane::EditorTheme
