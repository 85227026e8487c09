#pragma once

#include "platform/CancellationToken.h"
#include "render/EffectFrame.h"
#include "speed/render/VideoSpeedPreparationRequest.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

// The export of fragments on their speed clock: the retimed material that the speed preview
// plays, cut to the fragment's output range, every frame drawn with the fragment's effects at
// its source time (excluded objects at their own time), the burned-in subtitles by source time,
// and the retimed sound with its kept pitch. No filter graph: the frames and the sound go to an
// ffmpeg encoder as they are made.
namespace morvane::VideoSpeedExport {

// Draws a fragment's visual effects on one frame, in stage order; called from a worker.
using FrameRenderer = std::function<QImage(const QImage& frame, const EffectFrame& context)>;
// The renderer of one fragment's effects (made from its records, not from the live editor); none
// when no effect draws anything: then a frame without subtitles, overlays or fitting goes from
// the decoder to the encoder as it is.
using Renderers = std::function<FrameRenderer(const ClipSegment& fragment)>;

// The encoder of every retimed export: H.264 (fast, CRF 18, BT.709) and AAC at 192 kbit/s,
// 48 kHz stereo, arranged for playback over a network; sound alone is AAC only.
QStringList encoderArguments(bool audioOnly);

// The render size: `canvas` when given; else the 9:16 plan's output size; else the source's
// size with odd sides made even.
QSize renderSize(const VideoSpeedPreparation::Request& request, std::optional<QSizeF> canvas);

// The frame drawn at `canvas`: unchanged at that size, else scaled uniformly to fit and centred
// on black.
QImage fitted(const QImage& frame, QSize canvas);

// The extension of a staged file for `destination`: its own when it is ASCII letters and digits,
// else "m4a" for sound alone and "mp4" otherwise.
QString stagedExtension(const QString& destination, bool audioOnly);

// Writes the fragment of `request` to `destination` (an existing file is replaced only by the
// final rename). Refuses a destination that is one of the request's files or `retaining` before
// anything is made (MorvaneError outputMatchesInput); prepares the retimed material (progress
// 0…0.3), refuses an empty output range (MorvaneError invalidRange, before any encoder starts)
// and a tracked zoom measured on another canvas (VideoAutoZoomTrackingError); renders and
// encodes into ".Morvane-speed-<UUID>.mp4" (".m4a" for sound alone) beside the destination
// (progress 0.3…0.99); checks the sources and the destination again and moves the file into
// place (then 1.0). The work folder and the staged file are removed on every way out.
// `onProgress` may be called from any thread. Throws the errors of the steps, FileSystemError
// for a failed final rename, and CancelledError.
QCoro::Task<void> exportFragment(VideoSpeedPreparation::Request request, QString destination,
                                 QString ffmpeg, QString ffprobe, std::optional<QSizeF> canvas,
                                 std::vector<QUrl> retaining, Renderers renderers,
                                 std::function<void(double)> onProgress,
                                 CancellationTokenPtr token);

// The output length of a request's fragment on its own speed clock, seconds.
double outputDuration(const VideoSpeedPreparation::Request& request);

// The concat list of a join: the header, then per part its file line and its duration line.
QString joinList(const std::vector<QString>& names, const std::vector<double>& durations);

// The ffmpeg arguments that join the parts of `list` into `output`: video copied, sound
// re-encoded once to AAC, cut to `total` seconds.
QStringList joinArguments(const QString& list, double total, const QString& output);

// Writes the fragments one after another into `destination`, each exported on its own at
// width × height (progress 0…0.85 in equal shares), optionally each brought to the target
// loudness, then joined by ffmpeg's concat demuxer; staged as ".Morvane-speed-join-<UUID>"
// beside the destination and moved into place after the sources are checked again (then 1.0).
// Throws MorvaneError invalidRange for no fragments, outputMatchesInput, the errors of a part
// (the parts after it are not exported), of the normaliser, processFailed for a failed join,
// FileSystemError and CancelledError. Nothing is left behind on any way out.
QCoro::Task<void> exportJoined(std::vector<VideoSpeedPreparation::Request> requests,
                               QString destination, int width, int height, QString ffmpeg,
                               QString ffprobe, bool normalizeAudio, std::vector<QUrl> retaining,
                               Renderers renderers, std::function<void(double)> onProgress,
                               CancellationTokenPtr token);

} // namespace morvane::VideoSpeedExport
