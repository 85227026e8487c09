/*
 * Ties a request to the state of its files: making one records a sorted list of file identities,
 * and the later check computes the list afresh and compares. The JSON form carries the recorded
 * identities, so a request read back is still checked against the files as they were when it was
 * made. The signature hashes that JSON and therefore changes with the recorded identities as well
 * as with the settings.
 */
#include "speed/render/VideoSpeedPreparationRequest.h"

#include "audio/AudioReplacementService.h"
#include "audio/VideoAudioMixError.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/crypto/Digest.h"

#include <QUuid>

#include <algorithm>

namespace morvane::VideoSpeedPreparation {
namespace {

void addOnce(std::vector<QUrl>& urls, const QUrl& url) {
    if (std::find(urls.begin(), urls.end(), url) == urls.end())
        urls.push_back(url);
}

// The files a request reads; disabled overlays and clips only when `everything`.
std::vector<QUrl> sources(const Request& request, bool everything) {
    std::vector<QUrl> urls;
    addOnce(urls, request.source);
    addOnce(urls, request.base);
    if (request.timeline)
        for (const BaseTimelineSpan& span : request.timeline->spans)
            if (span.source)
                addOnce(urls, span.source->url());
    // A disabled overlay's file may change without failing the check, since only the full list
    // includes it; the same holds for the audio clips below.
    for (const VideoMediaOverlay& overlay : request.clip.videoMedia)
        if (everything || overlay.enabled)
            addOnce(urls, overlay.sourceURL());
    for (const VideoAudioClip& clip : request.clip.audioClips)
        if (everything || clip.enabled)
            addOnce(urls, clip.sourceURL());
    return urls;
}

std::vector<QString> identities(const Request& request) {
    std::vector<QString> result;
    for (const QUrl& url : sources(request, false))
        result.push_back(AudioReplacementService::identity(url));
    // Sorting makes the recorded list independent of the order in which the clip and the timeline
    // name their files.
    std::sort(result.begin(), result.end());
    return result;
}

QUrl readURL(const ObjectReader& reader, const std::string& key) {
    const QUrl url(reader.required<QString>(key), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw JsonError(key, "expected an absolute URL");
    return url;
}

} // namespace

Request Request::make(QUrl source, std::optional<QUrl> base, std::optional<BaseTimeline> timeline,
                      double duration, std::optional<std::int64_t> audioStream, int width,
                      int height, ClipSegment clip) {
    Request request;
    // The base is filled before the source is moved from; the other way round, a request without a
    // base could get an emptied URL.
    request.base = base.value_or(source);
    request.source = std::move(source);
    request.timeline = std::move(timeline);
    request.duration = duration;
    request.audioStream = audioStream;
    request.width = width;
    request.height = height;
    request.clip = std::move(clip);
    // This comes last because the identities are collected from the fields set above, including
    // the timeline and the clip.
    request.revisions = identities(request);
    return request;
}

std::vector<QUrl> Request::sourceURLs() const {
    return sources(*this, true);
}

void Request::validateSources() const {
    if (identities(*this) != revisions)
        throw VideoAudioMixError(QStringLiteral("Исходные файлы изменились во время подготовки "
                                                "ускорения. Повторите подготовку."));
}

QString Request::signature() const {
    try {
        const std::string text = JsonWriter::write(Json(*this));
        return Digest::sha256(QByteArray::fromStdString(text));
    } catch (const std::exception&) {
        // The text is random on each call, so even the same request gives two different signatures
        // here and cannot match an earlier one.
        return QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
}

void to_json(Json& j, const Request& request) {
    j = Json::object();
    // Full encoding lets the strict parser read the text back: a space in a file name is written
    // as %20.
    j["source"] = request.source.toString(QUrl::FullyEncoded);
    j["base"] = request.base.toString(QUrl::FullyEncoded);
    if (request.timeline)
        j["timeline"] = *request.timeline;
    j["duration"] = request.duration;
    if (request.audioStream)
        j["audioStream"] = *request.audioStream;
    j["width"] = request.width;
    j["height"] = request.height;
    j["clip"] = request.clip;
    j["revisions"] = request.revisions;
}

void from_json(const Json& j, Request& request) {
    const ObjectReader reader(j);
    request.source = readURL(reader, "source");
    request.base = readURL(reader, "base");
    request.timeline = reader.optional<BaseTimeline>("timeline");
    request.duration = reader.required<double>("duration");
    request.audioStream = reader.optional<std::int64_t>("audioStream");
    request.width = reader.required<int>("width");
    request.height = reader.required<int>("height");
    request.clip = reader.required<ClipSegment>("clip");
    // The identities are taken as stored, not computed again; recomputing them would hide any
    // change made to the files since the request was written.
    request.revisions = reader.required<std::vector<QString>>("revisions");
}

} // namespace morvane::VideoSpeedPreparation
