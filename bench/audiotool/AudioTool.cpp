// audiotool: the audio engine's developer program.
//
//   audiotool envelope CLIP.json RMS.json [TIME...]
//
// Builds the ducking envelope of the clip (a clip object as the project file stores it) under
// the level curve of its side chain (a {"step", "duration", "levels"} object) and prints, as
// JSON, the gain table with its origin, interval end, return length and sections, and the gain
// at each TIME (seconds after the clip's start). Both files go through the project's checked
// readers: a missing key or a mistyped value is reported with its path.
//
//   audiotool rms FILE STREAM DURATION [CACHE]
//
// Measures the 20 ms level curve of audio stream STREAM (as ffprobe numbers it) of FILE over
// DURATION seconds, with the ffmpeg and ffprobe the program finds, through the added-audio
// cache CACHE (the default cache folder when absent), and prints it as JSON.
//
//   audiotool prepare CLIPS.json [CACHE]
//
// Prepares the enabled clips of CLIPS.json, an object {"clips": [clip objects as the project
// file stores them], "sourceDuration": seconds, "originalPath": the source video (optional),
// "originalAudioStreamIndex": its side-chain stream (optional)}, through the added-audio cache
// CACHE (the default cache folder when absent), and prints, as JSON, each clip's id, prepared
// file and cache key. Run again on unchanged input it finds every file and writes nothing.
//
//   audiotool speed-prepare PROJECT FRAGMENT
//
// Prepares the retimed material of fragment FRAGMENT (its name, or its number from 1) of the
// project file PROJECT as the editor does for the speed preview: the source as the main track
// (edited when the project edits it), the clock over the longest of the display axis, the
// fragment and its enabled overlays, the chosen audio stream, the speed sound cache. Prints, as
// JSON, the output length, the composition's tracks with their piece counts, the cache files
// and the request's signature. Run again on an unchanged project it runs no ffmpeg.

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioRMS.h"
#include "document/EditorProject.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"
#include "speed/render/VideoSpeedPreparation.h"
#include "tools/ToolLocator.h"

#include <QCoreApplication>

#include <QFile>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

using namespace morvane;

namespace {

constexpr const char* usage = "usage: audiotool envelope CLIP.json RMS.json [TIME...]\n"
                              "       audiotool rms FILE STREAM DURATION [CACHE]\n"
                              "       audiotool prepare CLIPS.json [CACHE]\n"
                              "       audiotool speed-prepare PROJECT FRAGMENT\n";

// The clips to prepare and what they are prepared against.
struct PreparationInput {
    std::vector<VideoAudioClip> clips;
    double sourceDuration = 0;
    QString originalPath;
    std::optional<std::int64_t> originalAudioStreamIndex;
};

void from_json(const Json& j, PreparationInput& input) {
    const ObjectReader r(j);
    input.clips = r.required<std::vector<VideoAudioClip>>("clips");
    input.sourceDuration = r.required<double>("sourceDuration");
    input.originalPath = r.optional<QString>("originalPath", QString());
    input.originalAudioStreamIndex = r.optional<std::int64_t>("originalAudioStreamIndex");
}

template <class T> T readFile(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string(path) + ": " + file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    try {
        return decode<T>(parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size()))));
    } catch (const JsonError& error) {
        throw std::runtime_error(std::string(path) + ": " +
                                 (error.path().empty() ? "" : error.path() + ": ") +
                                 error.reason());
    }
}

// A gain as the shortest decimal that reads back as the same 32-bit value.
Json number(float value) {
    return Json::parse(fmt::format("{}", value));
}

Json gainsOf(const std::vector<float>& values) {
    Json list = Json::array();
    for (const float value : values)
        list.push_back(number(value));
    return list;
}

Json tableOf(const VideoAudioDuckingEnvelope& envelope) {
    Json j{{"step", envelope.step()},
           {"originLocalFrame", envelope.originLocalFrame()},
           {"returnFrameCount", envelope.returnFrameCount()},
           {"gains", gainsOf(envelope.gains())}};
    putOptional(j, "endLocalFrame", envelope.endLocalFrame());
    return j;
}

int envelope(int argc, char* argv[]) {
    const auto clip = readFile<VideoAudioClip>(argv[2]);
    const auto reference = readFile<VideoAudioRMS>(argv[3]);
    const VideoAudioDuckingEnvelope envelope(clip, &reference);

    Json result = tableOf(envelope);
    result["tableValueCount"] = envelope.tableValueCount();
    if (!envelope.sections().empty()) {
        Json sections = Json::array();
        for (const auto& section : envelope.sections()) {
            Json j = tableOf(section.envelope);
            j["start"] = section.start;
            j["end"] = section.end;
            sections.push_back(j);
        }
        result["sections"] = sections;
    }
    Json times = Json::array();
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const double t = QString::fromLocal8Bit(argv[i]).toDouble(&ok);
        if (!ok)
            throw std::runtime_error(std::string("not a time: ") + argv[i]);
        times.push_back({{"time", t}, {"gain", number(envelope.gain(t))}});
    }
    result["gainAtLocalTime"] = times;
    std::printf("%s\n", JsonWriter::writePretty(result).c_str());
    return 0;
}

double numberArgument(const char* text) {
    bool ok = false;
    const double value = QString::fromLocal8Bit(text).toDouble(&ok);
    if (!ok)
        throw std::runtime_error(std::string("not a number: ") + text);
    return value;
}

