#pragma once

#include "media/VideoMediaComposition.h"
#include "timeline/BaseTimeline.h"
#include "timeline/BaseTimelineRange.h"
#include "timeline/BaseTimelineSource.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// One open insert-into-main-track sheet: the chosen file with its probed facts and the document
// as it was when the file was chosen. Every session gets a fresh id; the sheet is shown per id.
class BaseMediaImportSession {
public:
    // `replacement` none inserts at `insertionTime`; otherwise its display range is replaced
    // (and `insertionTime` is its start).
    BaseMediaImportSession(QString url, VideoMediaComposition::SourceInfo info,
                           BaseTimeline timeline, QString documentSource, double insertionTime,
                           std::optional<BaseTimelineRange> replacement);

    const QUuid& id() const { return sessionID; }
    // The chosen file's path.
    const QString& url() const { return file; }
    const VideoMediaComposition::SourceInfo& info() const { return facts; }
    // The main track and the source video when the file was chosen.
    const BaseTimeline& timeline() const { return track; }
    const QString& documentSource() const { return documentPath; }
    double insertionTime() const { return time; }
    const std::optional<BaseTimelineRange>& replacement() const { return range; }
    bool isReplacement() const { return range.has_value(); }
    bool isImage() const { return facts.kind == VideoMediaKind::image; }

    // The record the main track plays the file from: its absolute path; the probed duration of
    // a video, the longest allowed one for a picture (any length of it can be used); isImage
    // true for a picture and absent for a video.
    BaseTimelineSource source() const;

    bool operator==(const BaseMediaImportSession&) const = default;

private:
    QUuid sessionID;
    QString file;
    VideoMediaComposition::SourceInfo facts;
    BaseTimeline track;
    QString documentPath;
    double time = 0;
    std::optional<BaseTimelineRange> range;
};

} // namespace morvane
