/*
 * Makes the overview waveform of the edited main track from the first source that can deliver it.
 * Up to three direct reads are tried in order: the prepared soundtrack, the prepared composition
 * and the player's base file. A direct read that fails lets the next source have its turn, while
 * cancellation ends the whole call. When none delivers, the source's audio stream is wrapped in
 * one clip, prepared by the mix service inside a temporary folder and analysed from there, and
 * errors on that last route reach the caller.
 */
#include "waveform/editing/PrimaryTimelineWaveformModel.h"

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "core/MorvaneError.h"
#include "platform/TemporaryFolder.h"
#include "render/BaseTimelineService.h"
#include "waveform/VideoAudioWaveformService.h"

#include <cmath>
#include <memory>

namespace morvane {

namespace {

namespace Waveforms = VideoAudioWaveformService;

// The limit is 1073741824 frames. The 8 GB in the error text below corresponds to 8 bytes per
// frame, and at 48 kHz the limit is reached after about 22370 seconds, a little over six hours.
constexpr std::int64_t largestRenderedFrameCount = std::int64_t(1) << 30;

void check(const CancellationTokenPtr& token) {
    checkCancellation(token);
}

// One direct read: its waveform, or none when it failed for any reason but cancellation.
QCoro::Task<std::optional<VideoAudioWaveform>> attempt(QCoro::Task<VideoAudioWaveform> read,
                                                       CancellationTokenPtr token) {
    std::optional<VideoAudioWaveform> result;
    try {
        // QCoro starts a task when it is created, so the read is already running before this
        // function is entered. Its exception is kept in the task and thrown again by this
        // co_await, which is why the try block here still catches it.
        result = co_await std::move(read);
    } catch (...) {
        // The token decides, not the type of the exception: with a cancelled token this throws and
        // the caller stops, otherwise the failure is dropped and an empty result tells the caller
        // to try its next source.
        check(token);
    }
    co_return result;
}

// Needs request.nativeBase to be set. The request is taken by value because the reference to its
// base is used across suspensions, and the copy in the coroutine's frame keeps it valid.
QCoro::Task<VideoAudioWaveform> readNativeBase(PrimaryTimelineWaveformRequest request,
                                               MediaTools tools, CancellationTokenPtr token) {
    const auto& base = *request.nativeBase;
    const auto track = Waveforms::Track::ordinal(base.audioOrdinal);
    // An identity timeline plays the file as it is, so the file is read directly. Any other
    // timeline is first turned into a composition of the same file, and the waveform follows the
    // edit.
    if (request.timeline.isIdentity()) {
        VideoAudioWaveform whole = co_await Waveforms::analyzePreview(
            Waveforms::Asset::file(base.url), track, request.duration, std::nullopt, token);
        co_return whole;
    }
    QCoro::Task<av::Composition> building =
        BaseTimelineService::prepare(base.url, request.timeline, tools, token);
    auto composition = std::make_shared<const av::Composition>(co_await std::move(building));
    VideoAudioWaveform edited = co_await Waveforms::analyzePreview(
        Waveforms::Asset::of(std::move(composition)), track, request.duration, std::nullopt, token);
    co_return edited;
}

} // namespace

QCoro::Task<VideoAudioWaveform>
PrimaryTimelineWaveformModel::analyze(PrimaryTimelineWaveformRequest request, QString ffmpeg,
                                      QString ffprobe, QString referenceDirectory,
                                      CancellationTokenPtr token) {
    check(token);
    const double d = request.duration;
    // The isfinite test has to stay: NaN makes both comparisons false and would otherwise pass as
    // a valid duration.
    if (!std::isfinite(d) || d <= 0 || d > Waveforms::longestDuration)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    // Without an audio route no file is opened. The result still carries the full frame count of
    // the duration, with a single zero bin standing for all of it.
    if (!request.hasAudioRoute())
        co_return VideoAudioWaveform{silentKey(d),
                                     d,
                                     VideoAudioClip::sampleRate,
                                     VideoAudioClip::audioFrame(d),
                                     {VideoAudioWaveform::Bin::zero()}};
    const MediaTools tools{ffmpeg, ffprobe};

    if (request.preparedPCM) {
        auto read = co_await attempt(
            Waveforms::analyzePreview(Waveforms::Asset::file(*request.preparedPCM),
                                      Waveforms::Track::ordinal(0), d, std::nullopt, token),
            token);
        if (read)
            co_return std::move(*read);
    }
    // The composition is used only when the route has no webcam pieces, since their sound would be
    // absent from it.
    if (request.mixedBase && request.route.pieces.empty()) {
        auto read = co_await attempt(
            Waveforms::analyzePreview(Waveforms::Asset::of(request.mixedBase->asset),
                                      request.mixedBase->track, d, std::nullopt, token),
            token);
        if (read)
            co_return std::move(*read);
    }
    if (request.nativeBase) {
        auto read = co_await attempt(readNativeBase(request, tools, token), token);
        if (read)
            co_return std::move(*read);
    }

    // Tested before the temporary folder is made and anything is rendered into it.
    if (VideoAudioClip::audioFrame(d) > largestRenderedFrameCount)
        throw VideoAudioMixError(
            QStringLiteral("Для построения аудиоволны требуется больше 8 ГБ PCM."));
    // Removed with everything the services wrote into it on every way out.
    const WorkFolder work = TemporaryFolder::makeWorkFolder(workFolderPrefix);

    if (!request.route.pieces.empty())
        // The webcam recording's sound is not prepared for the primary soundtrack yet.
        throw VideoAudioMixError(QStringLiteral("звук вебкамеры ещё не подготовлен."));
    std::optional<QString> reference;
    std::optional<std::int64_t> stream;
    if (request.streamIndex) {
        // An unedited timeline can use the source file with its own stream index. An edited one
        // gets a rendered reference file, whose sound is then addressed as stream 0, whatever the
        // index was in the source.
        if (request.timeline.isIdentity()) {
            reference = request.source;
            stream = *request.streamIndex;
        } else {
            QCoro::Task<QString> rendering = BaseTimelineService::audioReference(
                request.source, request.timeline, request.streamIndex, tools, referenceDirectory,
                token);
            reference = co_await std::move(rendering);
            stream = 0;
        }
    }
    // Both are still empty when the request names no stream, even if it reported an audio route
    // earlier.
    if (!reference || !stream)
        throw MorvaneError(MorvaneError::Case::noAudioTrack);

    // One clip covers the whole range from 0 to d. Its fresh id is also the key under which the
    // prepared source is looked up below, so the copy placed in the request must keep it.
    VideoAudioClip clip;
    clip.id = QUuid::createUuid();
    clip.name = QStringLiteral("Основная дорожка");
    clip.sourcePath = *reference;
    clip.sourceStreamIndex = *stream;
    clip.sourceDuration = d;
    clip.start = 0;
    clip.end = d;
    VideoAudioPreparationRequest preparation;
    preparation.clips = {clip};
    preparation.originalPath = *reference;
    preparation.sourceDuration = d;
    preparation.ffmpeg = ffmpeg;
    preparation.ffprobe = ffprobe;
    // Files written here vanish with the work folder when this coroutine ends, so the waveform has
    // to be read completely before returning.
    preparation.cacheDirectory = work.path();
    QCoro::Task<VideoAudioRealtimeMaterials> preparing =
        VideoAudioMixService::prepareRealtime(std::move(preparation), {}, token);
    const VideoAudioRealtimeMaterials materials = co_await std::move(preparing);
    const auto source = materials.sources.find(clip.id);
    if (source == materials.sources.end())
        throw MorvaneError(MorvaneError::Case::noAudioTrack);
    QCoro::Task<VideoAudioWaveform> reading = Waveforms::analyze(source->second, token);
    VideoAudioWaveform rendered = co_await std::move(reading);
    check(token);
    // The prepared sound may differ from the requested length by one millisecond: for d = 10, a
    // duration of 10.0005 is accepted and 10.002 is refused.
    if (!rendered.isValid() || std::abs(rendered.duration - d) > 0.001)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    co_return rendered;
}

} // namespace morvane
