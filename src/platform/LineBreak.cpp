/*
 * Matches one scalar at a time, so CR followed by LF counts as two breaks.
 */
#include "platform/LineBreak.h"

namespace morvane {

bool isLineBreak(char32_t scalar) {
    switch (scalar) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace morvane
