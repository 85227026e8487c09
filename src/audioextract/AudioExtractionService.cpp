#include "audioextract/AudioExtractionService.h"

#include "audioextract/AudioExtractionError.h"
#include "core/MorvaneError.h"
#include "platform/JsonReader.h"
#include "tools/FFmpegExporter.h"
#include "tools/FFprobeService.h"
#include "tools/FilePublishing.h"
#include "tools/OutputGuard.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/SoundInputSeek.h"
#include "tools/SourceDataEnd.h"
#include "tools/SourceIdentity.h"
#include "tools/StagedOutput.h"
#include "tools/StagedPrefixes.h"
#include "tools/WorkItemRemoval.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace morvane::AudioExtractionService {

namespace {

constexpr int mostChannels = 64;

// An integer member that fits an int; none for any other value (a fraction, a text, absent).
std::optional<int> integer(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(value);
    }
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

void checkUnchanged(const AudioExtractionRequest& request) {
    if (TrackingReprojection::sourceIdentity(request.source.url.toLocalFile()) !=
        request.source.sourceIdentity)
        throw AudioExtractionError(changedBeforeSaving);
}

// The MP3 filter: a mono stream sounds on both sides; every stream is resampled from time zero
// with its gaps filled, padded with silence and cut at exactly the request's length.
QString mp3Filter(const AudioExtractionRequest& request) {
    const auto channels = request.source.audioChannels.find(request.audioStreamIndex);
    const bool mono = channels != request.source.audioChannels.end() && channels->second == 1;
    return (mono ? QStringLiteral("pan=stereo|c0=c0|c1=c0,") : QString()) +
           QStringLiteral("aresample=48000:async=1:first_pts=0,apad,atrim=duration=") +
           FFmpegExporter::number(request.duration()) + QStringLiteral(",asetpts=PTS-STARTPTS");
}

} // namespace

QString extensionMessage(const QString& extension) {
    return QStringLiteral("Сохраните выбранный формат с расширением .") + extension +
           QStringLiteral(".");
}

QStringList streamListingArguments(const QString& path) {
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-show_entries"),
            QStringLiteral("stream=index,codec_type,channels"),
            QStringLiteral("-of"),
            QStringLiteral("json"),
            path};
}

std::map<int, int> audioChannels(const QByteArray& json) {
    const Json document = parseJson(std::string_view(json.constData(), std::size_t(json.size())));
    if (!document.is_object())
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    const auto streams = document.find("streams");
    if (streams == document.end() || !streams->is_array() ||
        !std::all_of(streams->begin(), streams->end(),
                     [](const Json& stream) { return stream.is_object(); }))
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    std::map<int, int> channels;
    for (const Json& stream : *streams) {
        const auto type = stream.find("codec_type");
        if (type == stream.end() || !type->is_string() || type->get<std::string>() != "audio")
            continue;
        const std::optional<int> index = integer(stream, "index");
        const std::optional<int> count = integer(stream, "channels");
        if (index && count && *count >= 1 && *count <= mostChannels)
            channels[*index] = *count;
    }
    return channels;
}

QStringList exportArguments(const AudioExtractionRequest& request, const QString& output,
                            std::optional<double> pictureStart) {
    QStringList arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                             QStringLiteral("-loglevel"),    QStringLiteral("error"),
                             QStringLiteral("-y"),           QStringLiteral("-abort_on"),
                             QStringLiteral("empty_output"), QStringLiteral("-progress"),
                             QStringLiteral("pipe:1"),       QStringLiteral("-nostats")};
    // Before the input, so that ffmpeg seeks in the file rather than decoding up to it.
    arguments << SoundInputSeek::options(request.start, pictureStart);
    arguments +=
        {QStringLiteral("-i"),   request.source.url.toLocalFile(),
         QStringLiteral("-map"), QStringLiteral("0:") + QString::number(request.audioStreamIndex),
         QStringLiteral("-vn"),  QStringLiteral("-sn"),
         QStringLiteral("-dn"),  QStringLiteral("-map_metadata"),
         QStringLiteral("0"),    QStringLiteral("-map_chapters"),
         QStringLiteral("-1")};
    switch (request.format) {
    case AudioExtractionFormat::original:
        // The stream's own packets: the range falls on its codec's frame boundaries.
        arguments += {QStringLiteral("-ss"),
                      QStringLiteral("0"),
                      QStringLiteral("-t"),
                      FFmpegExporter::number(request.duration()),
                      QStringLiteral("-c:a"),
                      QStringLiteral("copy"),
                      QStringLiteral("-avoid_negative_ts"),
                      QStringLiteral("make_zero")};
        break;
    case AudioExtractionFormat::mp3:
        arguments += {QStringLiteral("-af"),
                      mp3Filter(request),
                      QStringLiteral("-c:a"),
                      QStringLiteral("libmp3lame"),
                      QStringLiteral("-q:a"),
                      QStringLiteral("2"),
                      QStringLiteral("-ar"),
                      QStringLiteral("48000"),
                      QStringLiteral("-ac"),
                      QStringLiteral("2"),
                      QStringLiteral("-id3v2_version"),
                      QStringLiteral("3")};
        break;
    }
    arguments.append(output);
    return arguments;
}

