#pragma once

#include <QString>

namespace morvane {

// The reason of a failed system call as the user reads it: a short Russian phrase, lower case and
// without a full stop ("на диске недостаточно места"), for the errno values that file operations
// meet; any other value gives the system's own text with its number.
QString systemErrorText(int errorNumber);

// The errno value (ENOSPC, EDQUOT) that a program's or a library's English words name when the
// disk took no more ("No space left on device", "Disk quota exceeded"), else 0.
int refusedWriteNamed(const QString& words);

// The sentence of a file operation that failed for `reason` (a phrase as systemErrorText()
// gives): "Не удалось записать файл «path»: reason.", or "прочитать" for a read.
QString fileFailureText(const QString& path, const QString& reason, bool reading = false);

} // namespace morvane
