#pragma once

#include <exception>

namespace morvane {

// Thrown by CancellationToken::checkCancellation(). A cancelled job ends quietly: callers catch
// it, show a status text at most, and never turn it into an alert.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

} // namespace morvane
