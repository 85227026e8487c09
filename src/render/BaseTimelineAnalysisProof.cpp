/*
 * Collects the file identities behind a timeline, so that two captures can be compared for
 * equality.
 */
#include "render/BaseTimelineAnalysisProof.h"

#include "tools/SourceIdentity.h"

#include <QSet>

namespace morvane {

QString BaseTimelineAnalysisProof::Failure::errorDescription() const {
    return QStringLiteral(
        "Исходные файлы монтажа изменились во время подготовки. Повторите анализ.");
}

BaseTimelineAnalysisProof BaseTimelineAnalysisProof::capture(const QString& inputPath,
                                                             const BaseTimeline& timeline) {
    // The set identifies each distinct source once, however many spans use it; spans without a
    // source add nothing.
    QSet<BaseTimelineSource> sources;
    for (const BaseTimelineSpan& span : timeline.spans)
        if (span.source)
            sources.insert(*span.source);
    BaseTimelineAnalysisProof proof;
    // The map is ordered by path, so the set's iteration order cannot affect equality.
    for (const BaseTimelineSource& source : sources)
        proof.imported[source.path] = TrackingReprojection::sourceIdentity(source.path);
    proof.input = TrackingReprojection::sourceIdentity(inputPath);
    return proof;
}

} // namespace morvane
