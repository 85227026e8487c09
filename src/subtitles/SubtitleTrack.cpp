/*
 * Reads, writes, checks, queries and edits a subtitle track together with its sub-tracks. Reading
 * and editing leave values unchecked, and isValid is the gate that a caller has to ask afterwards.
 * Lookups and SRT output test times as half-open spans, so a line that ends where the next begins
 * does not share that instant with it. Changes to lines are carried down into the sub-tracks,
 * where a line is recognised by its exact times because its id there may differ.
 */
#include "subtitles/SubtitleTrack.h"

#include "platform/GraphemeCount.h"
#include "platform/JsonReader.h"
#include "subtitles/SubtitleText.h"

#include <QSet>
#include <QStringList>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Sub-tracks of sub-tracks are read (validity refuses them), but a document nesting them
// without end must not exhaust the stack of the recursive reader.
constexpr int maximumReadNesting = 8;

// Checks one line against its track; order and overlap between lines are left to isValid. The end
// may pass the track's end by 0.001 s, so 10.0005 is accepted in a track ending at 10, but the
// start has no such tolerance. Typography is judged by the count of display words and the line's
// duration.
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

// Without a context there is nothing to compare and the track passes. With one, its stream has to
// be the track's own, and each sub-track needs a context of its own that names the same source,
// clock and stream.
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
    // The target may already hold sub-tracks, and without this reset they would survive a document
    // that has no such key.
    value.timelineTracks.reset();
    if (!r.has("timelineTracks"))
        return;
    try {
        const Json& list = j.at("timelineTracks");
        if (!list.is_array())
            throw JsonError({}, "expected an array");
        // The outermost track has nesting 0, so sub-tracks are read down to level 8. A level 8
        // track that itself has the key is refused, even if its list is empty.
        if (nesting >= maximumReadNesting)
            throw JsonError({}, "sub-tracks nested too deeply");
        std::vector<SubtitleTrack> subTracks(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            try {
                readTrack(list[i], subTracks[i], nesting + 1);
            } catch (const JsonError& e) {
                // The index is added here and the key name in the outer handler, so an error from
                // a nested sub-track gathers its path from the inside out.
                throw e.insideElement(i);
            }
        }
        value.timelineTracks = CowVector<SubtitleTrack>(std::move(subTracks));
    } catch (const JsonError& e) {
        throw e.insideMember("timelineTracks");
    }
}

// "HH:MM:SS,mmm" of a non-negative time, rounded to the millisecond with halves away from
// zero; hours are not wrapped.
QString srtTime(double seconds) {
    // Rounding once, before the split into fields, lets a carry run through all of them: 59.9996 s
    // becomes 60000 ms and prints as 00:01:00,000, not as a second field of 60.
    const long long ms = std::llround(std::max(seconds, 0.0) * 1000);
    const long long hours = ms / 3600000;
    const long long minutes = ms / 60000 - hours * 60;
    const long long wholeSeconds = ms / 1000 - (ms / 60000) * 60;
    return QString::fromStdString(
        fmt::format("{:02d}:{:02d}:{:02d},{:03d}", hours, minutes, wholeSeconds, ms % 1000));
}

// One entry of an SRT text before it is numbered.
struct SrtLine {
    double start = 0;
    double end = 0;
    QString text;
};

} // namespace

// Descends until it meets a track without pieces and returns a copy of that. Such a track is
// returned for whatever time is asked, even one outside its own start and end. A piece list that
// is present but empty gives no track.
std::optional<SubtitleTrack> SubtitleTrack::resolved(double time) const {
    if (!timelineTracks)
        return *this;
    for (const SubtitleTrack& piece : *timelineTracks)
        if (piece.start <= time && time < piece.end)
            return piece.resolved(time);
    return std::nullopt;
}

std::vector<SubtitleCue> SubtitleTrack::clipped(double rangeStart, double rangeEnd) const {
    std::vector<SubtitleCue> result;
    for (const SubtitleCue& cue : cues) {
        SubtitleCue copy = cue;
        // The display words are taken from the uncut line, before the copy's times change.
        copy.words = cue.displayWords();
        copy.start = std::max(cue.start, rangeStart);
        copy.end = std::min(cue.end, rangeEnd);
        // A line from 4 to 8 in the range 5 to 7 becomes 5 to 7. One that ends exactly at the
        // range start is left with equal times and is dropped.
        if (copy.start < copy.end)
            result.push_back(std::move(copy));
    }
    return result;
}

std::optional<SubtitleCue> SubtitleTrack::cue(double time) const {
    for (const SubtitleCue& candidate : cues)
        if (candidate.start <= time && time < candidate.end)
            return candidate;
    return std::nullopt;
}

