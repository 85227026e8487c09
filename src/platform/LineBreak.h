#pragma once

namespace morvane {

// Whether a Unicode scalar ends a line: LF, VT, FF, CR, NEL, and the line and paragraph
// separators. Names refuse them, and a name typed with them has them turned into spaces.
bool isLineBreak(char32_t scalar);

} // namespace morvane
