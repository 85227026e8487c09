#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace morvane {

// Uniform intermediates of the pieces of an edited main track, kept in a content-addressed
// cache. Stateless apart from the files of the cache folder; concurrent runs, also of one key,
// are kept apart by unique hidden work names.
namespace BaseTimelineMediaService {

inline constexpr int maximumSide = 32768;
inline constexpr int maximumAudioCount = 32;

// The cache folder: "BaseMedia" in the added-audio cache "Morvane-AddedAudioCache" of the
// private temporary folder. Nothing is created.
QString cacheDirectory();

// The cache key text of a piece: "mixed-v4|<identity>|<start>|<duration>|<W>x<H>|<audio>|
// <true|false>", times with "%.17g", the size as asked (not yet made even).
QString cacheKey(const QString& identity, double start, double duration, int width, int height,
                 int audioCount, bool isImage);

// The ffmpeg arguments that make the intermediate of `input` at `output`. `videoStreamIndex`,
// `videoHeight` and `audioStreams` (each stream's index and channel count, in file order) are
// the probed facts of a video; a picture has none. The picture is read as the preview reads it
// and written in the matrix of the canvas, tagged with it.
QStringList normalizeArguments(const QString& input, const QString& output, double start,
                               double duration, int width, int height, int audioCount, bool isImage,
                               int videoStreamIndex, int videoHeight,
                               const std::vector<std::pair<int, int>>& audioStreams);

// The intermediate movie of `duration` seconds of `input` from `start` (a picture when
// `isImage`; `start` is then ignored): one H.264 stream of exactly the canvas size made even
// (the picture fitted and centred, the rest black), time base 1/600000, no B-frames, packets
// cut to end at `duration`; and `audioCount` stereo 48 kHz float PCM streams, the input's
// streams in order (mono spread to both sides) and silence where the input has fewer, each
// padded to the full length. Made once per content key (the file's identity, the times, the
// canvas, the stream count and the picture flag) and returned from the cache afterwards.
// Throws MorvaneError invalidRange (before anything is touched), missingTool, processFailed,
// the identity's, the probe's and the runner's errors, CancelledError, FileSystemError. A
// failure leaves no work file and never a cache entry.
QCoro::Task<QString> normalized(QString input, double start, double duration, int width, int height,
                                int audioCount, MediaTools tools, bool isImage,
                                CancellationTokenPtr token);

// Puts the part of `requested` (a range of `track`, in ticks of its file) that the track has at
// `at` plus the part's offset into the wanted range, so that a track that begins late keeps its
// place. Throws MorvaneError invalidRange when the track's range is not numeric.
void insertClipped(av::Composition& composition, int trackId, const QString& path,
                   const av::MediaTrack& track, av::TimeRange requested, std::int64_t at);

// The edited main track of `sourcePath` as one playable composition: one video track and one
// audio track per audio stream of the source (at least one; each prefers the id of the source's
// own track, else its stream index + 1), every non-black slice (the source's own ones too) an
// intermediate of normalized() on the source's canvas placed at its display time, black slices
// black with silent (empty) sound; the intermediates are made with `tools`. Throws MorvaneError
// videoNotPlayable (invalid timeline, tools missing, a track that cannot be added, an
// intermediate without video), invalidRange (an intermediate track without a numeric range),
// VideoAudioPreviewError incompleteTimeline (the result misses the timeline's length by more
// than 0.001 s), CancelledError (checked before every slice) and the errors of the probe,
// normalized() and the media engine.
QCoro::Task<av::Composition> prepare(QString sourcePath, BaseTimeline timeline, MediaTools tools,
                                     CancellationTokenPtr token);

} // namespace BaseTimelineMediaService

} // namespace morvane
