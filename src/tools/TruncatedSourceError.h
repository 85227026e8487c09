#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A source whose sound and pictures end before the part a run needs: the file promises more
// than it holds (an interrupted download or copy). Found before the run by SourceDataEnd, so
// that nothing is padded with silence or cut short in its place.
class TruncatedSourceError : public DescribedError {
public:
    // `dataEnd`: where the data ends, in seconds from the file's start.
    TruncatedSourceError(QString path, double dataEnd);

    const QString& path() const { return filePath; }
    double dataEnd() const { return end; }
    QString errorDescription() const override;

private:
    QString filePath;
    double end;
};

} // namespace morvane
