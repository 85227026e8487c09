#pragma once

#include "platform/DescribedError.h"
#include "timeline/BaseTimeline.h"

#include <QString>

#include <map>

namespace morvane {

// The identities of every input file of an edited timeline at one moment. An analysis copy of
// the timeline is accepted only when the proof taken before its preparation equals the one
// taken after it, so that a file replaced meanwhile never feeds an analysis.
struct BaseTimelineAnalysisProof {
    // The mismatch of two proofs, reported to the user.
    class Failure : public DescribedError {
    public:
        enum class Case { changed };

        explicit Failure(Case errorCase = Case::changed) : which(errorCase) {}
        Case errorCase() const { return which; }
        QString errorDescription() const override;

    private:
        Case which;
    };

    // The identity of the file the source material is read from.
    QString input;
    // Each distinct inserted medium's path mapped to its file identity.
    std::map<QString, QString> imported;

    bool operator==(const BaseTimelineAnalysisProof&) const = default;

    // Times, span order and names play no part. Throws SourceIdentityError for the first file
    // that cannot be identified; no partial proof is given.
    static BaseTimelineAnalysisProof capture(const QString& inputPath,
                                             const BaseTimeline& timeline);
};

} // namespace morvane
