#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A preview of the edited timeline's sound that could not be built whole.
class VideoAudioPreviewError : public DescribedError {
public:
    enum class Case {
        // A media or prepared file is gone; the name is the file's.
        missingFile,
        // A clip has no prepared sound that fits it; the name is the clip's.
        notPrepared,
        // The prepared sound ends before the clip's range does; the name is the clip's.
        incompleteAudio,
        // The prepared composition is not as long as the timeline.
        incompleteTimeline,
    };

    explicit VideoAudioPreviewError(Case errorCase, QString name = {})
        : which(errorCase), subject(std::move(name)) {}

    Case errorCase() const { return which; }
    const QString& name() const { return subject; }
    QString errorDescription() const override;

private:
    Case which;
    QString subject;
};

} // namespace morvane
