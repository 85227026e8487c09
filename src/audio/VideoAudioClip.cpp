/*
 * Validates added audio clips, converts their times to sample frames and stores them as JSON.
 * Edits such as trimmed() work on a copy and return it only if isValid() accepts it, and valid()
 * adds the rules that concern a whole list. The sidechain queries share one walk over the clips
 * and differ only in the kind of detector source they keep.
 */
#include "audio/VideoAudioClip.h"

#include "platform/GraphemeCount.h"

#include "platform/JsonReader.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// Seconds, equal to 365 days. It bounds source durations and clip ends, and caps the time that
// audioFrame() converts.
constexpr double maximumTime = 31'536'000;
constexpr qsizetype maximumNameLength = 160;
constexpr qsizetype maximumPathBytes = 16'384;
constexpr std::int64_t maximumStreamIndex = 4096;
constexpr std::size_t maximumAddedClips = 128;
// The added clips plus the one synthetic primary-soundtrack clip.
constexpr std::size_t maximumClips = maximumAddedClips + 1;
// Rounding of probed durations may let a window end this far past its source.
constexpr double sourceTolerance = 0.001;

// Accepts absolute paths only. The limit counts UTF-8 bytes rather than QString characters, so a
// Cyrillic letter counts as two.
bool isValidSourcePath(const QString& path) {
    if (path.isEmpty() || !path.startsWith(u'/') || path.contains(QChar(u'\0')))
        return false;
    return path.toUtf8().size() <= maximumPathBytes;
}

// Passes on the detector sources that are active where a clip overlaps the range. The same source
// may be passed more than once; the callers' sets merge the repeats.
template <class Collect>
void forEachActiveSource(const std::vector<VideoAudioClip>& clips, double rangeStart,
                         double rangeEnd, Collect collect) {
    for (const auto& clip : clips) {
        if (!clip.enabled || !clip.ducking.enabled || !clip.intersects(rangeStart, rangeEnd))
            continue;
        // The range is cut to the clip first: a clip from 5 to 20 asked about 0 to 10 is examined
        // from 5 to 10.
        const auto sources = clip.ducking.activeDetectorSources(std::max(rangeStart, clip.start),
                                                                std::min(clip.end, rangeEnd));
        for (const auto& source : sources)
            collect(source);
    }
}

} // namespace

QUuid VideoAudioClip::primaryMixID() {
    static const QUuid id(QStringLiteral("1B46BC3F-1F41-4F44-99D4-0D54A1D00001"));
    return id;
}

// Rounds to the nearest frame, so 0.5 s gives 24,000. Negative, NaN and infinite times all give
// frame 0.
std::int64_t VideoAudioClip::audioFrame(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    // The cap keeps the product far inside the 64-bit range (at most 1,513,728,000,000).
    return std::llround(std::min(seconds, maximumTime) * sampleRate);
}

// Cleans "." and ".." parts and doubled slashes out of the path for the URL; sourcePath itself
// stays as stored.
QUrl VideoAudioClip::sourceURL() const {
    return QUrl::fromLocalFile(QDir::cleanPath(sourcePath));
}

std::int64_t VideoAudioClip::audioStartFrame() const {
    return audioFrame(start);
}

std::int64_t VideoAudioClip::audioEndFrame() const {
    // Even the shortest clip gets one frame: from 1 s to 1.000001 s both ends round to 48,000, so
    // the end becomes 48,001.
    return std::max(audioFrame(end), audioStartFrame() + 1);
}

// A difference of rounded positions, not a rounded duration, so the count always agrees with the
// start and end frames.
std::int64_t VideoAudioClip::audioFrameCount() const {
    return audioEndFrame() - audioStartFrame();
}

std::int64_t VideoAudioClip::sourceOffsetFrame() const {
    return audioFrame(sourceOffset);
}

bool VideoAudioClip::isValid() const {
    const auto sources = ducking.detectorSources();
    // A clip must not be ducked by itself or by the track it lies on, as its own sound would then
    // control its own level.
    if (sources.contains(VideoAudioDuckingSource::audioClip(id)) ||
        sources.contains(VideoAudioDuckingSource::track(logicalTrackID())))
        return false;
    if (id == primaryMixID() && !ducking.isValidForPrimaryMix())
        return false;
    if (!hasAtMostGraphemes(name, maximumNameLength) || !isValidSourcePath(sourcePath))
        return false;
    if (sourceStreamIndex < 0 || sourceStreamIndex > maximumStreamIndex)
        return false;
    // Must come before the range checks: comparisons with NaN are false, so a NaN offset or gain
    // would pass the "less than" and "greater than" tests below.
    if (!std::isfinite(sourceDuration) || !std::isfinite(sourceOffset) || !std::isfinite(start) ||
        !std::isfinite(end) || !std::isfinite(gain))
        return false;
    if (!(sourceDuration > 0 && sourceDuration <= maximumTime) || sourceOffset < 0)
        return false;
    if (!(start >= 0 && start < end && end <= maximumTime))
        return false;
    // The played window must fit in the source. With a duration of 10 and an offset of 4, a length
    // of 6.0005 passes within the tolerance and 6.002 is refused.
    if (sourceOffset + (end - start) > sourceDuration + sourceTolerance)
        return false;
    if (gain < 0 || gain > 4)
        return false;
    return ducking.isValid();
}

