#pragma once

#include <QString>

namespace morvane {

// The reason of a failed system call as the user reads it: a short Russian phrase, lower case and
// without a full stop ("на диске недостаточно места"), for the errno values that file operations
// meet; any other value gives the system's own text with its number.
QString systemErrorText(int errorNumber);

} // namespace morvane
