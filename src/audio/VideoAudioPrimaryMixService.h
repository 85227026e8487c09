#pragma once

#include "audio/VideoAudioClip.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The primary soundtrack of a fragment: the screencast's own sound with the webcam recording's
// sound switched in wherever an enabled, unmuted webcam piece lies, kept as one file of the
// added-audio cache. Stateless; see VideoAudioPrimaryMixRoute.h and VideoAudioPrimaryMixKey.h
// for the route and the key.
namespace VideoAudioPrimaryMixService {

// The webcam recording's sound under the webcam pieces, as a cached 48 kHz stereo float file laid
// on the timeline (frame 0 at time 0) and returned as a clip; none when the camera adds no
// sound. Arguments: the pieces, ffprobe, the files pruning must keep, the cache folder.
using WebcamAudio = std::function<QCoro::Task<std::optional<VideoAudioClip>>(
    std::vector<VideoMediaOverlay>, QString, std::vector<QString>, QString, CancellationTokenPtr)>;

// The name of the primary-soundtrack clip.
inline const QString clipName = QStringLiteral("Основная дорожка · скринкаст + вебкамера");
// Frames mixed at a time.
inline constexpr std::int64_t mixBlockFrames = 8192;

// Materialises the soundtrack as "raw-main-mix-<key>.caf" in `directory`: exactly
// audioFrame(duration) frames of 48 kHz stereo float, frame f the webcam file's where f lies in a
// webcam stretch [audioFrame(start), audioFrame(end)) and the screencast's elsewhere, silence
// where a file ends or is missing. The screencast (stream `stream` of `reference`, unless muted
// or either is absent) is prepared through the added-audio cache; the webcam sound comes from
// `webcamAudio` (an empty function: the camera adds no sound). A file found under the key with
// the right length is returned at once. Returns the primary-soundtrack clip over the whole file.
//
// The mix runs on a worker (without webcam sound it is the screencast's prepared file itself,
// linked under the mix's name); afterwards the identities of the reference and the recordings are
// taken again, and any change fails with VideoAudioMixError "Основной звук изменился во время
// подготовки. Повторите её." without publishing. The work file ".main-mix-<UUID>.caf" is removed
// on every way out; the cache is pruned after publication, keeping `retaining` and this call's
// files. Throws MorvaneError invalidRange unless 0 < duration ≤ 365 days, noAudioTrack when the
// screencast's stream cannot be found in its preparation, the errors of
// AudioReplacementService::identity, of the preparations, of PcmFile, FileSystemError and
// CancelledError.
QCoro::Task<VideoAudioClip> materialize(std::optional<QString> reference,
                                        std::optional<std::int64_t> stream, double duration,
                                        std::vector<VideoMediaOverlay> media, bool originalMuted,
                                        QString ffmpeg, QString ffprobe, QString directory,
                                        std::vector<QString> retaining, WebcamAudio webcamAudio,
                                        CancellationTokenPtr token);

} // namespace VideoAudioPrimaryMixService

} // namespace morvane
