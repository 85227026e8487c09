#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioPrimaryMixService.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <vector>

namespace morvane {

// The own sound of inserted videos and webcam pieces as added-audio clips, for the export's mix,
// its side chains and the preview's side chains. Stateless; neither function changes the
// overlays. Each distinct file is probed once per call (its audio streams, then the facts of the
// first one), and the token is checked before each overlay that is taken.
namespace VideoMediaExport {

// The clip that plays an overlay's sound: the overlay's id, its logical audio track, name, file,
// source duration and offset, start, end and gain, stream `streamIndex` of the file, enabled as
// the overlay is, no ducking. The one mapping of an overlay to a clip.
VideoAudioClip audioClip(const VideoMediaOverlay& overlay, std::int64_t streamIndex);

// The clips heard in the mix: the webcam recording's sound under the webcam pieces among
// `overlays` (made once for all of them with an empty keep list in the added-audio cache; none
// when the service returns none), then one clip per enabled, unmuted inserted video whose file
// has an audio stream, in overlay order. Pictures, disabled and muted videos and files without
// sound give nothing. Throws CancelledError, the errors of the probes
// (VideoAudioMixService::originalAudioStreamIndices, inspect) and of the webcam service; no
// partial list is returned.
QCoro::Task<std::vector<VideoAudioClip>> audioClips(std::vector<VideoMediaOverlay> overlays,
                                                    QString ffprobe, CancellationTokenPtr token);

// audioClips() with the webcam service given (the standard one is
// WebcamAudioService::materialize).
QCoro::Task<std::vector<VideoAudioClip>>
audioClipsWith(VideoAudioPrimaryMixService::WebcamAudio webcamAudio,
               std::vector<VideoMediaOverlay> overlays, QString ffprobe,
               CancellationTokenPtr token);

// The clips whose sound may drive side-chain ducking: one per enabled video overlay whose file
// has an audio stream, muted or not, webcam pieces included (each with its own file, its group
// as track), in overlay order. Throws as audioClips() does.
QCoro::Task<std::vector<VideoAudioClip>> sidechainClips(std::vector<VideoMediaOverlay> overlays,
                                                        QString ffprobe,
                                                        CancellationTokenPtr token);

} // namespace VideoMediaExport

} // namespace morvane
