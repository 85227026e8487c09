#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A file operation that the system refused: the file it concerned and why. Operations on
// POSIX calls keep the errno value, so that callers can tell, for instance, an existing
// destination (EEXIST) from a missing folder, and the user reads the reason in Russian.
class FileSystemError : public DescribedError {
public:
    // A failed write (the default) or read of `path`.
    enum class Operation { write, read };

    FileSystemError(QString path, int errorNumber, Operation operation = Operation::write);
    FileSystemError(QString path, QString reason);

    const QString& path() const { return filePath; }
    // 0 when the failure came without an errno value.
    int errorNumber() const { return number; }
    QString errorDescription() const override;
    int refusedWrite() const override;

private:
    QString filePath;
    QString reason;
    int number = 0;
    Operation operation = Operation::write;
};

} // namespace morvane