MediaTools locatedTools() {
    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!tools.ffmpeg || !tools.ffprobe)
        throw std::runtime_error("ffmpeg and ffprobe are needed");
    return tools;
}

// Runs the engine's task on this thread's event loop and hands back its value or its error.
template <class T> T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr failure;
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            value = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
    }());
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*value);
}

int rms(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const MediaTools tools = locatedTools();
    const QString file = QString::fromLocal8Bit(argv[2]);
    bool isIndex = false;
    const qlonglong stream = QString::fromLocal8Bit(argv[3]).toLongLong(&isIndex);
    if (!isIndex)
        throw std::runtime_error(std::string("not a stream index: ") + argv[3]);
    const double duration = numberArgument(argv[4]);
    const QString cache =
        argc > 5 ? QString::fromLocal8Bit(argv[5]) : VideoAudioMixService::defaultCacheDirectory();
    const VideoAudioRMS curve =
        await(VideoAudioMixService::rms(file, stream, duration, *tools.ffmpeg, *tools.ffprobe,
                                        cache, {}, CancellationToken::create()));
    const Json result{
        {"step", curve.step}, {"duration", curve.duration}, {"levels", gainsOf(curve.levels)}};
    std::printf("%s\n", JsonWriter::writePretty(result).c_str());
    return 0;
}

int prepare(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const MediaTools tools = locatedTools();
    const auto input = readFile<PreparationInput>(argv[2]);
    VideoAudioPreparationRequest request{
        .clips = input.clips,
        .originalPath = input.originalPath,
        .originalAudioStreamIndex = input.originalAudioStreamIndex,
        .sourceDuration = input.sourceDuration,
        .ffmpeg = *tools.ffmpeg,
        .ffprobe = *tools.ffprobe,
        .cacheDirectory = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                   : VideoAudioMixService::defaultCacheDirectory(),
    };
    const std::vector<VideoAudioPreparedClip> prepared =
        await(VideoAudioMixService::prepare(std::move(request), {}, CancellationToken::create()));
    Json result = Json::array();
    for (const VideoAudioPreparedClip& entry : prepared)
        result.push_back({{"id", Uuid::text(entry.clip.id)},
                          {"path", entry.path},
                          {"cacheKey", entry.cacheKey}});
    std::printf("%s\n", JsonWriter::writePretty(result).c_str());
    return 0;
}

// The fragment named `key`, or numbered so from 1.
const ClipSegment& fragmentOf(const EditorProject& project, const QString& key) {
    for (const ClipSegment& clip : project.segments)
        if (clip.name == key)
            return clip;
    bool isNumber = false;
    const int number = key.toInt(&isNumber);
    if (!isNumber || number < 1 || std::size_t(number) > project.segments.size())
        throw std::runtime_error("no fragment " + key.toStdString());
    return project.segments[std::size_t(number) - 1];
}

int speedPrepare(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const MediaTools tools = locatedTools();
    const auto project = readFile<EditorProject>(argv[2]);
    const ClipSegment& clip = fragmentOf(project, QString::fromLocal8Bit(argv[3]));
    const av::MediaAsset source = av::MediaAsset::open(project.sourcePath);
    const av::MediaTrack* picture = source.firstVideoTrack();
    if (!picture)
        throw std::runtime_error("the source has no picture");
    // The clock covers the display axis, the fragment and its enabled overlays.
    double duration = project.baseTimeline ? project.baseTimeline->duration() : source.duration();
    duration = std::max(duration, clip.end);
    for (const VideoMediaOverlay& overlay : clip.videoMedia)
        if (overlay.enabled)
            duration = std::max(duration, overlay.end);
    std::optional<std::int64_t> stream;
    if (project.audioStreamIndex)
        stream = *project.audioStreamIndex;
    else if (const av::MediaTrack* sound = source.firstAudioTrack())
        stream = sound->streamIndex;
    const auto request = VideoSpeedPreparation::Request::make(
        QUrl::fromLocalFile(project.sourcePath), std::nullopt, project.baseTimeline, duration,
        stream, picture->naturalSize().width(), picture->naturalSize().height(), clip);
    const VideoSpeedPreparation::Prepared prepared = await(VideoSpeedPreparation::prepare(
        request, *tools.ffmpeg, *tools.ffprobe, {}, {}, CancellationToken::create()));
    Json tracks = Json::array();
    for (const av::CompositionTrack& track : prepared.media.asset.tracks())
        tracks.push_back({{"id", track.id},
                          {"type", track.type == av::MediaType::video ? "video" : "audio"},
                          {"pieces", track.segments.size()}});
    Json cacheFiles = Json::array();
    for (const QUrl& url : prepared.cacheURLs)
        cacheFiles.push_back(url.toLocalFile());
    const Json result{{"length", av::MediaTime::seconds(prepared.media.asset.duration())},
                      {"outputDuration", prepared.clock.outputDuration()},
                      {"tracks", tracks},
                      {"cacheFiles", cacheFiles},
                      {"signature", request.signature()}};
    std::printf("%s\n", JsonWriter::writePretty(result).c_str());
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!(command == "envelope" && argc >= 4) && !(command == "rms" && argc >= 5 && argc <= 6) &&
        !(command == "prepare" && argc >= 3 && argc <= 4) &&
        !(command == "speed-prepare" && argc == 4)) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        if (command == "prepare")
            return prepare(argc, argv);
        if (command == "speed-prepare")
            return speedPrepare(argc, argv);
        return command == "rms" ? rms(argc, argv) : envelope(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "audiotool: %s\n", error.what());
        return 1;
    }
}
