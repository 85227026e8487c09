#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "reframe/VerticalReframe.h"
#include "tools/TrackingFrameStamp.h"
#include "tracking/VideoBlurRegion.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace morvane {

// The media overlays of an export: their own sound as added-audio clips (for the export's mix,
// its side chains and the preview's side chains), the ffmpeg inputs that carry their pictures,
// and the media stage of the filter graph that draws them where the paused preview does.
// Stateless: every function depends on its arguments only, and the graph builders are pure.
//
// Texts: reals "%.9f" (NumberText::fixed9) except the clock's frame formula (%.17g); labels
// from Uuid::label, file names from Uuid::text. In expressions t is the output time in seconds,
// 0 at the export's start.
namespace VideoMediaExport {

using Labels = std::map<QUuid, QString>;
using FrameTimes = std::optional<std::vector<TrackingFrameStamp>>;

// The overlays drawn in start…end, in order: not hidden webcam images, enabled and overlapping
// the range, and (when stamps are given) a webcam piece or an overlay with an enabled cut-out
// only with a stamp in [max(start, its start) − 1e-9, min(its end, end) − 1e-9).
std::vector<VideoMediaOverlay> visibleOverlays(std::span<const VideoMediaOverlay> overlays,
                                               double start, double end,
                                               const FrameTimes& frameTimes);

// An overlay list cut into slices, with the labels of the slices' streams and the graph text
// that splits the sliced streams (empty when nothing was split).
struct Expansion {
    std::vector<VideoMediaOverlay> overlays;
    Labels labels;
    Labels foregroundLabels;
    QString prefix;
};

// Every block cut where a block of the range begins or ends, each slice (a new id) in the
// viewport it shares at its middle; the sliced stream L split into L "_slice" k. Hidden webcam
// images are dropped. Throws VideoMediaError invalidGeometry for a missing or unusable media
// label, a block without a slice or over 4096 overlays; MorvaneError foregroundMaskNotReady for a
// block whose enabled subject mask has no label.
Expansion expandedBlocks(std::span<const VideoMediaOverlay> overlays, const Labels& labels,
                         const Labels& foregroundLabels, double start, double end);

// Every overlay with reveals cut at their bounds, each slice (a new id) carrying only the
// reveals over it and, with stamps, kept only with a stamp inside; L split into L "_reveal" k.
// Throws VideoMediaError invalidGeometry for a missing label or over 4096 overlays.
Expansion expandedReveals(std::span<const VideoMediaOverlay> overlays, const Labels& labels,
                          const Labels& foregroundLabels, double start, double end,
                          const FrameTimes& frameTimes);

// The camera clock: a 2×2 black stream with one frame per stamp, each at the stamp's relative
// time in nanoseconds, labelled `prefix` "_source" and handed to each webcam piece j as
// `prefix` "_" j. Empty without a webcam piece or without stamps.
struct Clock {
    QString graph;
    Labels labels;
};
Clock cameraClock(std::span<const VideoMediaOverlay> overlays, const FrameTimes& frames,
                  const QString& prefix);

// The nanosecond time of frame N among times[lo…hi) as a balanced comparison tree.
QString frameTimeLookup(std::span<const double> times, std::size_t lo, std::size_t hi);

// The base picture moved above the block panels, window by window; "[in]null[out]" without a
// placement. No ";" at the end.
QString blockBaseGraph(const QString& inputLabel, const QString& outputLabel,
                       std::span<const VideoMediaOverlay> overlays, int width, int height,
                       double start, double end);

// The eased weight of a local zoom as an expression of t (ramps shrunk together when they do
// not fit the envelope).
QString zoomWeight(const VideoMediaZoom& zoom, double start);

// The entrance scale times the exit scale as an expression of t.
QString entranceScale(const VideoMediaOverlay& overlay, double start);

// The media stage: the overlays drawn on `inputLabel` in order into `outputLabel`, each from
// its stream of `mediaLabels`. Throws VideoMediaError invalidGeometry (labels, list, size,
// range; revealing pieces without the reveal stream or stamps; an overlay without a usable
// media label) and MorvaneError foregroundMaskNotReady (an occluded overlay without its mask).
QString filterGraph(const QString& inputLabel, const QString& outputLabel,
                    std::span<const VideoMediaOverlay> overlays, const Labels& mediaLabels,
                    int width, int height, double start, double end,
                    const Labels& foregroundMaskLabels = {}, const FrameTimes& frameTimes = {},
                    const std::optional<QString>& revealsLabel = {});

// What the media inputs add to an export's command.
struct Prepared {
    // Input arguments opening `inputCount` inputs, after the inputs before startInputIndex.
    QStringList arguments;
    // Chains joined by ";", none at either end.
    QString prefixGraph;
    // The stream of each drawn overlay's picture, already in output time.
    Labels mediaLabels;
    int inputCount = 0;
    std::optional<QString> revealMaskLabel;
    // The overlays to draw when the smart-layout projection changed the list.
    std::optional<std::vector<VideoMediaOverlay>> renderMedia;
    // Projected id → id of the overlay it was projected from.
    std::map<QUuid, QUuid> originalMediaIDs;

