#pragma once

#include "core/SubjectBox.h"
#include "foreground/VideoForegroundTarget.h"
#include "media/VideoMediaOverlay.h"
#include "subtitles/SubtitleCue.h"
#include "text/VideoTextOverlay.h"
#include "tracking/TrackingCanvasState.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>

namespace morvane {

// A pending subject selection on one frame: what the subject selection editor shows and what
// tracking needs once the subject is chosen. Built by the cut-out flow, by the background removal
// of inserted media and by the blur feature; never stored in a project and never compared as a
// whole. Every field is fixed at construction except the subtitle cue and its block.
class VideoForegroundSetup {
public:
    VideoForegroundSetup(VideoForegroundTarget target, QImage image, QString source,
                         QString trackingURL, TrackingCanvasState canvas,
                         std::optional<QUuid> segment, std::optional<VideoTextOverlay> text,
                         std::optional<VideoMediaOverlay> media, double start, double end,
                         SubjectBox initialBox, std::optional<SubtitleCue> subtitle = std::nullopt,
                         std::optional<QUuid> subtitleBlock = std::nullopt);

    // New for every set-up, so that the editor's sheet shows each as a new item.
    const QUuid& id() const { return setupID; }
    const VideoForegroundTarget& target() const { return setupTarget; }
    // The frame the subject is chosen on: a frame of `canvas` for the main video, a frame of the
    // inserted file for background removal.
    const QImage& image() const { return frame; }
    // The file the selection is made on.
    const QString& source() const { return sourcePath; }
    // The file tracking and mask analysis read frames from.
    const QString& trackingURL() const { return trackingPath; }
    // The canvas `image`, `initialBox` and the resulting mask are expressed in.
    const TrackingCanvasState& canvas() const { return trackingCanvas; }
    // The fragment selected when the set-up was made.
    const std::optional<QUuid>& segment() const { return segmentID; }
    const std::optional<VideoTextOverlay>& text() const { return textCopy; }
    const std::optional<VideoMediaOverlay>& media() const { return mediaCopy; }
    // The range the mask must cover, on the fragment's display axis.
    double start() const { return rangeStart; }
    double end() const { return rangeEnd; }
    // Normalised to `image`, origin top left.
    const SubjectBox& initialBox() const { return box; }

    // A copy of the cue for a subtitle target, and the block that asked for the cut-out.
    std::optional<SubtitleCue> subtitle;
    std::optional<QUuid> subtitleBlock;

private:
    QUuid setupID = QUuid::createUuid();
    VideoForegroundTarget setupTarget;
    QImage frame;
    QString sourcePath;
    QString trackingPath;
    TrackingCanvasState trackingCanvas;
    std::optional<QUuid> segmentID;
    std::optional<VideoTextOverlay> textCopy;
    std::optional<VideoMediaOverlay> mediaCopy;
    double rangeStart;
    double rangeEnd;
    SubjectBox box;
};

} // namespace morvane
