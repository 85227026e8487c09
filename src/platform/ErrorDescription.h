#pragma once

#include <QString>

#include <exception>

namespace morvane {

// The Russian sentence of a DescribedError, else the error's what() text: the one way every
// job's failure reaches the user. A job that writes a file for the user passes its path as
// `output`, and a write the disk had no room for names that file ("Не удалось записать файл
// «…»: на диске недостаточно места."), never the staged or work file the run was writing. What
// the sentence leaves out of a failed program's words goes to the log.
QString describeError(const std::exception& error, const QString& output = {});

} // namespace morvane
