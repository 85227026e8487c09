#pragma once

class QAbstractButton;

// The look of the primary action buttons: dark semibold 13-point text on the accent colour in
// a rounded rectangle, dimmed while pressed and faded while disabled.
namespace morvane::AccentButtonStyle {

// Gives `button` the accent look. Fill opacity: 1 normally, 0.7 while pressed, 0.25 × 0.6 while
// disabled (the disabled button is also drawn at 0.6 as a whole, so its text is at 0.6).
void apply(QAbstractButton& button);

} // namespace morvane::AccentButtonStyle
