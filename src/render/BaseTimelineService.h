#pragma once

#include "document/ClipSegment.h"
#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"
#include "platform/av/MediaAsset.h"
#include "render/BaseTimelineAudioFormat.h"
#include "render/BaseTimelineExportPiece.h"
#include "render/FragmentExportRequest.h"
#include "render/JoinedExportPlan.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <span>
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
    // The rate of the source's video track, which black and inserted pictures take in a
    // fragment's export (30 when not a positive finite number).
    double frameRate = 30;
    // The stages that draw the fragments' pictures; none for a plain copy of the track.
    FragmentExportStageList stages;
    // Makes the sound of the fragments' media overlays.
    FragmentMediaAudio mediaAudio;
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

// The edited main track of `sourcePath` as one playable composition, lasting the whole timeline.
// A track of source pieces and black is composed directly from the source's own tracks on a
// worker, with no outside program: one video track (the source's first) and one audio track
// per audio track of the source, each under the source track's id. A track with inserted media
// goes to BaseTimelineMediaService::prepare, which normalises every piece with `tools`. Throws
// MorvaneError invalidRange (invalid timeline, a track without a numeric range), videoNotPlayable
// (no video track), the media engine's and the media service's errors and CancelledError
// (checked before each track and each slice, and once more at the end).
QCoro::Task<av::Composition> prepare(QString sourcePath, BaseTimeline timeline, MediaTools tools,
                                     CancellationTokenPtr token);

// The composition of a timeline without inserted media over the opened source (see prepare):
// no spans give a composition without tracks; each slice's source range, cut to what a track
// holds, sits at its display start plus the offset of the cut, so a late track keeps its place;
// black slices are the engine's black on the video track and silence on the audio tracks; the
// end is padded with empty time to the timeline's duration.
av::Composition sourceComposition(const av::MediaAsset& source, const BaseTimeline& timeline,
                                  const CancellationToken& token);

// The content key of a cached product of the edited track: the SHA-256 (64 lower-case hex
// digits) of the source's resolved path, size, modification time and `suffix` (the product's
// kind and version), the source's identity, the timeline's clock identity and duration, and the
// identity of each inserted file (equal records once, in path order). It changes when the
// source, the edit, an inserted file or the suffix changes. Throws SourceIdentityError when the
// source or an inserted file cannot be read.
QString cacheKey(const QString& inputPath, const BaseTimeline& timeline, const QString& suffix);

// The sound of the edited track as one CAF file of 32-bit float PCM, 48 kHz, stereo, exactly as
// long as the timeline: the source's stream `audioStreamIndex` over its pieces (a mono stream on
// both sides at its own level), the inserted media's first sound over theirs (pictures silent),
// digital silence over black and everywhere when there is no stream. Cached in `directory` as
// "base-reference-<key>.caf" and returned at once while that file is usable; otherwise made in
// the process on a worker: slice k fills the samples from round(start_k × 48000) of the
// timeline to the next slice's, read from the source at its own samples from the slice's
// source start (the source opened once, seeking between pieces, nothing decoded in the gaps),
// or, on a timeline with inserted media, from the start of the slice's normalised
// intermediate. The file is written in a work folder ".base-reference-<UUID>" that is removed
// on every way out, and moved into place in one rename, so a failure never touches the cached
// entry. An empty timeline gives 0.001 s of silence. Only a timeline with inserted media needs
// `tools` (ffmpeg for the intermediates, ffprobe for the source's canvas and streams). Throws
// MorvaneError invalidRange (invalid timeline), missingTool, malformedProbeOutput (a file too
// small to publish), FileSystemError (naming the cache entry when the file cannot be written),
// av::MediaError (a file or stream that cannot be read), CancelledError (looked at between
// blocks of a second) and the errors of cacheKey(), the probe and
// BaseTimelineMediaService::normalized().
QCoro::Task<QString> audioReference(QString inputPath, BaseTimeline timeline,
                                    std::optional<int> audioStreamIndex, MediaTools tools,
                                    QString directory, CancellationTokenPtr token);

// The ffmpeg video options of the analysis copy at `frameRate` (30 when not a positive finite
// number): H.264, preset veryfast, CRF 14, a key frame every half second, no B-frames, yuv420p.
QStringList analysisEncoding(double frameRate);

// The movie whose frames the frame analyses read for the edited track: `inputPath` itself for
// an identity timeline (nothing is written, `directory` need not exist); otherwise the edited
// track flattened into one MOV (H.264 by analysisEncoding, AAC), lasting the timeline, its frame
// at display time t the track's frame at t, its sound the track's reference soundtrack (see
// audioReference) at t. Cached in `directory` as "base-analysis-<key>.mov" (key with the suffix
// "analysis-v1") and returned at once while that file is usable; otherwise its pictures are
// rendered piece by piece as the edited-track export renders them while its sound is encoded by
// a process of its own, and both are joined by stream copy (with inserted media the pieces bring
// their sound, encoded in the join) into ".base-analysis-<UUID>.mov" beside it, which is moved into
// place by one rename after a last cancellation check and removed on every other way out. Throws
// MorvaneError invalidRange (invalid timeline, an edited one of no length), missingTool, the errors
// of cacheKey(), the probe and the exporters, malformedProbeOutput (a file too small to publish),
// FileSystemError and CancelledError.
QCoro::Task<QString> analysisSource(QString inputPath, BaseTimeline timeline, MediaTools tools,
                                    QString directory, CancellationTokenPtr token);

// Whether the fragments' sound must be mixed when they are exported over the edited track: some
// fragment, taken in order, mutes the original sound, has a primary ducking acting within it, an
// added sound within it, or an unmuted video overlay within it. None for no fragment.
bool needsMixedSound(std::span<const ClipSegment> clips);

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
// malformedProbeOutput when the staged file is missing or too small, and FileSystemError naming
// the destination when the rename fails (a full disk); the destination is untouched then.
void publish(const QString& staged, const QString& destination, const CancellationToken& token);

// The ffmpeg arguments that join one fragment's rendered pieces listed in `list` by stream
// copy into `group`, cut to `sum` (the fragment's length), before its loudness is levelled.
QStringList groupArguments(const QString& list, double sum, const QString& group);

// The ffmpeg arguments of the final join of the rendered pieces listed in `list` into
// `staged`: video copied, sound encoded once to AAC, chapters dropped, cut to `total`, and
// (unless audio only) every video packet shortened so that none runs past `total`. With
// `sound`, an already encoded sound of the whole join, the pieces give the pictures only and
// that sound is copied.
QStringList joinArguments(const QString& list, double total, const QString& destination,
                          bool audioOnly, const QString& staged,
                          const std::optional<QString>& sound = std::nullopt);

} // namespace morvane::BaseTimelineService
