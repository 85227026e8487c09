#pragma once

#include "platform/Json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace morvane {

// Another media file played inside the main track: an inserted video or still picture.
struct BaseTimelineSource {
    static constexpr qsizetype maximumPathLength = 8192;
    // A still picture gets this duration, so that any length of it can be used.
    static constexpr double maximumDuration = 31536000;

    QString path;
    double duration = 0;
    // True for a still picture; absent for a video. Absent and false are different values.
    std::optional<bool> isImage;

    QUrl url() const;
    bool isValid() const;

    bool operator==(const BaseTimelineSource&) const = default;
};

size_t qHash(const BaseTimelineSource& source, size_t seed = 0);

void to_json(Json& j, const BaseTimelineSource& source);
void from_json(const Json& j, BaseTimelineSource& source);

} // namespace morvane
