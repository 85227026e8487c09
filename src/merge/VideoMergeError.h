#pragma once

#include "platform/DescribedError.h"

#include <QString>
#include <QStringList>

namespace morvane {

// The join's own refusals, each with one fixed Russian message.
class VideoMergeError : public DescribedError {
public:
    enum class Case {
        // Stream copy was asked for, but the files differ; the message lists why.
        incompatible,
        // A file changed or vanished since it was inspected.
        changedSource,
        // Fewer than two local videos, or one without a duration or frame size.
        invalidSources,
        // The chosen output file exists and is never replaced.
        outputExists,
    };

    // A case without values; incompatible and changedSource are made by their own functions.
    explicit VideoMergeError(Case errorCase);

    // `reasons`: the texts of VideoMergePlan::incompatibilities, one per line in the message.
    static VideoMergeError incompatible(const QStringList& reasons);
    // `fileName`: the file's name without its folder.
    static VideoMergeError changedSource(QString fileName);

    Case errorCase() const { return which; }
    // incompatible: the reasons joined by line feeds; changedSource: the file's name.
    const QString& payload() const { return text; }

    QString errorDescription() const override;

private:
    Case which;
    QString text;
};

} // namespace morvane
