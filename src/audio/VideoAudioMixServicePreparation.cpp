// Added-audio preparation: clips rendered into the content-addressed cache, and the whole
// streams and side-chain curves that the live mixer reads.

#include "audio/VideoAudioDuckKey.h"
#include "audio/VideoAudioDuckingTimeline.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioTimelineReferenceKey.h"
#include "core/MorvaneError.h"
#include "platform/NumberText.h"
#include "platform/Uuid.h"
#include "platform/WorkerTask.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace morvane::VideoAudioMixService {

namespace {

// Shares of the progress of one preparation.
constexpr double ownCurveShare = 0.25;
// The clips divide this share equally: three clips get 0.25 each, after the first quarter that
// belongs to the own-sound curve.
constexpr double clipsShare = 1 - ownCurveShare;
// Of one clip's share: decoding its stream, or the inner preparation of its whole stream.
constexpr double decodingShare = 0.55;
// The slice that follows an inner preparation reports nothing, so progress rests at this point
// until the next step reports.
constexpr double innerPreparationShare = 0.3;
// Of the realtime preparation: the own-sound curve, then the streams.
constexpr double realtimeCurveShare = 0.35;

// A clip may end this much after the timeline (rounding of probed durations).
constexpr double endTolerance = 0.001;
// Two channels of 32-bit float at 48 kHz.
constexpr double pcmBytesPerSecond = VideoAudioClip::sampleRate * 2 * 4;

VideoAudioMixError invalidRange() {
    return VideoAudioMixError(QStringLiteral("Недопустимый диапазон добавленного звука."));
}

// The prefixes passed here must be among those isPrunable knows. A file under another prefix would
// never be counted or removed by pruneCache.
QString cacheFile(const QString& directory, const QString& prefix, const QString& key) {
    return QDir(directory).filePath(prefix + key + QStringLiteral(".caf"));
}

std::function<void(double)> mapped(const std::function<void(double)>& onProgress, double base,
                                   double share) {
    if (!onProgress)
        return {};
    // Captures by value, because the returned function is used by coroutines after this call has
    // ended.
    return [onProgress, base, share](double p) { onProgress(base + share * p); };
}

void report(const std::function<void(double)>& onProgress, double value) {
    if (onProgress)
        onProgress(value);
}

// The clip's whole source stream from its time 0, not ducked: what the live mixer reads and
// what any other window of the stream is cut from.
VideoAudioClip wholeStream(const VideoAudioClip& clip) {
    // A copy, so the clip keeps its id, source and stream index; only its window and ducking
    // change.
    VideoAudioClip whole = clip;
    whole.start = 0;
    whole.end = clip.sourceDuration;
    whole.sourceOffset = 0;
    whole.ducking = VideoAudioDucking();
    return whole;
}

// The comparison is exact: a clip even slightly shorter than its source is cut by slice. What
// wholeStream returns has to pass this test, since that is what ends the chain from writeRaw
// through prepare back to writeRaw.
bool isWholeStream(const VideoAudioClip& clip) {
    return clip.sourceOffset == 0 && clip.duration() == clip.sourceDuration;
}

// Takes the paths by value and adds the files made so far in this run. Without them, pruning at
// the end of an inner preparation could delete a file the outer one is about to return.
std::vector<QString> joined(std::vector<QString> paths,
                            const std::vector<VideoAudioPreparedClip>& prepared) {
    for (const VideoAudioPreparedClip& entry : prepared)
        paths.push_back(entry.path);
    return paths;
}

// Decodes the whole stream from its start to 48 kHz stereo float, padded with silence and cut
// at exactly the clip's frame count. A mono stream is resampled before it is doubled onto two
// channels: the same samples for half the resampling.
QStringList rawArguments(const VideoAudioClip& clip, int channels, const QString& output) {
    // apad alone would pad without end; the last atrim is what stops the stream. A clip of 1.5 s
    // gives end_sample=72000. first_pts=0 makes a stream that starts late begin with silence
    // instead of moving forward.
    const std::int64_t frames = clip.audioFrameCount();
    const QString filter = QStringLiteral("atrim=start=0,aresample=48000:first_pts=0,") +
                           (channels == 1 ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") : QString()) +
                           QStringLiteral("apad,atrim=end_sample=") + QString::number(frames);
    // The duration is worked out from the frame count, not taken from the clip, so that it agrees
    // with the filter's limit: 72000 frames give 1.5 s.
    return pcmDecodingArguments(
        clip.sourceURL().toLocalFile(), clip.sourceStreamIndex,
        QString::fromStdString(NumberText::general17(double(frames) / VideoAudioClip::sampleRate)),
        filter, 48'000, output);
}

// The side-chain curves of one preparation.
struct Curves {
    // Empty unless the request names an own stream and at least one enabled clip has ducking
    // switched on.
    std::optional<VideoAudioRMS> own;
    std::map<VideoAudioDuckingSource, VideoAudioRMS> alternates;

    // The curve the clip's own ducking source names: none for the primary soundtrack without a
    // source; the source's curve when it names one; otherwise the video's own.
    const VideoAudioRMS* referenceOf(const VideoAudioClip& clip) const {
        const std::optional<VideoAudioDuckingSource>& source = clip.ducking.source;
        if (source) {
            const auto found = alternates.find(*source);
            // A named source without a curve gives null; it does not fall back to the video's own
            // sound.
            return found == alternates.end() ? nullptr : &found->second;
        }
        if (clip.id == VideoAudioClip::primaryMixID() || !own)
            return nullptr;
        return &*own;
    }

    // Whether a span's side chain can be heard for the clip.
    bool isAvailable(const std::optional<VideoAudioDuckingSource>& source,
                     const VideoAudioClip& clip) const {
        // Follows the same rule as referenceOf, but for the source a span names, not the clip's
        // own.
        if (source)
            return alternates.contains(*source);
        return own && clip.id != VideoAudioClip::primaryMixID();
    }

    // Ducking must be on, and something audible must drive it: the clip's own curve, or at least
    // one enabled span whose curve is available. When this is false, prepare returns the raw file
    // itself and writes no ducked one.
    bool ducks(const VideoAudioClip& clip) const {
        if (!clip.ducking.enabled)
            return false;
        if (referenceOf(clip))
            return true;
        if (!clip.ducking.timeline)
            return false;
        const auto& spans = *clip.ducking.timeline;
        return std::any_of(spans.begin(), spans.end(), [&](const VideoAudioDuckingSpan& span) {
            return span.configuration.enabled && isAvailable(span.configuration.source, clip);
        });
    }

    // The key of what a ducked clip listens to: its curve (a named source) or every curve its
    // spans may name (a timeline); none when it follows the video's own sound alone.
    std::optional<QString> referenceHash(const VideoAudioClip& clip) const {
        // The timeline is looked at first, so a clip with both a timeline and a source is keyed by
        // its timeline. Sources without a curve are left out of the key, so the key changes once
        // their curve becomes available.
        if (clip.ducking.timeline) {
            VideoAudioTimelineReferenceKey key{own, {}};
            const std::set<VideoAudioDuckingSource> sources = clip.ducking.detectorSources();
            for (const VideoAudioDuckingSource& source :
                 sortedSources({sources.begin(), sources.end()}))
                if (const auto found = alternates.find(source); found != alternates.end())
                    key.alternatives.push_back({source, found->second});
            return hash(Json(key));
        }
        // Needs ducks(clip) to be true beforehand. Without a timeline that means referenceOf found
        // a curve, so the pointer is not null; prepare calls the two in that order.
        if (clip.ducking.source)
            return hash(Json(*referenceOf(clip)));
        return std::nullopt;
    }
};

// Tests in the same order as referenceHash, so a timeline wins over a source. The number goes into
// the hashed key, which keeps the three kinds of ducking apart in the cache.
std::int64_t duckKeyVersion(const VideoAudioDucking& ducking) {
    if (ducking.timeline)
        return 5;
    return ducking.source ? 4 : 3;
}

// Whether the clip's whole stream already is what decoding it would write: a raw rendering of
// the clip's length in the cache folder itself (the primary soundtrack's mix, a rendered
// reference), whose samples ffmpeg would copy unchanged.
bool isRenderedInCache(const QString& source, const VideoAudioClip& clip,
                       const QString& directory) {
    // The source must lie directly in the cache folder; both paths are resolved first, so links do
    // not matter. The file is opened last, only when the cheaper tests have passed.
    return clip.sourceStreamIndex == 0 &&
           QFileInfo(source).canonicalPath() == QFileInfo(directory).canonicalFilePath() &&
           isRawRendering(source, clip.audioFrameCount());
}

// Writes the clip's raw file: the whole stream decoded by ffmpeg (or linked when it is already
// rendered in the cache), or any other window cut from the whole stream's raw file, which an
// inner preparation finds or writes. `onProgress` takes the clip's own fraction.
QCoro::Task<> writeRaw(VideoAudioPreparationRequest request, VideoAudioClip clip,
                       QString destination, std::vector<QString> retaining,
                       std::function<void(double)> onProgress, CancellationTokenPtr token) {
    // The work file is staged in the cache folder and reaches its final name only through publish,
    // so an unfinished rendering is never found under a cache key.
    const QString work =
        StagedOutput::path(request.cacheDirectory, StagedPrefixes::rawAudio, QStringLiteral("caf"));
    // Runs on every exit, including a throw or a cancellation at any of the awaits below.
    const ScopeExit removeWork([work] { QFile::remove(work); });
    const QString source = clip.sourceURL().toLocalFile();
    if (isWholeStream(clip) && isRenderedInCache(source, clip, request.cacheDirectory)) {
        // A copy can take long, so it runs on a worker thread. The bool carries no information.
        QCoro::Task<bool> linking = runOnWorker([source, work] {
            linkOrCopy(source, work);
            return true;
        });
        co_await std::move(linking);
    } else if (isWholeStream(clip)) {
        const int channels =
            co_await audioChannelCount(source, clip.sourceStreamIndex, request.ffprobe, token);
        // Decoding fills only the first part of the clip's progress; writeDucked continues from
        // the same share.
        const ProcessResult run = co_await ProcessRunner::run(
            request.ffmpeg, rawArguments(clip, channels, work), token, {}, clip.duration(), false,
            mapped(onProgress, 0, decodingShare));
        // ffmpeg's own error text is appended to the message the user sees.
        if (run.terminationStatus != 0)
            throw VideoAudioMixError(QStringLiteral("Не удалось подготовить звук: ") +
                                     run.standardErrorString());
        token->checkCancellation();
    } else {
        // Asks for the whole stream as a job of its own, with no original stream and hence no
        // own-sound curve. The duration is raised to the source's length because prepare refuses
        // clips that end after it: a 60 s source in a 10 s video needs 60. The retained paths
        // protect the outer run's files from the inner pruning.
        VideoAudioPreparationRequest inner{
            .clips = {wholeStream(clip)},
            .originalPath = request.originalPath,
            .originalAudioStreamIndex = std::nullopt,
            .sourceDuration = std::max(request.sourceDuration, clip.sourceDuration),
            .ffmpeg = request.ffmpeg,
            .ffprobe = request.ffprobe,
            .cacheDirectory = request.cacheDirectory,
            .retaining = std::move(retaining),
        };
        const std::vector<VideoAudioPreparedClip> whole =
            co_await prepare(std::move(inner), mapped(onProgress, 0, innerPreparationShare), token);
        // There is exactly one result: prepare calls writeRaw for enabled clips only, and
        // wholeStream keeps that flag.
        co_await slice(whole.front().path, work, clip, token);
    }
    publish(work, destination, token);
}

// Renders into a staged file and publishes it after duck has returned without throwing. The curves
// are taken by value, so they stay alive across the awaits.
QCoro::Task<> writeDucked(QString raw, QString directory, QString destination, VideoAudioClip clip,
                          Curves curves, std::function<void(double)> onProgress,
                          CancellationTokenPtr token) {
    const QString work =
        StagedOutput::path(directory, StagedPrefixes::duckedAudio, QStringLiteral("caf"));
    const ScopeExit removeWork([work] { QFile::remove(work); });
    // Named values, not temporaries of a conditional: GCC 12 destroys those twice inside
    // co_await.
    std::optional<VideoAudioRMS> reference;
    // Stays empty when only timeline spans duck the clip. The other curves are passed to duck
    // separately for those spans.
    if (const VideoAudioRMS* curve = curves.referenceOf(clip))
        reference = *curve;
    // Starts where the raw stage's share ends, even if the raw file was already cached, so
    // progress jumps forward in that case.
    const std::function<void(double)> duckingProgress =
        mapped(onProgress, decodingShare, 1 - decodingShare);
    co_await duck(raw, work, clip, reference, curves.alternates, curves.own, duckingProgress,
                  token);
    publish(work, destination, token);
}

// Shared by prepare and prepareRealtime, which throw different errors when it fails. An infinite
// or NaN duration is refused along with zero and negative ones.
bool isValidRequest(const VideoAudioPreparationRequest& request) {
    return VideoAudioClip::valid(request.clips) &&
           VideoAudioDuckingTimeline::tablesAreBounded(request.clips) &&
           std::isfinite(request.sourceDuration) && request.sourceDuration > 0;
}

// The key of the identity of a file, or none when the file cannot be identified.
std::optional<QString> identityKey(const QString& path) {
    try {
        return hash(Json(identity(path)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gives clips a fixed order by the text of their ids, so sameInputs can compare the contents of a
// track regardless of the order in which the clips are listed.
std::vector<VideoAudioClip> sortedByID(std::vector<VideoAudioClip> clips) {
    std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
        return Uuid::text(a.id) < Uuid::text(b.id);
    });
    return clips;
}

template <class Predicate>
std::vector<VideoAudioClip> selected(const std::vector<VideoAudioClip>& clips,
                                     Predicate predicate) {
    std::vector<VideoAudioClip> result;
    std::copy_if(clips.begin(), clips.end(), std::back_inserter(result), predicate);
    return result;
}

// Whether the side-chain inputs the materials were made from are those the clips listen to now.
bool sameInputs(const VideoAudioRealtimeMaterials& materials,
                const std::vector<VideoAudioClip>& clips,
                const std::vector<VideoAudioClip>& candidates) {
    using Kind = VideoAudioDuckingSource::Kind;
    const std::vector<VideoAudioClip>& inputs = materials.referenceInputs;
    for (const VideoAudioClip& clip : clips) {
        for (const VideoAudioDuckingSource& source : clip.ducking.detectorSources()) {
            // The video's own streams are not among the clips, so there is nothing to compare for
            // them here.
            if (source.kind == Kind::originalStream)
                continue;
            if (source.kind == Kind::track) {
                const auto onTrack = [&](const VideoAudioClip& c) {
                    return c.logicalTrackID() == source.id;
                };
                // Compares all clips on the track, so adding, removing or changing any one of them
                // makes the materials stale. Reordering them does not.
                if (sortedByID(selected(candidates, onTrack)) !=
                    sortedByID(selected(inputs, onTrack)))
                    return false;
                continue;
            }
            // Every kind still left here other than a single clip stands for the primary mix,
            // which is looked up under its fixed id.
            const QUuid id =
                source.kind == Kind::audioClip ? source.id : VideoAudioClip::primaryMixID();
            const auto withID = [&](const VideoAudioClip& c) { return c.id == id; };
            if (selected(candidates, withID) != selected(inputs, withID))
                return false;
        }
    }
    return true;
}

// Whether every side-chain input's file is the one the materials were made from (checked only
// when some clip names a side chain).
bool sameInputFiles(const VideoAudioRealtimeMaterials& materials,
                    const std::vector<VideoAudioClip>& clips,
                    const std::vector<VideoAudioClip>& candidates) {
    if (std::all_of(clips.begin(), clips.end(), [](const VideoAudioClip& clip) {
            return clip.ducking.detectorSources().empty();
        }))
        return true;
    // Once one clip names a side chain, all candidates are checked, including those that no clip
    // listens to.
    for (const VideoAudioClip& candidate : candidates) {
        const auto found = materials.referenceInputKeys.find(candidate.id);
        const std::optional<QString> recorded = found == materials.referenceInputKeys.end()
                                                    ? std::nullopt
                                                    : std::optional<QString>(found->second);
        // Compares optionals: a file that could not be identified when the materials were made
        // still matches if it cannot be identified now, but not once it can.
        if (identityKey(candidate.sourceURL().toLocalFile()) != recorded)
            return false;
    }
    return true;
}

bool holdsStream(const VideoAudioRealtimeMaterials& materials, const VideoAudioClip& clip) {
    if (!materials.supportsReference(clip) || !materials.contains(clip))
        return false;
    // The checks above must come first, because at() throws for an id that has no entry.
    const VideoAudioPCMSource& source = materials.sources.at(clip.id);
    if (!isUsableFile(source.path))
        return false;
    try {
        // prepareRealtime stored the key of the whole stream, so the same form is computed again
        // here. A key that can no longer be computed counts as a mismatch.
        return rawKey(wholeStream(clip)) == source.cacheKey;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// A folder that already exists is not an error, so this can be called before every preparation.
void makeFolder(const QString& directory) {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(directory).toStdString(), error);
    if (error)
        throw FileSystemError(directory, error.value());
}

// Validates the request, checks the space it needs, obtains the side-chain curves, then finds or
// writes a raw file and, where needed, a ducked file for each clip. The result has one entry per
// enabled clip in request order, and pruning comes last, when all the files to keep are known.
QCoro::Task<std::vector<VideoAudioPreparedClip>> prepare(VideoAudioPreparationRequest request,
                                                         std::function<void(double)> onProgress,
                                                         CancellationTokenPtr token) {
    // Refers into the request, which lives in the coroutine's frame. The request is therefore
    // copied into the calls below and must not be moved from.
    const std::vector<VideoAudioClip>& clips = request.clips;
    const double duration = request.sourceDuration;
    // In a 10 s video a clip ending at 10.0005 s passes and one ending at 10.002 s is refused.
    if (!isValidRequest(request) ||
        std::any_of(clips.begin(), clips.end(),
                    [&](const VideoAudioClip& clip) { return clip.end > duration + endTolerance; }))
        throw invalidRange();
    token->checkCancellation();
    makeFolder(request.cacheDirectory);

    const std::vector<VideoAudioClip> enabled =
        selected(clips, [](const VideoAudioClip& clip) { return clip.enabled; });
    // Returns before any curve, rendering or pruning, and without reporting progress.
    if (enabled.empty())
        co_return std::vector<VideoAudioPreparedClip>();

    const bool ownStream = request.originalAudioStreamIndex.has_value();
    // One second takes 48000 * 2 * 4 = 384000 bytes, so a 60 s clip needs about 23 MB. It counts
    // twice when it may be ducked against the own stream, since both a raw and a ducked file are
    // written.
    double bytes = 0;
    for (const VideoAudioClip& clip : enabled)
        bytes += clip.duration() * pcmBytesPerSecond * (ownStream && clip.ducking.enabled ? 2 : 1);
    if (bytes > double(preparationBytes))
        throw VideoAudioMixError(
            QStringLiteral("Для подготовки звука требуется больше 8 ГБ PCM. Разделите длинные "
                           "добавленные дорожки на части."));

    const std::vector<VideoAudioClip> ducked =
        selected(enabled, [](const VideoAudioClip& clip) { return clip.ducking.enabled; });
    Curves curves;
    if (ownStream && !ducked.empty())
        curves.own = co_await rms(request.originalPath, *request.originalAudioStreamIndex, duration,
                                  request.ffmpeg, request.ffprobe, request.cacheDirectory,
                                  mapped(onProgress, 0, ownCurveShare), token);
    curves.alternates = co_await alternateReferences(
        ducked, request.sidechainCandidates(), request.originalPath, request.originalReferences,
        request.originalStreamIndices, duration, request.ffmpeg, request.ffprobe,
        request.cacheDirectory, token);
    // Filled only when the video's own curve exists, so ducked files that do not depend on that
    // sound are not tied to the video file's identity.
    std::optional<FileIdentity> original;
    if (curves.own)
        original = identity(request.originalPath);

    std::vector<VideoAudioPreparedClip> result;
    // With three clips each share is 0.25, and the second clip runs from 0.5 to 0.75. The first
    // clip starts at 0.25 even if no own curve was made.
    const double share = clipsShare / double(enabled.size());
    for (std::size_t i = 0; i < enabled.size(); ++i) {
        const VideoAudioClip& clip = enabled[i];
        const double base = ownCurveShare + double(i) * share;
        token->checkCancellation();
        const QString raw = rawKey(clip);
        const QString rawPath = cacheFile(request.cacheDirectory, QStringLiteral("raw-"), raw);
        // A usable file under the same key is taken as it is. Otherwise the files finished so far
        // are passed along to be retained.
        if (!isUsableFile(rawPath))
            co_await writeRaw(request, clip, rawPath, joined(request.retaining, result),
                              mapped(onProgress, base, share), token);
        if (!curves.ducks(clip)) {
            result.push_back({clip, rawPath, raw});
        } else {
            // Gathers what the ducked samples depend on. The clip's start is included, so moving a
            // clip along the timeline gives another ducked file. Any new input to the envelope has
            // to be added here, or an outdated file would be reused.
            VideoAudioDuckKey key;
            key.version = duckKeyVersion(clip.ducking);
            key.raw = raw;
            key.original = original;
            key.stream = request.originalAudioStreamIndex;
            key.sourceDuration = duration;
            key.start = clip.start;
            key.ducking = clip.ducking;
            key.referenceHash = curves.referenceHash(clip);
            const QString duckKey = hash(Json(key));
            const QString duckPath =
                cacheFile(request.cacheDirectory, QStringLiteral("duck-"), duckKey);
            if (!isUsableFile(duckPath))
                co_await writeDucked(rawPath, request.cacheDirectory, duckPath, clip, curves,
                                     mapped(onProgress, base, share), token);
            result.push_back({clip, duckPath, duckKey});
        }
        // Brings progress to the end of the clip's share even when its files were already cached
        // and nothing else reported.
        report(onProgress, base + share);
        co_await yieldToOthers();
    }
    // The result lists a ducked clip's ducked file but not its raw one, so the raw file may be
    // pruned unless the caller retains it. This throws when the files to keep exceed the limit by
    // themselves, even though all were rendered.
    pruneCache(request.cacheDirectory, joined(request.retaining, result), preparationBytes);
    report(onProgress, 1.0);
    co_return result;
}

// Prepares the undivided, unducked source of each enabled clip by handing prepare a rewritten
// request. The result can be shorter than the clip list, so prepareRealtime matches entries by
// cache key, not by position.
QCoro::Task<std::vector<VideoAudioPreparedClip>>
prepareStreams(VideoAudioPreparationRequest request, std::function<void(double)> onProgress,
               CancellationTokenPtr token) {
    // One whole stream per raw key, the first clip that plays it standing for all.
    std::vector<VideoAudioClip> streams;
    std::set<QString> keys;
    // Whole streams may be longer than the video, and prepare refuses a clip that ends after the
    // given duration. The longest stream therefore sets the limit.
    double longest = request.sourceDuration;
    for (const VideoAudioClip& clip : request.clips) {
        if (!clip.enabled)
            continue;
        const VideoAudioClip whole = wholeStream(clip);
        // insert reports true only for a key not seen before, so two clips cut from the same
        // stream cause one rendering.
        if (keys.insert(rawKey(whole)).second) {
            streams.push_back(whole);
            longest = std::max(longest, whole.end);
        }
    }
    VideoAudioPreparationRequest streamRequest{
        .clips = std::move(streams),
        .originalPath = request.originalPath,
        .originalAudioStreamIndex = std::nullopt,
        .sourceDuration = longest,
        .ffmpeg = request.ffmpeg,
        .ffprobe = request.ffprobe,
        .cacheDirectory = request.cacheDirectory,
        .retaining = request.retaining,
    };
    QCoro::Task<std::vector<VideoAudioPreparedClip>> preparing =
        prepare(std::move(streamRequest), std::move(onProgress), token);
    co_return co_await std::move(preparing);
}

// Collects what live mixing needs: the own-sound curve, one whole stream per source, the other
// side-chain curves, and a record of the inputs they came from. realtimeMaterialsMatch later uses
// that record to decide whether the materials still fit.
QCoro::Task<VideoAudioRealtimeMaterials> prepareRealtime(VideoAudioPreparationRequest request,
                                                         std::function<void(double)> onProgress,
                                                         CancellationTokenPtr token) {
    token->checkCancellation();
    if (!isValidRequest(request))
        throw MorvaneError(MorvaneError::Case::invalidRange);
    makeFolder(request.cacheDirectory);

    // Unlike in prepare, the curve is made whenever there is an own stream, even if no clip ducks.
    std::optional<VideoAudioRMS> reference;
    if (request.originalAudioStreamIndex)
        reference =
            co_await rms(request.originalPath, *request.originalAudioStreamIndex,
                         request.sourceDuration, request.ffmpeg, request.ffprobe,
                         request.cacheDirectory, mapped(onProgress, 0, realtimeCurveShare), token);

    // The keys are taken before the streams are prepared, and prepareStreams computes them afresh.
    // A source whose key changes in between is then missing from the lookup below, which throws
    // instead of pairing a clip with other audio.
    std::vector<std::pair<VideoAudioClip, QString>> keyed;
    for (const VideoAudioClip& clip : request.clips)
        if (clip.enabled)
            keyed.emplace_back(clip, rawKey(wholeStream(clip)));
    const std::vector<VideoAudioPreparedClip> prepared = co_await prepareStreams(
        request, mapped(onProgress, realtimeCurveShare, 1 - realtimeCurveShare), token);

    // Holds pointers into the prepared list, which is const and outlives the map.
    std::map<QString, const VideoAudioPreparedClip*> byKey;
    for (const VideoAudioPreparedClip& entry : prepared)
        byKey.emplace(entry.cacheKey, &entry);
    VideoAudioRealtimeMaterials materials;
    for (const auto& [clip, key] : keyed) {
        const auto found = byKey.find(key);
        if (found == byKey.end())
            throw VideoAudioMixError(QStringLiteral(
                "Исходный аудиофайл изменился во время подготовки. Повторите импорт."));
        // Clips with the same key point to the same file; each still gets its own entry under its
        // id.
        materials.sources[clip.id] =
            VideoAudioPCMSource{clip.sourceURL().toLocalFile(), clip.sourceStreamIndex,
                                clip.sourceDuration, found->second->path, key};
    }
    token->checkCancellation();

    materials.reference = std::move(reference);
    if (request.originalAudioStreamIndex)
        materials.referencePath = request.originalPath;
    const std::vector<VideoAudioClip>& candidates = request.sidechainCandidates();
    // Disabled clips are included here and in the selections below, although no stream was
    // prepared for them.
    materials.alternateReferences = co_await alternateReferences(
        request.clips, candidates, request.originalPath, request.originalReferences,
        request.originalStreamIndices, request.sourceDuration, request.ffmpeg, request.ffprobe,
        request.cacheDirectory, token);
    for (const VideoAudioClip& clip : request.clips)
        materials.referenceSelections[clip.id] = clip.ducking.detectorSources();
    // A snapshot of the side-chain clips, which sameInputs compares with the current ones.
    materials.referenceInputs = candidates;
    // A candidate whose file cannot be identified gets no entry; sameInputFiles reads that absence
    // as "not identifiable".
    for (const VideoAudioClip& candidate : candidates)
        if (const std::optional<QString> key = identityKey(candidate.sourceURL().toLocalFile()))
            materials.referenceInputKeys[candidate.id] = *key;
    co_return materials;
}

// With no separate side-chain list, the clips themselves are the candidates. Disabled clips need
// no stream, but the side chains they name are still compared, so a change there makes the
// materials stale too.
bool realtimeMaterialsMatch(const VideoAudioRealtimeMaterials& materials,
                            const std::vector<VideoAudioClip>& clips,
                            const std::vector<VideoAudioClip>& sidechainClips) {
    const std::vector<VideoAudioClip>& candidates = sidechainClips.empty() ? clips : sidechainClips;
    if (!sameInputs(materials, clips, candidates) || !sameInputFiles(materials, clips, candidates))
        return false;
    return std::all_of(clips.begin(), clips.end(), [&](const VideoAudioClip& clip) {
        return !clip.enabled || holdsStream(materials, clip);
    });
}

} // namespace morvane::VideoAudioMixService
