/*
 * Reads and writes what word times were measured against, and checks its form. Reading does not
 * run that check, so a caller that needs it calls isValid itself.
 */
#include "subtitles/SubtitleWordTimingContext.h"

#include "platform/JsonReader.h"

namespace morvane {

namespace {

bool isDigestText(const QString& text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Uppercase A–F fails too, so one digest cannot pass in two spellings and identities can
        // be compared as plain strings.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

} // namespace

bool SubtitleWordTimingContext::isValid() const {
    return isDigestText(sourceIdentity) && isDigestText(clockIdentity) && audioStreamIndex >= 0 &&
           audioStreamIndex <= 4096;
}

void to_json(Json& j, const SubtitleWordTimingContext& value) {
    j = Json{{"sourceIdentity", value.sourceIdentity},
             {"clockIdentity", value.clockIdentity},
             {"audioStreamIndex", value.audioStreamIndex}};
}

void from_json(const Json& j, SubtitleWordTimingContext& value) {
    const ObjectReader r(j);
    value.sourceIdentity = r.required<QString>("sourceIdentity");
    value.clockIdentity = r.required<QString>("clockIdentity");
    value.audioStreamIndex = r.required<std::int64_t>("audioStreamIndex");
}

} // namespace morvane