// Runs the change once, on this track's line, and hands the finished line to the pieces instead of
// running the change again there. A change with side effects therefore takes effect a single time.
void SubtitleTrack::updateCue(const QUuid& id, const std::function<void(SubtitleCue&)>& change) {
    const auto found = std::find_if(
        cues.begin(), cues.end(), [&](const SubtitleCue& candidate) { return candidate.id == id; });
    if (found == cues.end())
        return;
    // The position is kept as an index because mutate() may leave the iterator pointing into the
    // former storage.
    const auto position = static_cast<std::size_t>(found - cues.begin());
    std::vector<SubtitleCue>& list = cues.mutate();
    const SubtitleCue old = list[position];
    change(list[position]);
    // Copied before the sort, after which this position may hold another line.
    const SubtitleCue updated = list[position];
    std::stable_sort(list.begin(), list.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
    if (!timelineTracks)
        return;
    for (SubtitleTrack& piece : timelineTracks->mutate()) {
        const auto same =
            std::find_if(piece.cues.begin(), piece.cues.end(), [&](const SubtitleCue& candidate) {
                return candidate.start == old.start && candidate.end == old.end;
            });
        if (same == piece.cues.end())
            continue;
        // The id is copied out first, since the nested update changes the very list that the
        // iterator points into.
        const QUuid ownID = same->id;
        piece.updateCue(ownID, [&](SubtitleCue& cue) {
            cue = updated;
            cue.id = ownID;
        });
    }
}

void SubtitleTrack::mapTypography(
    const std::function<void(const SubtitleCue&, SubtitleTypography&)>& change) {
    // Asking for write access only when some line has typography avoids detaching shared line
    // storage for nothing.
    if (std::any_of(cues.begin(), cues.end(),
                    [](const SubtitleCue& cue) { return cue.typography.has_value(); }))
        for (SubtitleCue& cue : cues.mutate())
            if (cue.typography) {
                // The callback gets a separate copy to read, so it still sees the old typography
                // while it writes the new one.
                const SubtitleCue unchanged = cue;
                change(unchanged, *cue.typography);
            }
    if (timelineTracks)
        for (SubtitleTrack& piece : timelineTracks->mutate())
            piece.mapTypography(change);
}

QString SubtitleTrack::srt(double rangeStart, double rangeEnd,
                           const std::function<double(double)>& outputTime) const {
    std::vector<SrtLine> lines;
    if (style.displayMode == SubtitleDisplayMode::word) {
        for (const SubtitleCue& line : cues) {
            const CowVector<SubtitleWord> words = line.presentationWords(style);
            for (std::size_t i = 0; i < words.size(); ++i) {
                const SubtitleWord& word = words[i];
                // A word gives way when the next one starts, and the last may run to the line's
                // end. Words at 1.0 to 1.6 and 1.4 to 2.0 give entries 1.0 to 1.4 and 1.4 to 2.0.
                const double next = i + 1 < words.size() ? words[i + 1].start : line.end;
                const double lo = std::max({word.start, line.start, rangeStart});
                const double hi = std::min({next, word.end, line.end, rangeEnd});
                if (lo < hi)
                    lines.push_back({lo, hi, word.text});
            }
        }
    } else {
        for (const SubtitleCue& line : clipped(rangeStart, rangeEnd))
            lines.push_back({line.start, line.end, line.text});
    }

    // The range start is mapped as well, so the file still begins at zero. With a range from 10
    // and a map that halves times, a line at 12 lands at 6 - 5 = 1 s.
    const auto relative = [&](double time) {
        return outputTime ? outputTime(time) - outputTime(rangeStart) : time - rangeStart;
    };
    QStringList blocks;
    // Each block ends in a line break and the join adds another, which makes the blank line that
    // SRT needs between entries.
    for (std::size_t n = 0; n < lines.size(); ++n)
        blocks.push_back(QString::number(n + 1) + u'\n' + srtTime(relative(lines[n].start)) +
                         QStringLiteral(" --> ") + srtTime(relative(lines[n].end)) + u'\n' +
                         SubtitleText::trimmed(lines[n].text) + u'\n');
    return blocks.join(u'\n');
}

bool SubtitleTrack::isValid() const {
    if (!contextIsValid(*this))
        return false;
    if (timelineTracks) {
        if (timelineTracks->size() > maximumTimelineTracks)
            return false;
        // A piece with a piece list of its own is refused before the recursive call, so the check
        // goes just one level down.
        for (const SubtitleTrack& subTrack : *timelineTracks)
            if (subTrack.timelineTracks || !subTrack.isValid())
                return false;
    }
    if (!std::isfinite(start) || !(start >= 0) || !std::isfinite(end) || !(start < end))
        return false;
    if (audioStreamIndex < 0 || !style.isValid() || cues.size() > maximumCues)
        return false;
    // Ids have to be unique because updateCue changes the first line that carries the id, which
    // would put a duplicate out of its reach.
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
    // Neighbours may overlap by up to 0.00001 s to absorb rounding. As the lines are compared in
    // stored order, a list that is clearly out of order fails here too.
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
    // The two optional keys are written only when set, so an absent value reads back as absent.
    if (value.timelineTracks)
        j["timelineTracks"] = *value.timelineTracks;
    if (value.wordTimingContext)
        j["wordTimingContext"] = *value.wordTimingContext;
}

void from_json(const Json& j, SubtitleTrack& value) {
    readTrack(j, value, 0);
}

} // namespace morvane
