#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/CowOptional.h"
#include "tools/TrackingFrameStamp.h"
#include "tracking/VideoBlurRegion.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace morvane {

struct VerticalReframe;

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
// Overlays whose label is in `ownStreams` are kept whole, with their label.
Expansion expandedReveals(std::span<const VideoMediaOverlay> overlays, const Labels& labels,
                          const Labels& foregroundLabels, double start, double end,
                          const FrameTimes& frameTimes, const std::set<QString>& ownStreams = {});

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

// Streams of their own for revealed webcam pieces, by the label of the piece's camera stream:
// the recording opened for the piece alone and the piece's own mask list (RGB, from its first
// frame interval, its window at every frame, inset or revealed). Such a piece is not cut at its
// reveals: one camera graph on a clock of its own draws it over its whole time, its per-frame
// values constant outside the reveals, so ffmpeg holds the frames of one chain however many
// reveals the piece has.
struct SliceSource {
    std::optional<QString> mask;
    bool operator==(const SliceSource&) const = default;
};
using SliceSources = std::map<QString, SliceSource>;

// The media stage: the overlays drawn on `inputLabel` in order into `outputLabel`, each from
// its stream of `mediaLabels`. Throws VideoMediaError invalidGeometry (labels, list, size,
// range; revealing pieces without the reveal stream or stamps; an overlay without a usable
// media label) and MorvaneError foregroundMaskNotReady (an occluded overlay without its mask).
// Without a `matrix` the input and output streams are planar RGB. With one (as
// UntaggedVideoColour::matrix() gives it) the input is the picture in YCbCr as read: when
// drawnParts() bounds the layers, each layer's part alone is cut at even corners, turned to RGB,
// drawn on with the layer at its place on the frame, turned back in that matrix and laid over
// the picture in 4:2:0, which is the output; otherwise the whole frame is drawn in RGB and the
// output is YCbCr 4:4:4 in that matrix. There an unstyled, still video of even size at an even
// place is laid straight over the picture in 4:2:0, its pixels turned into that matrix through
// RGB, or taken as they are when its file is one of `sourcesInMatrix` (YCbCr in the limited
// range, read with that matrix).
QString filterGraph(const QString& inputLabel, const QString& outputLabel,
                    std::span<const VideoMediaOverlay> overlays, const Labels& mediaLabels,
                    int width, int height, double start, double end,
                    const Labels& foregroundMaskLabels = {}, const FrameTimes& frameTimes = {},
                    const std::optional<QString>& revealsLabel = {},
                    const SliceSources& sliceSources = {}, const QString& matrix = {},
                    const std::set<QString>& sourcesInMatrix = {});

// The part of the width × height frame each visible overlay of filterGraph() can change over
// [start, end], in list order: its box at the largest scale its entrance and exit reach, with
// its shadow and transform margins, corners on even pixels, clipped to the frame. None when no
// overlay is visible, when a layer cannot be bounded apart from the frame (blocks, reveals,
// a canvas viewport, an occluded overlay) and when the parts together are not much smaller
// than the frame.
std::optional<std::vector<QRect>> drawnParts(std::span<const VideoMediaOverlay> overlays, int width,
                                             int height, double start, double end,
                                             const FrameTimes& frameTimes = {});

// One frame of a revealed webcam piece, in canvas pixels with the origin at the top left: its
// visible window, where the whole (cropped) camera picture lands (the window shows the part of
// it inside `frame`), and the window's corners after the overlay transform (top-left,
// top-right, bottom-right, bottom-left).
struct CameraPose {
    QRectF frame;
    QRectF source;
    std::array<QPointF, 4> corners;
    bool operator==(const CameraPose&) const = default;
};

// The pose of a webcam piece at `time` on a width × height canvas: the window of
// VideoMediaGeometry::frame, the picture fitted or filled to it by its cropped aspect, magnified
// by the source zoom and moved by the local zoom as the preview moves it.
CameraPose cameraPose(const VideoMediaOverlay& piece, int width, int height, double time);

// One expression that yields values[k] for the k-th frame: a balanced comparison tree of
// `variable` against the midpoints of neighbouring `times` (or against the index without
// times), runs of values within 1e-9 of each other collapsed into one number; "0" for none.
QString sampleExpression(std::span<const double> values, const QString& variable,
                         std::optional<std::span<const double>> times = std::nullopt);

// One per-frame perspective filter over quadruples of points (one per frame, indexed by the
// filter's frame counter less one), `sense` "source" or "destination".
QString perspective(std::span<const std::array<QPointF, 4>> corners, const QString& sense);

// The crop of a source box in front of a scale filter, ending with ","; empty without a box.
QString sourceCropText(const std::optional<SubjectBox>& crop);

