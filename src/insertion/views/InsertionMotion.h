#pragma once

#include <QString>

namespace morvane {

class EditorViewModel;

// The timing of the insertion menu's morph, shared by the surface and the "+" buttons, and the
// user's setting that turns the motion off.
namespace InsertionMotion {

// The setting's key; off unless set.
inline const QString reduceMotionKey = QStringLiteral("reduceMotion");
// The closing morph runs 220 ms; the menu and the covered "+" are let go 230 ms after it began.
constexpr int closingAnimationMilliseconds = 220;
constexpr int closingMilliseconds = 230;
// The opening morph runs 340 ms; the action bubbles take input 180 ms after it began.
constexpr int openingAnimationMilliseconds = 340;
constexpr int readyMilliseconds = 180;

bool isReduced(const EditorViewModel& model);

} // namespace InsertionMotion
} // namespace morvane
