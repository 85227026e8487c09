#pragma once

#include "document/ClipSegment.h"
#include "platform/CancellationToken.h"
#include "render/BaseTimelineAudioFormat.h"
#include "render/BaseTimelineExportPiece.h"
#include "render/JoinedExportPlan.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace morvane::BaseTimelineService {

// The source of an edited main track as the exporters need it.
struct ExportSource {
    MediaTools tools;
    QString inputPath;
    int videoStreamIndex = 0;
    std::optional<int> audioStreamIndex;
    int sourceWidth = 0;
    int sourceHeight = 0;
};

using Progress = std::function<void(double fraction)>;

// One fragment over the edited main track: cut into pieces, each rendered in precise mode
// (other media made uniform first), joined by stream copy into `outputPath`. Progress 0…1 may
// come from any thread. Throws the exporters' errors and CancelledError; on every way out the
// work files are gone and a failed export leaves `outputPath` as it was.
QCoro::Task<void> exportClip(ExportSource source, QString outputPath, BaseTimeline timeline,
                             ClipSegment clip, QStringList protectedAudioSourcePaths,
                             QStringList protectedMediaSourcePaths, Progress onProgress,
                             CancellationTokenPtr token);

// The plan's fragments over the edited main track, joined in plan order into `outputPath`.
QCoro::Task<void> exportJoined(ExportSource source, QString outputPath, BaseTimeline timeline,
                               JoinedExportPlan plan, double frameRate,
                               QStringList protectedAudioSourcePaths,
                               QStringList protectedMediaSourcePaths, Progress onProgress,
                               CancellationTokenPtr token);

// The audio streams of a file, read with `ffprobe` ("-v error -select_streams a -show_streams
// -of json"). Throws MorvaneError malformedProbeOutput for a failed run or an answer that is no
// JSON object, JsonError for output that is no JSON, and the runner's errors.
QCoro::Task<std::vector<BaseTimelineAudioFormat>> audioFormats(QString path, QString ffprobe,
                                                               CancellationTokenPtr token);

// The ffmpeg arguments of a black clip: a lossless black H.264 stream of the size made even, at
// `frameRate` (30 when not a positive finite number), and one silent float PCM stream per
// format, in format order, as audio streams 1…n.
QStringList blackSourceArguments(const QString& output, int width, int height, double duration,
                                 double frameRate,
                                 const std::vector<BaseTimelineAudioFormat>& formats);

// Writes that black clip. Throws MorvaneError processFailed, CancelledError and the runner's
// errors.
QCoro::Task<void> blackSource(QString ffmpeg, QString output, int width, int height,
                              double duration, double frameRate,
                              std::vector<BaseTimelineAudioFormat> formats,
                              CancellationTokenPtr token);

// Refuses a destination (already resolved) that is one of the sources under any name: throws
// MorvaneError outputMatchesInput.
void protect(const QString& destination, const QStringList& sources);

// Moves a finished staged file (more than 64 bytes) onto the destination by one rename,
// replacing what is there. Throws CancelledError when the token is cancelled, MorvaneError
// malformedProbeOutput when the staged file is too small, unreadable or cannot be moved; the
// destination is untouched then.
void publish(const QString& staged, const QString& destination, const CancellationToken& token);

// The ffmpeg arguments of the final join of the rendered pieces listed in `list` into
// `staged`: video copied, sound encoded once to AAC, chapters dropped, cut to `total`, and
// (unless audio only) every video packet shortened so that none runs past `total`.
QStringList joinArguments(const QString& list, double total, const QString& destination,
                          bool audioOnly, const QString& staged);

} // namespace morvane::BaseTimelineService
