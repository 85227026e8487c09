/*
 * Builds a composition of two tracks at most, the requested audio stream and the file's first
 * picture track, if it has one. The asset is opened once and checked for a usable duration and the
 * stream before anything is inserted, so a failure leaves no half-made result. Both tracks are
 * then cut to the file's duration, and whichever ends early is padded up to it.
 */
#include "audioextract/editing/AudioExtractionPreviewComposition.h"

#include "core/MorvaneError.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaTime.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace morvane::AudioExtractionPreviewComposition {

namespace {

// Adds the part of `track` inside [0, length) at its own time; nothing when none of it is.
void insert(av::Composition& composition, const QString& path, const av::MediaTrack& track,
            std::int64_t length) {
    // The same `from` serves as source start and target time, which keeps file time and
    // composition time equal. In a 10 s file, a track running from -0.02 s to 10.02 s contributes
    // exactly 0 to 10 s.
    const std::int64_t from = std::max<std::int64_t>(av::MediaTime::ticks(track.start), 0);
    const std::int64_t to = std::min(av::MediaTime::ticks(track.end()), length);
    if (!(to > from))
        return;
    const int id = composition.addTrack(track.type);
    composition.insertTimeRange(id, path, track.id, {from, to - from}, from);
}

} // namespace

av::Composition make(const QString& path, int audioStreamIndex) {
    const av::MediaAsset asset = av::MediaAsset::open(path);
    const double duration = asset.duration();
    // The finiteness test is needed beside the comparison, because NaN <= 0 is false.
    if (!std::isfinite(duration) || duration <= 0)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const std::vector<av::MediaTrack> sounds = asset.tracks(av::MediaType::audio);
    const auto sound = std::find_if(sounds.begin(), sounds.end(), [&](const av::MediaTrack& t) {
        return t.streamIndex == audioStreamIndex;
    });
    if (sound == sounds.end())
        throw MorvaneError(MorvaneError::Case::noAudioTrack);

    const std::int64_t length = av::MediaTime::ticks(duration);
    av::Composition composition;
    insert(composition, path, *sound, length);
    if (const av::MediaTrack* video = asset.firstVideoTrack())
        insert(composition, path, *video, length);
    // The ends are gathered first, so that the composition is not changed while its track list is
    // being walked.
    std::vector<std::pair<int, std::int64_t>> ends;
    for (const av::CompositionTrack& track : composition.tracks())
        ends.emplace_back(track.id,
                          track.segments.empty() ? 0 : track.segments.back().target.end());
    // Sound ending at 9.5 s in a 10 s file gets 0.5 s of empty time; a track that already reaches
    // the end gets none.
    for (const auto& [id, trackEnd] : ends)
        if (trackEnd < length)
            composition.insertEmptyTimeRange(id, {trackEnd, length - trackEnd});
    return composition;
}

} // namespace morvane::AudioExtractionPreviewComposition
