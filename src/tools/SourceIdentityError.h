#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// The file-system attributes of a source could not be read (missing file, no permission), so
// the file has no identity.
class SourceIdentityError : public DescribedError {
public:
    explicit SourceIdentityError(QString path);

    const QString& path() const { return filePath; }
    QString errorDescription() const override;

private:
    QString filePath;
};

} // namespace morvane
