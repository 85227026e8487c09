#include "timeline/BaseTimelineSource.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"

#include <QHashFunctions>

#include <cmath>

namespace morvane {

QUrl BaseTimelineSource::url() const {
    return QUrl::fromLocalFile(path);
}

bool BaseTimelineSource::isValid() const {
    return path.startsWith(u'/') && hasAtMostGraphemes(path, maximumPathLength) &&
           std::isfinite(duration) && duration > 0 && duration <= maximumDuration;
}

size_t qHash(const BaseTimelineSource& source, size_t seed) {
    // -1 and 2 keep an absent flag apart from false and true.
    const int image = source.isImage ? int(*source.isImage) + 1 : -1;
    // +0.0 folds -0.0 onto 0.0: the two compare equal, so they must hash alike.
    return qHashMulti(seed, source.path, source.duration + 0.0, image);
}

void to_json(Json& j, const BaseTimelineSource& source) {
    j = Json{{"path", source.path}, {"duration", source.duration}};
    if (source.isImage)
        j["isImage"] = *source.isImage;
}

void from_json(const Json& j, BaseTimelineSource& source) {
    ObjectReader r(j);
    source.path = r.required<QString>("path");
    source.duration = r.required<double>("duration");
    source.isImage = r.optional<bool>("isImage");
}

} // namespace morvane
