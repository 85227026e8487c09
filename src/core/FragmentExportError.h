#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A fragment that this build cannot export without losing part of it: its effects or its sound
// need a stage or an engine that is not there, or a record is not ready for its stage (a blur
// region whose masks do not cover its time). The export refuses it before anything runs or any
// file is made, instead of writing a file without that part.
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

    // `record` names the one record the stage there cannot draw (a blur region whose masks do
    // not cover it), when the refusal is about one; empty when the whole kind is refused.
    explicit FragmentExportError(Case errorCase, QString record = {})
        : which(errorCase), refused(std::move(record)) {}

    Case errorCase() const { return which; }
    const QString& record() const { return refused; }
    QString errorDescription() const override;

private:
    Case which;
    QString refused;
};

} // namespace morvane
