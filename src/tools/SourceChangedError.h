#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// The source video is no longer the file the editor opened: it was replaced, rewritten or
// removed since. Nothing may be made from it until the user opens it again.
class SourceChangedError : public DescribedError {
public:
    SourceChangedError(QString path, bool removed);

    static QString title();
    QString errorDescription() const override;

private:
    QString path;
    bool removed;
};

} // namespace morvane
