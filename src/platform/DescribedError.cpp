/*
 * Keeps the UTF-8 text in a member, so the pointer what() returns outlives the call.
 */
#include "platform/DescribedError.h"

namespace morvane {

const char* DescribedError::what() const noexcept {
    try {
        whatText = errorDescription().toStdString();
    } catch (...) {
        return "error";
    }
    return whatText.c_str();
}

} // namespace morvane
