#include "subtitles/SubtitleTrack.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "subtitles/SubtitleText.h"

#include <QSet>

#include <cmath>

namespace morvane {

namespace {

// Sub-tracks of sub-tracks are read (validity refuses them), but a document nesting them
// without end must not exhaust the stack of the recursive reader.
constexpr int maximumReadNesting = 8;

bool cueIsValid(const SubtitleCue& cue, const SubtitleTrack& track) {
    if (!std::isfinite(cue.start) || !std::isfinite(cue.end) || !(cue.start < cue.end) ||
        !(track.start <= cue.start) || !(cue.end <= track.end + 0.001))
        return false;
    if (SubtitleText::trimmed(cue.text).isEmpty())
        return false;
    // A text of at most 2000 UTF-16 units cannot hold more characters: skip the count.
    if (cue.text.size() > SubtitleTrack::maximumCueCharacters &&
        graphemeCount(cue.text) > SubtitleTrack::maximumCueCharacters)
        return false;
    if (cue.text.contains(QChar(u'\0')))
        return false;
    if (!cue.wordsAreValid())
        return false;
    return !cue.typography || cue.typography->isValid(cue.displayWordCount(), cue.end - cue.start);
}

bool contextIsValid(const SubtitleTrack& track) {
    if (!track.wordTimingContext)
        return true;
    const SubtitleWordTimingContext& context = *track.wordTimingContext;
    if (!context.isValid() || context.audioStreamIndex != track.audioStreamIndex)
        return false;
    if (!track.timelineTracks)
        return true;
    for (const SubtitleTrack& subTrack : *track.timelineTracks) {
        const auto& own = subTrack.wordTimingContext;
        if (!own || own->sourceIdentity != context.sourceIdentity ||
            own->clockIdentity != context.clockIdentity ||
            own->audioStreamIndex != context.audioStreamIndex ||
            subTrack.audioStreamIndex != context.audioStreamIndex)
            return false;
    }
    return true;
}

void readTrack(const Json& j, SubtitleTrack& value, int nesting) {
    const ObjectReader r(j);
    value.start = r.required<double>("start");
    value.end = r.required<double>("end");
    value.audioStreamIndex = r.required<std::int64_t>("audioStreamIndex");
    value.language = r.required<QString>("language");
    value.cues = r.required<CowVector<SubtitleCue>>("cues");
    value.style = r.required<SubtitleStyle>("style");
    value.burnIn = r.required<bool>("burnIn");
    value.wordTimingContext = r.optional<SubtitleWordTimingContext>("wordTimingContext");
    value.timelineTracks.reset();
    if (!r.has("timelineTracks"))
        return;
    try {
        const Json& list = j.at("timelineTracks");
        if (!list.is_array())
            throw JsonError({}, "expected an array");
        if (nesting >= maximumReadNesting)
            throw JsonError({}, "sub-tracks nested too deeply");
        std::vector<SubtitleTrack> subTracks(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            try {
                readTrack(list[i], subTracks[i], nesting + 1);
            } catch (const JsonError& e) {
                throw e.insideElement(i);
            }
        }
        value.timelineTracks = CowVector<SubtitleTrack>(std::move(subTracks));
    } catch (const JsonError& e) {
        throw e.insideMember("timelineTracks");
    }
}

} // namespace

bool SubtitleTrack::isValid() const {
    if (!contextIsValid(*this))
        return false;
    if (timelineTracks) {
        if (timelineTracks->size() > maximumTimelineTracks)
            return false;
        for (const SubtitleTrack& subTrack : *timelineTracks)
            if (subTrack.timelineTracks || !subTrack.isValid())
                return false;
    }
    if (!std::isfinite(start) || !(start >= 0) || !std::isfinite(end) || !(start < end))
        return false;
    if (audioStreamIndex < 0 || !style.isValid() || cues.size() > maximumCues)
        return false;
    QSet<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(cues.size()));
    for (const SubtitleCue& cue : cues) {
        if (ids.contains(cue.id))
            return false;
        ids.insert(cue.id);
    }
    for (const SubtitleCue& cue : cues)
        if (!cueIsValid(cue, *this))
            return false;
    for (std::size_t i = 1; i < cues.size(); ++i)
        if (!(cues[i - 1].end <= cues[i].start + 0.00001))
            return false;
    return true;
}

void to_json(Json& j, const SubtitleTrack& value) {
    j = Json{{"start", value.start},
             {"end", value.end},
             {"audioStreamIndex", value.audioStreamIndex},
             {"language", value.language},
             {"cues", value.cues},
             {"style", value.style},
             {"burnIn", value.burnIn}};
    if (value.timelineTracks)
        j["timelineTracks"] = *value.timelineTracks;
    if (value.wordTimingContext)
        j["wordTimingContext"] = *value.wordTimingContext;
}

void from_json(const Json& j, SubtitleTrack& value) {
    readTrack(j, value, 0);
}

} // namespace morvane