bool VideoAudioClip::valid(const std::vector<VideoAudioClip>& clips) {
    if (clips.size() > maximumClips)
        return false;
    // The size check alone would let through 129 added clips with no primary one, so the added
    // clips are counted separately.
    const auto added = std::count_if(clips.begin(), clips.end(),
                                     [](const auto& clip) { return clip.id != primaryMixID(); });
    if (static_cast<std::size_t>(added) > maximumAddedClips)
        return false;
    std::set<QUuid> ids;
    // Refusing repeated ids also limits the list to one primary clip.
    for (const auto& clip : clips)
        if (!ids.insert(clip.id).second)
            return false;
    return std::all_of(clips.begin(), clips.end(), [](const auto& clip) { return clip.isValid(); });
}

// Both comparisons are strict, so a clip from 5 to 10 does not intersect a range that starts at
// 10. A disabled clip intersects nothing.
bool VideoAudioClip::intersects(double rangeStart, double rangeEnd) const {
    return enabled && rangeEnd > start && rangeStart < end;
}

std::optional<VideoAudioClip> VideoAudioClip::trimmed(double newStart, double newEnd) const {
    if (!std::isfinite(newStart) || !std::isfinite(newEnd))
        return std::nullopt;
    VideoAudioClip copy = *this;
    // Moves the source position with the start, so the remaining sound keeps its place on the
    // timeline. With start 10 and offset 3, a new start of 12 gives 5 and 8 gives 1, while 6 gives
    // -1, which isValid() refuses.
    copy.sourceOffset += newStart - start;
    copy.start = newStart;
    copy.end = newEnd;
    if (!copy.isValid())
        return std::nullopt;
    return copy;
}

// Leaves out id, track, name, gain and enabled, so changing those alone still counts as the same
// preparation. URLs are compared, so two spellings that clean to one path match.
bool VideoAudioClip::hasSamePreparation(const VideoAudioClip& other) const {
    return sourceURL() == other.sourceURL() && sourceStreamIndex == other.sourceStreamIndex &&
           sourceDuration == other.sourceDuration && sourceOffset == other.sourceOffset &&
           start == other.start && end == other.end && ducking == other.ducking;
}

// Clips named directly as detectors; requiredSidechainTrackIDs() gives those named by track, and a
// caller needs both for the full set of sources.
std::set<QUuid> VideoAudioClip::requiredSidechainIDs(const std::vector<VideoAudioClip>& clips,
                                                     double rangeStart, double rangeEnd) {
    std::set<QUuid> ids;
    forEachActiveSource(clips, rangeStart, rangeEnd, [&](const VideoAudioDuckingSource& source) {
        if (source.kind == VideoAudioDuckingSource::Kind::audioClip)
            ids.insert(source.id);
    });
    return ids;
}

std::set<QUuid> VideoAudioClip::requiredSidechainTrackIDs(const std::vector<VideoAudioClip>& clips,
                                                          double rangeStart, double rangeEnd) {
    std::set<QUuid> ids;
    forEachActiveSource(clips, rangeStart, rangeEnd, [&](const VideoAudioDuckingSource& source) {
        if (source.kind == VideoAudioDuckingSource::Kind::track)
            ids.insert(source.id);
    });
    return ids;
}

void to_json(Json& j, const VideoAudioClip& clip) {
    j = Json{{"id", clip.id},
             {"name", clip.name},
             {"sourcePath", clip.sourcePath},
             {"sourceStreamIndex", clip.sourceStreamIndex},
             {"sourceDuration", clip.sourceDuration},
             {"sourceOffset", clip.sourceOffset},
             {"start", clip.start},
             {"end", clip.end},
             {"gain", clip.gain},
             {"enabled", clip.enabled},
             {"ducking", clip.ducking}};
    // Without a track the key is left out rather than written as null.
    if (clip.trackID)
        j["trackID"] = *clip.trackID;
}

// Only trackID may be absent. Values are taken as read, with no range checks here; those belong to
// isValid() and valid().
void from_json(const Json& j, VideoAudioClip& clip) {
    const ObjectReader r(j);
    clip.id = r.required<QUuid>("id");
    clip.trackID = r.optional<QUuid>("trackID");
    clip.name = r.required<QString>("name");
    clip.sourcePath = r.required<QString>("sourcePath");
    clip.sourceStreamIndex = r.required<std::int64_t>("sourceStreamIndex");
    clip.sourceDuration = r.required<double>("sourceDuration");
    clip.sourceOffset = r.required<double>("sourceOffset");
    clip.start = r.required<double>("start");
    clip.end = r.required<double>("end");
    clip.gain = r.required<double>("gain");
    clip.enabled = r.required<bool>("enabled");
    clip.ducking = r.required<VideoAudioDucking>("ducking");
}

} // namespace morvane