QCoro::Task<AudioExtractionSource> inspect(QUrl url, QString ffprobe, CancellationTokenPtr token) {
    if (!url.isLocalFile())
        throw MorvaneError(MorvaneError::Case::unsupportedFile);
    const QString path = OutputGuard::resolvedPath(url.toLocalFile());
    const QString identity = TrackingReprojection::sourceIdentity(path);

    QCoro::Task<MediaInfo> probing = FFprobeService::mediaInfo(path, ffprobe, token);
    MediaInfo info = co_await std::move(probing);
    token->checkCancellation();
    if (info.width < 1 || info.height < 1 || info.videoStreamIndex < 0)
        throw MorvaneError(MorvaneError::Case::unsupportedFile);

    QCoro::Task<ProcessResult> listing =
        ProcessRunner::run(ffprobe, streamListingArguments(path), token);
    const ProcessResult listed = co_await std::move(listing);
    if (listed.terminationStatus != 0)
        throw MorvaneError::processFailed(QStringLiteral("ffprobe"), listed.terminationStatus,
                                          listed.standardErrorString());
    std::map<int, int> channels = audioChannels(listed.standardOutput);
    token->checkCancellation();

    if (info.audioTracks.empty())
        throw MorvaneError(MorvaneError::Case::noAudioTrack);
    // A file that is gone by now has changed as much as one that was rewritten.
    if (TrackingReprojection::readableSourceIdentity(path) != identity)
        throw AudioExtractionError(changedDuringInspection);
    co_return AudioExtractionSource{QUrl::fromLocalFile(path), std::move(info), identity,
                                    std::move(channels)};
}

QCoro::Task<void> exportAudio(AudioExtractionRequest request, QString ffmpeg, QUrl outputURL,
                              std::function<void(double)> onProgress, CancellationTokenPtr token) {
    token->checkCancellation();
    if (!request.isValid())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    // Only an absolute path reaches ffmpeg as a file: a relative name such as "pipe:0" or
    // "concat:…" would be taken for one of its protocols.
    const QString source = request.source.url.toLocalFile();
    if (!QDir::isAbsolutePath(source))
        throw MorvaneError(MorvaneError::Case::unsupportedFile);
    checkUnchanged(request);
    if (!outputURL.isLocalFile())
        throw MorvaneError(MorvaneError::Case::unsupportedFile);
    const QString destination = OutputGuard::resolvedPath(outputURL.toLocalFile());
    OutputGuard::check(destination, {source});
    const QString extension = request.outputExtension();
    if (StagedOutput::pathExtension(destination).toLower() != extension)
        throw AudioExtractionError(extensionMessage(extension));

    // Beside the destination, so that publishing it is one rename on one file system.
    const QString staged = StagedOutput::path(QFileInfo(destination).absolutePath(),
                                              StagedPrefixes::audioOutput, extension);
    const ScopeExit removeStaged([staged] { removeWorkItem(staged); });
    // Not "-xerror", which fails a recording for its cut last sound frame: a damaged packet is
    // concealed, and a source that ends early is told here rather than padded with silence. The
    // packets read for it also tell where the picture begins, for a read from after the start.
    QCoro::Task<std::optional<av::EdgePackets>> reading =
        SourceDataEnd::check(source, request.start + request.duration(), token);
    const std::optional<av::EdgePackets> packets = co_await std::move(reading);
    const std::optional<double> pictureStart =
        packets && request.start > 0 ? SoundInputSeek::pictureStartIn(*packets) : std::nullopt;
    const QStringList arguments = exportArguments(request, staged, pictureStart);
    if (onProgress)
        onProgress(0);
    QCoro::Task<ProcessResult> running =
        ProcessRunner::run(ffmpeg, arguments, token, {}, request.duration(), false, onProgress);
    const ProcessResult run = co_await std::move(running);
    FFmpegExporter::checkFinished(run);
    token->checkCancellation();
    checkUnchanged(request);
    // The destination may have come into being meanwhile.
    OutputGuard::check(destination, {source});
    // A run that reports success without writing its file wrote nothing, like an empty one.
    if (!QFileInfo::exists(staged) ||
        publishFile(staged, destination, 1, Replace::yes) == PublishOutcome::tooSmall)
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
    if (onProgress)
        onProgress(1);
}

} // namespace morvane::AudioExtractionService
