#pragma once

#include "audio/VideoAudioClip.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace morvane {

// The webcam recording's sound under its pieces, as one added-audio clip: a cached 48 kHz stereo
// float file laid on the timeline clock (frame n is timeline time n / 48,000) that holds the
// camera's sound, times each piece's gain, wherever an enabled, unmuted piece lies and silence
// elsewhere, up to the latest piece's end. Stateless; `materialize` is the primary mix's
// VideoAudioPrimaryMixService::WebcamAudio.
namespace WebcamAudioService {

// Frames rendered at a time; memory does not grow with the recording.
inline constexpr std::int64_t blockFrames = 8192;

// The name of the returned clip, and of the internal clip that decodes the whole camera sound.
inline const QString clipName = QStringLiteral("Звук вебкамеры");
inline const QString cameraClipName = QStringLiteral("Исходный звук камеры");

// What the service asks of the system: the identity of the camera file and the location of a
// program by name. Tests replace them to change the camera between two readings or to hide
// ffmpeg.
struct Lookups {
    std::function<QString(const QUrl&)> identity;
    std::function<std::optional<QString>(const QString&)> locateExecutable;

    // AudioReplacementService::identity and ToolLocator::locateExecutable.
    static Lookups standard();
};

// Returns none, touching no file, when no piece sounds, the first sounding piece has no webcam
// group, or the first piece's camera file (all pieces are taken to share it) has no audio
// stream. Otherwise returns the clip of "raw-webcam-<key>.caf" in `directory` (made with its
// parents), the key being the SHA-256 (64 lower-case hex digits) of the camera file's identity
// followed by "start:end:offset:gain" of each piece in rendering order joined by ";" (numbers as
// "%.17g"). The clip: the one piece's id (else the group id), the group as track, "Звук вебкамеры",
// stream 0, from 0 to the latest end, gain 1, no ducking. A file of that name with the expected
// frame count is returned at once, before ffmpeg is looked for.
//
// Otherwise ffmpeg (beside `ffprobe` when executable there, else found by name) decodes the
// camera's first audio stream once through the added-audio cache, and a worker renders the
// pieces into ".webcam-<UUID>.caf" (removed on every way out): silence up to each piece, then
// the camera from the piece's offset; a piece that starts before the write position (an
// overlap) plays from there on, read as far into its stretch, and one wholly behind it adds
// nothing. The finished file replaces the cached one in one rename; the cache is then pruned,
// keeping `retaining`, the file and the decoded camera sound.
//
// Throws MorvaneError missingTool("ffmpeg") and noAudioTrack (no decoded sound, or not 48 kHz
// stereo), VideoAudioMixError "Запись камеры не покрывает выбранную часть звука." when the camera
// sound ends inside a piece and "Запись камеры изменилась во время подготовки звука." when the
// camera file's identity or the rendered length differ after the render, CancelledError, and the
// errors of the probes, the identity, the preparation, PcmFile, publishing and pruning.
QCoro::Task<std::optional<VideoAudioClip>>
materialize(std::vector<VideoMediaOverlay> pieces, QString ffprobe, std::vector<QString> retaining,
            QString directory, CancellationTokenPtr token);

// materialize() with the given lookups.
QCoro::Task<std::optional<VideoAudioClip>>
materializeWith(Lookups lookups, std::vector<VideoMediaOverlay> pieces, QString ffprobe,
                std::vector<QString> retaining, QString directory, CancellationTokenPtr token);

} // namespace WebcamAudioService

} // namespace morvane
