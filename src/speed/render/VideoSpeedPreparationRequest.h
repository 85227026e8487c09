#pragma once

#include "document/ClipSegment.h"
#include "platform/Json.h"
#include "timeline/BaseTimeline.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane::VideoSpeedPreparation {

// Everything a retimed preparation of one fragment is made from, with the identities of the
// files it reads: equal requests give equal material, and a request tells whether its files
// are still those it was made for.
struct Request {
    // The fragment's source video; its sound is taken from here.
    QUrl source;
    // The file the main track's picture is read from (the source or its proxy).
    QUrl base;
    // The main track's edit; none when it is not edited.
    std::optional<BaseTimeline> timeline;
    // The length of the source axis the speed clock covers, seconds.
    double duration = 0;
    std::optional<std::int64_t> audioStream;
    // The source's frame size, pixels.
    int width = 0;
    int height = 0;
    // The fragment with all its effects; its speed effects make the clock.
    ClipSegment clip;
    // "path:size:mtime" of every file read, sorted.
    std::vector<QString> revisions;

    bool operator==(const Request&) const = default;

    // The request with the identities of its files. `base` none: the source. Throws the errors
    // of AudioReplacementService::identity for a file that cannot be identified.
    static Request make(QUrl source, std::optional<QUrl> base, std::optional<BaseTimeline> timeline,
                        double duration, std::optional<std::int64_t> audioStream, int width,
                        int height, ClipSegment clip);

    // Every file the fragment refers to, disabled overlays and clips included, each once.
    std::vector<QUrl> sourceURLs() const;
    // Throws VideoAudioMixError "Исходные файлы изменились во время подготовки ускорения.
    // Повторите подготовку." when a file's identity is no longer the recorded one, and the
    // identity errors unchanged.
    void validateSources() const;
    // The SHA-256 of the request's canonical JSON as 64 lower-case hex digits; a fresh UUID
    // text, equal to no other signature, when the request cannot be encoded.
    QString signature() const;
};

// Keys "source", "base" (absolute URL text), "timeline" and "audioStream" (only when present),
// "duration", "width", "height", "clip", "revisions"; all but the two optional ones required.
void to_json(Json& j, const Request& request);
void from_json(const Json& j, Request& request);

} // namespace morvane::VideoSpeedPreparation