    // The foreground mask labels of the fragment's own overlays carried over to the overlays
    // drawn: a label shared by n ≥ 2 projected overlays split into "smart_" L "_" j, and a
    // label no drawn overlay uses consumed by "nullsink". The prefix is empty or ends with ";".
    struct Projection {
        QString prefix;
        Labels labels;
    };
    Projection foregroundProjection(const Labels& labels) const;
};

// A picture the inputs read: the overlay's picture written as an RGBA PNG.
struct PictureFile {
    VideoMediaOverlay overlay;
    QString path;
};

// A cut-out mask sequence the inputs read, written by the blur masks' export.
struct MaskFile {
    VideoBlurRegion region;
    double start = 0;
    double end = 0;
    int width = 1;
    int height = 1;
    QString folder;
    FrameTimes frames;
    QString list;
};

// The inputs of an export and the files they read, named but not written.
struct InputPlan {
    Prepared prepared;
    std::vector<PictureFile> pictures;
    std::vector<MaskFile> masks;
};

// Plans the inputs of the overlays visible in start…end: each video or recording seeked and
// trimmed into output time, each picture looped from its PNG in `directory`, each cut-out's
// mask sequence in a folder of `directory`; the first input is `startInputIndex`. Reads no
// picture and writes nothing. Throws VideoMediaError invalidGeometry (list, range, index;
// reveals without stamps or canvas size), missingFile (a source that does not exist) and
// backgroundRemovalNotReady (a cut-out whose masks do not cover the overlay or were measured on
// another file), and exportProjection's error.
InputPlan planInputs(std::span<const VideoMediaOverlay> overlays, double start, double end,
                     int startInputIndex, const QString& directory, const FrameTimes& frameTimes,
                     std::optional<int> canvasWidth, std::optional<int> canvasHeight,
                     const std::optional<VerticalReframe>& smartPlan);

// Writes a picture overlay's picture (its background removed when its cut-out is enabled) as an
// 8-bit sRGB RGBA PNG of its size. Throws the loader's error and VideoMediaError invalidImage.
void writePicture(const VideoMediaOverlay& overlay, const QString& path);

// Writes every file of the plan, checking `token` before each. Throws writePicture()'s and the
// mask export's errors and CancelledError.
void writeFiles(const InputPlan& plan, const CancellationToken& token);

// The clip that plays an overlay's sound: the overlay's id, its logical audio track, name, file,
// source duration and offset, start, end and gain, stream `streamIndex` of the file, enabled as
// the overlay is, no ducking. The one mapping of an overlay to a clip.
VideoAudioClip audioClip(const VideoMediaOverlay& overlay, std::int64_t streamIndex);

// The clips heard in the mix: the webcam recording's sound under the webcam pieces among
// `overlays` (made once for all of them with an empty keep list in the added-audio cache; none
// when the service returns none), then one clip per enabled, unmuted inserted video whose file
// has an audio stream, in overlay order. Pictures, disabled and muted videos and files without
// sound give nothing. Throws CancelledError, the errors of the probes
// (VideoAudioMixService::originalAudioStreamIndices, inspect) and of the webcam service; no
// partial list is returned.
QCoro::Task<std::vector<VideoAudioClip>> audioClips(std::vector<VideoMediaOverlay> overlays,
                                                    QString ffprobe, CancellationTokenPtr token);

// audioClips() with the webcam service given (the standard one is
// WebcamAudioService::materialize).
QCoro::Task<std::vector<VideoAudioClip>>
audioClipsWith(VideoAudioPrimaryMixService::WebcamAudio webcamAudio,
               std::vector<VideoMediaOverlay> overlays, QString ffprobe,
               CancellationTokenPtr token);

// The clips whose sound may drive side-chain ducking: one per enabled video overlay whose file
// has an audio stream, muted or not, webcam pieces included (each with its own file, its group
// as track), in overlay order. Throws as audioClips() does.
QCoro::Task<std::vector<VideoAudioClip>> sidechainClips(std::vector<VideoMediaOverlay> overlays,
                                                        QString ffprobe,
                                                        CancellationTokenPtr token);

} // namespace VideoMediaExport

} // namespace morvane
