#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDucking.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "speed/VideoSpeedClock.h"
#include "speed/render/VideoSpeedComposition.h"
#include "timeline/BaseTimeline.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

// Every sound of a fragment with speed effects prepared as 48 kHz PCM in the audio engine's
// content-addressed caches, with the ducking envelope each one needs on the speed clock: the
// sound sources of its retimed composition.
namespace morvane::VideoSpeedAudioPreparation {

// The sources of one fragment, in this order: the enabled added clips, the enabled sound clips
// of its inserted videos, then the primary soundtrack (the chosen stream of `source` or of the
// edited main track, with the webcam pieces' sound switched in) when it is heard or a clip ducks
// under it. An empty list when nothing sounds; then only the source's streams and the media's
// sound are probed. The decodings that do not wait for the primary soundtrack (the streams of
// the other sources, and the level curve of a muted source's sound) run beside its making; the
// curve of a source that sounds is measured from the rendering its making decodes, so that the
// source is decoded once. Every one has ended when this returns or throws. `duration` is the
// clock's source duration (the display axis). Every file goes into `directory`, which is pruned
// to the engine's 8 GiB at the end keeping `retaining` and the files of the result.
//
// Throws VideoSpeedCompositionError invalidAudio (a duration that is not positive, an invalid
// clock or one of another length, an invalid timeline, overlay or clip list, a clip with the
// primary soundtrack's id, a prepared clip without PCM) before any file for the input checks;
// VideoAudioMixError "Таблица сайдчейна для ускоренного монтажа превышает допустимый размер.
// Сократите диапазон обработки." when the ducking tables would be too large; the errors of the
// services it calls unchanged; CancelledError, checked at entry before the folder is made and
// before the records are built.
QCoro::Task<std::vector<VideoSpeedComposition::Audio>>
prepare(QString source, std::optional<BaseTimeline> timeline, double duration,
        std::optional<std::int64_t> stream, std::vector<VideoMediaOverlay> media,
        std::vector<VideoAudioClip> clips, std::optional<VideoAudioDucking> primaryDucking,
        bool originalMuted, VideoSpeedClock clock, QString ffmpeg, QString ffprobe,
        QString directory, std::vector<QString> retaining, CancellationTokenPtr token);

// The clip as its ducking envelope must cover it on the speed clock: its end moved to the
// source time at which its own clock (anchored at `anchor`) reaches its authored end, at most
// the clock's source duration and never earlier than before. A ducking without interval whose
// timeline's last span (without interval of its own) ended at the old end ends at the new one.
VideoAudioClip envelopeClip(const VideoAudioClip& clip, const VideoSpeedClock& clock,
                            double anchor);

} // namespace morvane::VideoSpeedAudioPreparation
