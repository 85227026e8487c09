#pragma once

#include <QString>

#include <exception>

namespace morvane {

// The Russian sentence of a DescribedError, else the error's what() text.
QString describeError(const std::exception& error);

} // namespace morvane
