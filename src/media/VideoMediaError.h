#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// Failures of inserted media (pictures and videos placed into the main track or over it). The
// payload of the cases that name a file is the file's last path component.
class VideoMediaError : public DescribedError {
public:
    enum class Case {
        invalidImage,
        missingFile,
        notPlayable,
        invalidGeometry,
        frameUnavailable,
        backgroundRemovalNotReady,
        picturesTooLarge,
    };

    // A case without a file; invalidImage, missingFile, notPlayable and picturesTooLarge take
    // `name` (the last takes the overlay's name: the first picture that did not fit).
    explicit VideoMediaError(Case errorCase, QString name = {});

    Case errorCase() const { return which; }
    const QString& name() const { return fileName; }

    QString errorDescription() const override;

    bool operator==(const VideoMediaError& other) const {
        return which == other.which && fileName == other.fileName;
    }

private:
    Case which;
    QString fileName;
};

} // namespace morvane
