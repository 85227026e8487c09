#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioLiveMixer.h"
#include "audio/VideoAudioPreparedClip.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "platform/CancellationToken.h"
#include "platform/av/AudioMix.h"
#include "platform/av/AudioSource.h"
#include "platform/av/Composition.h"

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// Builds the composition the editor plays while added audio is part of the edit: the source
// movie's picture, optionally one of its own sound tracks, and the added clips, either one
// track per clip read from its prepared file (prepare) or live through a mixer that the player
// item carries as its timeline sound (prepareRealtime, what the editor uses). Keeps no state and
// writes no files.
namespace VideoAudioPreview {

struct Prepared {
    // The movie the player plays.
    av::Composition asset;
    // Added clip id → the composition track that plays the clip's prepared file.
    std::map<QUuid, int> audioTrackIDs;
    // The track of the source's own sound, when one was asked for.
    std::optional<int> originalAudioTrackID;
    // The source movie's duration, seconds (not the composition's).
    double duration = 0;
    // Added clip id → the prepared clip its track plays.
    std::map<QUuid, VideoAudioPreparedClip> clips;
    // The mixer of a realtime preparation.
    std::shared_ptr<VideoAudioLiveMixer> liveMixer;

    // The tracks this service added for clips, beside the source's own sound.
    std::set<int> importedTrackIDs() const;
    // What the player item carries as its timeline sound: the live mixer's, null without one.
    std::shared_ptr<av::AudioSource> timelineAudioSource() const;
};

// The composition of the source movie at `sourcePath` with its video track under the track's
// own id, the source's sound track number `originalAudioOrdinal` (0-based among its audio
// tracks) when given, and one track per enabled clip playing the clip's prepared file from the
// clip's start. Throws MorvaneError::invalidRange (invalid clips, two prepared clips with one
// id, a negative ordinal, a source without a usable duration or a clip ending more than 1 ms
// after it), ::videoNotPlayable (no usable video track), ::noAudioTrack (no such sound track,
// a prepared file without sound), VideoAudioPreviewError::missingFile (a source or prepared
// file is gone), ::notPrepared (no prepared clip made for the clip as it is), ::incompleteAudio
// (a prepared file shorter than the clip's window, an empty window), MediaError when a file
// cannot be opened, and CancelledError.
QCoro::Task<Prepared> prepare(QString sourcePath, std::optional<int> originalAudioOrdinal,
                              std::vector<VideoAudioClip> clips,
                              std::vector<VideoAudioPreparedClip> prepared,
                              CancellationTokenPtr token = {});

// The live form: a mixer for the clips and their materials, its first window mixed around `at`
// (seconds), and the composition of the picture and the requested source sound; the result's
// timeline sound is the mixer's. Throws the errors of VideoAudioLiveMixer::prepare and of
// prepare().
QCoro::Task<Prepared> prepareRealtime(QString sourcePath, std::optional<int> originalAudioOrdinal,
                                      std::vector<VideoAudioClip> clips,
                                      VideoAudioRealtimeMaterials materials, double at,
                                      CancellationTokenPtr token = {});

// The live form over a movie that is already a composition (the edited main track brought to
// the timeline's length): a mixer for the clips over the composition's duration, its first
// window mixed around `at`, and `asset` itself as the movie, its audio track number
// `originalAudioOrdinal` (0-based among its audio tracks) standing for the source's own sound.
// Throws MorvaneError::invalidRange (invalid clips, a negative ordinal, an empty composition),
// ::noAudioTrack (no such audio track) and the errors of VideoAudioLiveMixer::prepare.
QCoro::Task<Prepared> prepareRealtime(av::Composition asset,
                                      std::optional<int> originalAudioOrdinal,
                                      std::vector<VideoAudioClip> clips,
                                      VideoAudioRealtimeMaterials materials, double at,
                                      CancellationTokenPtr token = {});

// The audio mix of a live preparation for the current clips: the source's own sound at volume 1
// from time 0; gains and ducking are the mixer's. Throws MorvaneError::invalidRange for an
// invalid clip list and VideoAudioPreviewError::notPrepared ("Аудио") when the mixer cannot
// play the clips.
av::AudioMix audioMix(const Prepared& prepared, const std::vector<VideoAudioClip>& clips);

} // namespace VideoAudioPreview
} // namespace morvane
