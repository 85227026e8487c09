#include "timeline/BaseTimelineSpan.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"

#include <algorithm>

namespace morvane {

namespace {

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

bool BaseTimelineSpan::isValidName(const QString& name) {
    // Line-break scalars always begin a grapheme cluster, so testing the scalars is testing
    // the first scalar of each character.
    return !name.isEmpty() && hasAtMostGraphemes(name, maximumNameLength) &&
           std::none_of(name.begin(), name.end(), isLineBreak);
}

void to_json(Json& j, const BaseTimelineSpan& span) {
    j = Json{{"id", span.id},
             {"sourceStart", span.sourceStart},
             {"sourceEnd", span.sourceEnd},
             {"isBlack", span.isBlack}};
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
    span.isBlack = r.optional<bool>("isBlack", false);
    span.source = r.optional<BaseTimelineSource>("source");
    span.name = r.optional<QString>("name");
}

} // namespace morvane
