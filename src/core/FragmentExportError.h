#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// A fragment that this build cannot export yet without losing part of it: its effects or its
// sound need a stage or an engine that is not there. The export refuses it before anything
// runs or any file is made, instead of writing a file without that part.
class FragmentExportError : public DescribedError {
public:
    enum class Case {
        blur,
        media,
        zoom,
        text,
        dynamic,
        burnedInSubtitles,
        speed,
    };

    explicit FragmentExportError(Case errorCase) : which(errorCase) {}

    Case errorCase() const { return which; }
    QString errorDescription() const override;

private:
    Case which;
};

} // namespace morvane
