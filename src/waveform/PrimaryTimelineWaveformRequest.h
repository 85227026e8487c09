#pragma once

#include "audio/VideoAudioPrimaryMixRoute.h"
#include "media/VideoMediaOverlay.h"
#include "platform/av/Composition.h"
#include "timeline/BaseTimeline.h"
#include "waveform/VideoAudioWaveformTrack.h"

#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

// Which sound the waveform under the main strip shows, and where it can be read from. Built
// afresh from the editor's state; the overview is built again when the request changes by its
// equality. The constructor derives the stored fields:
// - `streamIndex` is dropped when the source's own sound is muted or no span sounds (a span
//   sounds unless it is black or an inserted picture; an inserted source without `isImage`
//   sounds);
// - `camera` keeps the sounding webcam pieces (enabled, unmuted webcam videos), `route` is their
//   primary-soundtrack route;
// - without `streamIndex` every base is dropped; with it `detailBase` is the given native base,
//   `nativeBase` that base only while no webcam piece sounds, and `mixedBase` the given one.
struct PrimaryTimelineWaveformRequest {
    // A media file and the ordinal of the audio track whose sound, laid out by the timeline, is
    // the main track's.
    struct NativeBase {
        QString url;
        int audioOrdinal = 0;

        bool operator==(const NativeBase&) const = default;
    };
    // The player's composition and its audio track that carries the main sound; equal only for
    // the very same composition object.
    struct MixedBase {
        std::shared_ptr<const av::Composition> asset;
        VideoAudioWaveformService::Track track;

        bool operator==(const MixedBase&) const = default;
    };

    PrimaryTimelineWaveformRequest(QString source, BaseTimeline timeline,
                                   std::optional<int> streamIndex, double duration,
                                   const std::vector<VideoMediaOverlay>& media, bool originalMuted,
                                   std::optional<NativeBase> nativeBase,
                                   std::optional<std::set<QUuid>> nativeCameraIDs,
                                   std::optional<QString> preparedPCM,
                                   std::optional<MixedBase> mixedBase);

    QString source;
    BaseTimeline timeline;
    std::optional<int> streamIndex;
    // Length of the edited timeline in seconds.
    double duration = 0;
    std::vector<VideoMediaOverlay> camera;
    VideoAudioPrimaryMixService::Route route;
    std::optional<NativeBase> nativeBase;
    std::optional<NativeBase> detailBase;
    std::optional<MixedBase> mixedBase;
    std::optional<std::set<QUuid>> nativeCameraIDs;
    // A prepared file with the whole main sound on the display axis, read at ordinal 0.
    std::optional<QString> preparedPCM;

    // The source's own sound plays, or a webcam piece sounds.
    bool hasAudioRoute() const;
    // Whether zoomed detail can be built for this request.
    bool supportsDetail() const;
    // Equal, with equal detail bases and native camera ids.
    bool hasSameDetail(const std::optional<PrimaryTimelineWaveformRequest>& other) const;
    // The identity of every file whose sound the request reads, by path. Throws
    // SourceIdentityError for a file that cannot be identified.
    std::map<QString, QString> physicalProof() const;

    // Stream, duration, route, native base, prepared file and mixed base; source and timeline
    // media only while the source's own sound plays. Camera pieces, detail base and camera ids
    // take no part.
    bool operator==(const PrimaryTimelineWaveformRequest& other) const;
};

} // namespace morvane
