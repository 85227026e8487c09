/*
 * Keeps the state an import was opened with as one value, and turns the chosen file into the
 * source record the main track stores.
 */
#include "timeline/editing/BaseMediaImportSession.h"

#include <QFileInfo>

#include <utility>

namespace morvane {

BaseMediaImportSession::BaseMediaImportSession(QString url, VideoMediaComposition::SourceInfo info,
                                               BaseTimeline timeline, QString documentSource,
                                               double insertionTime,
                                               std::optional<BaseTimelineRange> replacement)
    : sessionID(QUuid::createUuid()), file(std::move(url)), facts(info), track(std::move(timeline)),
      documentPath(std::move(documentSource)), time(insertionTime), range(replacement) {}

BaseTimelineSource BaseMediaImportSession::source() const {
    BaseTimelineSource record;
    // A relative path is resolved against the working directory at this call, not when the session
    // was built.
    record.path = QFileInfo(file).absoluteFilePath();
    if (isImage()) {
        record.duration = BaseTimelineSource::maximumDuration;
        record.isImage = true;
    } else {
        record.duration = facts.duration;
    }
    return record;
}

} // namespace morvane
