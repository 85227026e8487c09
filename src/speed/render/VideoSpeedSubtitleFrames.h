#pragma once

#include "platform/CancellationToken.h"
#include "platform/LruCostCache.h"
#include "subtitles/SubtitleTrack.h"
#include "text/VideoTextOverlay.h"

#include <QImage>
#include <QPoint>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// The burned-in subtitles of a retimed export, looked up by source time so that they stay with
// the speech at every speed: each burned track's lines drawn once into a layer of pictures
// before the export, then laid over every frame at that frame's source time. Immutable after
// prepare() but for its cache of decoded pictures; image() may run on several threads.
class VideoSpeedSubtitleFrames {
public:
    // One picture of a layer, shown over [start, end) on the fragment's source axis.
    struct Entry {
        double start = 0;
        double end = 0;
        QString path;
    };
    // A line with styled word blocks, drawn anew at every frame's source time within
    // [start, end): its blocks laid out once for the frame size.
    struct TypographyLine {
        SubtitleCue cue;
        std::vector<VideoTextOverlay> overlays;
        double start = 0;
        double end = 0;
    };
    // One track's pictures, sorted by start, and where they lie on the frame; then its lines
    // with styled word blocks.
    struct Layer {
        std::vector<Entry> entries;
        QPoint origin;
        std::vector<TypographyLine> lines;
    };

    static constexpr qsizetype cacheCount = 4;
    static constexpr qsizetype cacheCost = 67'108'864;

    // None when the track is absent or not burned in, or no burned track has a line in
    // [start, end). Each burned track j (of `timelineTracks` when present, else the track
    // itself) whose window [max(start, track.start), min(end, track.end)) holds a line gets its
    // layer written into "subtitles-<j>" of `directory`; every picture is decoded once here.
    // Lines with styled word blocks stay out of the layer: their blocks are laid out here, after
    // their subject mask is checked, and drawn at every frame. Throws the layer writer's errors,
    // MorvaneError foregroundMaskNotReady for blocks behind a subject whose mask does not cover
    // them, FileSystemError, SubtitleError "Не удалось подготовить изображение субтитров." for a
    // picture that cannot be read, and CancelledError.
    static QCoro::Task<std::shared_ptr<const VideoSpeedSubtitleFrames>>
    prepare(std::optional<SubtitleTrack> track, double start, double end, int width, int height,
            QString directory, CancellationTokenPtr token);

    // The entries of a layer list ("file '<name>'" lines, each followed by "duration <s>"),
    // tiling the source axis from `start`, names resolved in `folder`. Lines that do not parse
    // and durations before any file change nothing.
    static std::vector<Entry> entries(const QString& listText, double start, const QString& folder);

    // The entry of a layer showing at `time` (an entry's end is exclusive); none before the
    // first or after the last.
    static const Entry* entryAt(const std::vector<Entry>& entries, double time);

    // `frame` with the subtitles of `time` drawn over it, in place when the caller hands over
    // its only copy.
    QImage image(QImage frame, double time) const;
    // Whether a line shows at `time`: a picture with something in it (not one of the transparent
    // pictures between lines) or a line of styled word blocks.
    bool drawsAt(double time) const;

    const std::vector<Layer>& layers() const { return layerList; }

    explicit VideoSpeedSubtitleFrames(std::vector<Layer> layers);

private:
    QImage picture(const QString& path) const;

    std::vector<Layer> layerList;
    // The pictures with nothing in them, found when prepare() reads them.
    std::set<QString> transparent;
    mutable LruCostCache<QString, QImage> cache{cacheCount, cacheCost};
};

} // namespace morvane