// The graph of a revealed webcam piece drawn over `base` into `output`: a transparent canvas on
// the piece's camera clock (`carrier`), the camera picture (`input`) stretched to the canvas
// and resampled onto the clock, moved and sized per frame (scale and overlay, or two
// perspective warps for a transformed or oversized window), cut by the red plane of its reveal
// mask stream `mask` and laid on the shadow of its green plane, drawn during its time in the
// range. `stamps` are the export's frames (not empty). Labels made inside start with `prefix`.
// No ";" at the end.
QString animatedCameraGraph(const VideoMediaOverlay& piece, const QString& input,
                            const QString& carrier, const QString& base, const QString& output,
                            const QString& prefix, const QString& mask, int width, int height,
                            double start, double end, std::span<const TrackingFrameStamp> stamps);

// A layer packed into the reveal mask's channels: an opaque RGB888 picture of the layer's size
// whose red is the layer's alpha × red × opacity, green its alpha × green × opacity, blue 0.
QImage plane(const QImage& layer, double red, double green, double opacity);

// A part of the output time (seconds from the export's start) read from a reveal mask list of its
// own: the shared sequence's part, or with `piece` that piece's own mask at every interval it is
// active in (its inset window outside its reveals).
struct RevealWindow {
    double from = 0;
    double to = 0;
    QString list;
    std::optional<QUuid> piece;
    bool operator==(const RevealWindow&) const = default;
};

// Writes the reveal mask sequence of an export into `directory`: "camera-reveal-blank.png",
// one "camera-reveal-" n ".png" per distinct mask (red: the revealed piece's window as the
// preview draws it, green: its shadow, both × its exit opacity) and the list
// "camera-reveal.ffconcat" that plays them over the output time, one interval per frame with
// the boundaries half-way between frames. Returns the list's path. Throws VideoMediaError
// invalidGeometry (a canvas side outside 1…32,768 or more than 8,192² pixels, before any file)
// and frameUnavailable (a layer or picture that cannot be made), CancelledError and the list's
// FileSystemError; pictures already written stay for the caller's work folder.
// Each of `windows` gets a list of its own at `list` over its output times from…to, which plays
// from 0 (its first picture cut to begin at `from`): the part of the sequence, or the masks of
// its piece alone.
QString revealMaskOverlay(std::span<const VideoMediaOverlay> overlays, double start, double end,
                          int width, int height, const FrameTimes& frames, const QString& directory,
                          const CancellationToken& token,
                          std::span<const RevealWindow> windows = {});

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
    SliceSources sliceSources;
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

// The reveal mask sequence the inputs read, written by revealMaskOverlay().
struct RevealFile {
    std::vector<VideoMediaOverlay> overlays;
    double start = 0;
    double end = 0;
    int width = 1;
    int height = 1;
    FrameTimes frames;
    QString folder;
    std::vector<RevealWindow> windows;
};

// The inputs of an export and the files they read, named but not written.
struct InputPlan {
    Prepared prepared;
    std::vector<PictureFile> pictures;
    std::vector<MaskFile> masks;
    std::optional<RevealFile> reveal;
};

// Plans the inputs of the overlays visible in start…end: each video or recording seeked and
// trimmed into output time, each picture looped from its PNG in `directory`, each cut-out's
// mask sequence in a folder of `directory`, and with revealed webcam pieces the reveal mask
// sequence of `directory` (RGB, `revealMaskLabel`); the first input is `startInputIndex`. Reads no
// picture and writes nothing. Throws VideoMediaError invalidGeometry (list, range, index;
// reveals without stamps or canvas size), missingFile (a source that does not exist) and
// backgroundRemovalNotReady (a cut-out whose masks do not cover the overlay or were measured on
// another file), and exportProjection's error.
InputPlan planInputs(std::span<const VideoMediaOverlay> overlays, double start, double end,
                     int startInputIndex, const QString& directory, const FrameTimes& frameTimes,
                     std::optional<int> canvasWidth, std::optional<int> canvasHeight,
                     const CowOptional<VerticalReframe>& smartPlan);

// Whether a video overlay's pictures, as its input reads them (untagged ones with the tags of
// the preview's rule), are YCbCr in the limited range with `matrix`: then they are laid over a
// picture in that matrix as they are. Reads the file's header; false for a picture overlay or a
// file that cannot be read.
bool readInMatrix(const VideoMediaOverlay& overlay, const QString& matrix);

// Writes a picture overlay's picture (its background removed when its cut-out is enabled) as an
// 8-bit sRGB RGBA PNG of its size. Throws the loader's error and VideoMediaError invalidImage.
void writePicture(const VideoMediaOverlay& overlay, const QString& path);

// Writes every file of the plan, checking `token` before each. Throws writePicture()'s, the
// mask export's and revealMaskOverlay()'s errors and CancelledError.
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
