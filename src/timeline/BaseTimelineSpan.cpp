/*
 * Converts spans of the main track to and from JSON and checks the names they may carry. The
 * writer and the reader spell the same keys separately, so a key renamed in one must be renamed in
 * the other.
 */
#include "timeline/BaseTimelineSpan.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "platform/LineBreak.h"

#include <algorithm>

namespace morvane {

bool BaseTimelineSpan::isValidName(const QString& name) {
    // Line-break scalars always begin a grapheme cluster, so testing the scalars is testing
    // the first scalar of each character.
    return !name.isEmpty() && hasAtMostGraphemes(name, maximumNameLength) &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return isLineBreak(c.unicode()); });
}

void to_json(Json& j, const BaseTimelineSpan& span) {
    j = Json{{"id", span.id},
             {"sourceStart", span.sourceStart},
             {"sourceEnd", span.sourceEnd},
             {"isBlack", span.isBlack}};
    // An absent source or name leaves its key out of the object.
    if (span.source)
        j["source"] = *span.source;
    if (span.name)
        j["name"] = *span.name;
}

void from_json(const Json& j, BaseTimelineSpan& span) {
    ObjectReader r(j);
    span.id = r.required<QUuid>("id");
    span.sourceStart = r.required<double>("sourceStart");
    span.sourceEnd = r.required<double>("sourceEnd");
    // The writer puts this key in every object, yet one without it reads as not black.
    span.isBlack = r.optional<bool>("isBlack", false);
    span.source = r.optional<BaseTimelineSource>("source");
    span.name = r.optional<QString>("name");
}

} // namespace morvane
