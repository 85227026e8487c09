#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioPreview.h"
#include "audio/VideoAudioPrimaryMixRoute.h"
#include "audio/VideoAudioRealtimeMaterials.h"
#include "audio/editing/VideoAudioPreviewStages.h"
#include "editor/EditorContext.h"
#include "export/editing/VideoAudioExport.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "playback/editing/VideoAudioPlayback.h"
#include "playback/editing/VideoAudioPreviewEditing.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

class EditorViewModel;
class VideoAudioEditing;

// Brings what the player plays in line with the edit, as the one entry every edit ends in
// (prepareVideoAudioPreview): in place through the running live mixer when the prepared
// composition still fits, otherwise by one cancellable job (slot "videoAudioPreview") that makes
// the main track's composition over the player base brought to the timeline's length, the
// reference soundtracks, the primary soundtrack, the live mixer's PCM materials and the live
// preview, and publishes a new player item at the same playhead with "Монтаж готов". The job
// works on a snapshot taken when it starts and compares it with the editor once, after its last
// stage: a changed edit drops the result. A failure shows the service's text in the audio notice
// and plays the plain composition of the edited track instead; when even that fails the player
// has no item and `previewFailed` is set. No alert.
//
// Also the player item's audio mix (the source's stream, its mute, the primary soundtrack) and
// the transport's hooks (VideoAudioPlayback) and the export workflow's (VideoAudioExport). Part of
// VideoAudioEditing; GUI thread only.
class VideoAudioPreviewPreparation : public VideoAudioPlayback, public VideoAudioExport {
public:
    static inline const QString jobSlot = QStringLiteral("videoAudioPreview");
    static inline const QString preparingText = QStringLiteral("Готовлю монтаж и звук…");
    static inline const QString readyText = QStringLiteral("Монтаж готов");
    static inline const QString cancelledNotice =
        QStringLiteral("Подготовка звука отменена. Повторите её для прослушивания и экспорта "
                       "добавленных дорожек.");
    static inline const QString noMainTrackNotice = QStringLiteral(
        "У видео нет основной аудиодорожки: добавленный звук играет без приглушения.");
    static inline const QString liveNotice =
        QStringLiteral("Параметры звука меняются во время воспроизведения. Источник сайдчейна "
                       "выбирается отдельно для каждой дорожки.");

    VideoAudioPreviewPreparation(EditorContext& context, VideoAudioEditing& audio);
    ~VideoAudioPreviewPreparation() override;

    // The services of the job's stages; tests replace single ones.
    VideoAudioPreviewStages stages = VideoAudioPreviewStages::standard();
    // Runs after a prepared preview's live mixer was replaced or updated in place, and when that
    // mixer publishes a newer window (the ducking plot follows).
    std::function<void()> previewChanged;
    // Runs with the realtime materials each time a preview with them is published.
    std::function<void(const VideoAudioRealtimeMaterials&)> materialsPublished;
    // Runs when the realtime products are dropped (the clip waveforms go with them).
    std::function<void()> realtimeReset;

    // --- VideoAudioPlayback --------------------------------------------------------------
    void prepareVideoAudioPreview() override;
    void updateCompositeAudioMix(const std::shared_ptr<av::PlayerItem>& item) override;
    std::shared_ptr<VideoAudioLiveMixer>
    liveMixerFor(const std::shared_ptr<av::PlayerItem>& item) const override;
    void showVideoAudioNotice(const QString& text) override;
    void baseVideoChanging() override;

    // --- VideoAudioExport ----------------------------------------------------------------
    const std::set<QString>& missingVideoAudioPaths() const override;
    std::vector<QString> videoAudioCachePaths() const override;
    void videoAudioExportStarting() override;
    void videoAudioExportEnded(const std::optional<QString>& failure) override;
    void stopVideoAudioPreparation() override;

    // --- What the preview was prepared for ----------------------------------------------
    const std::optional<VideoAudioPreview::Prepared>& videoAudioPreview() const {
        return state.preview;
    }
    std::shared_ptr<VideoAudioLiveMixer> liveMixer() const;
    const std::optional<VideoAudioRealtimeMaterials>& videoAudioRealtimeMaterials() const {
        return state.materials;
    }
    const std::optional<VideoAudioClip>& videoAudioPrimaryReference() const {
        return state.primaryReference;
    }
    // The route of the primary soundtrack the reference was made for; none without one.
    const std::optional<VideoAudioPrimaryMixService::Route>& preparedPrimaryAudioRoute() const {
        return state.primaryRoute;
    }
    const std::vector<VideoAudioClip>& videoAudioPreparedClips() const {
        return state.preparedClips;
    }
    // The media composition the preview item plays (its overlays' tracks, pictures and base
    // ranges), for the player view's compositor; null without media overlays.
    const std::shared_ptr<const VideoMediaComposition::Prepared>& videoMediaPreview() const {
        return state.media;
    }

    // --- Rules the editor shares --------------------------------------------------------
    // The primary ducking acts somewhere on the timeline.
    bool primaryAudioProcessingIsActive() const;
    // The primary soundtrack must be made: its ducking acts, or a clip ducks under it.
    bool needsPrimaryAudioReference() const;
    // The clips the live mixer plays: the selection's, and the primary soundtrack with its
    // ducking while that is prepared and acts.
    std::vector<VideoAudioClip> videoAudioPlaybackClips() const;
    // The prepared composition still fits the document (the live mixer can take the clips).
    bool compositePreparationMatches() const;
    // The prepared preview plays without a rebuild.
    bool videoAudioPreparationMatches() const;

    // --- Commands -----------------------------------------------------------------------
    // Takes a prepared preview that `item` plays, made for the document as it is now.
    void adopt(VideoAudioPreview::Prepared prepared, std::shared_ptr<av::PlayerItem> item);
    // The speed effects' retimed item takes the prepared item's place: no live preview, no live
    // mixer materials; `media` is what the player view's compositor draws, `mix` the item's
    // audio mix for as long as it plays; `made` and `preparedMedia` what it was made for.
    void adoptSpeedPreview(std::shared_ptr<av::PlayerItem> item,
                           VideoMediaComposition::Prepared media, av::AudioMix mix,
                           VideoAudioPreviewEditing::Context made,
                           CowVector<VideoMediaOverlay> preparedMedia);
    // The retimed item goes: nothing prepared is left, so the next preparation starts afresh.
    void dropSpeedPreview();
    // Stops the running preparation; a preview that no longer matches goes, with a notice.
    void cancelVideoAudioPreparation();
    // The document is cleared: the job stops and every prepared product goes.
    void clearDocument();

private:
    // What a job works on, copied when it starts.
    struct Snapshot {
        QUuid job;
        QUuid load;
        std::optional<QUuid> segment;
        std::optional<int> audioStream;
        std::optional<BaseTimeline> timeline;
        // The main track's edit the base is made of: the timeline, or one span over the source.
        BaseTimeline baseEdit;
        double duration = 0;
        std::vector<VideoAudioClip> clips;
        std::vector<VideoAudioClip> enabledClips;
        bool needsPrimary = false;
        std::optional<QString> source;
        QString playerBase;
        MediaTools tools;
        std::optional<VideoAudioDucking> primaryDucking;
        CowVector<VideoMediaOverlay> media;
        bool originalMuted = false;
        VideoAudioPrimaryMixService::Route primaryRoute;
        std::vector<QString> retained;
        std::optional<int> originalOrdinal;
    };
    // What the stages made.
    struct Results {
        av::Composition asset;
        std::optional<VideoMediaComposition::Prepared> media;
        std::optional<VideoAudioPreview::Prepared> preview;
        std::optional<VideoAudioRealtimeMaterials> materials;
        std::optional<VideoAudioClip> primaryClip;
        std::vector<VideoAudioClip> mixClips;
    };
    // State on the GUI thread.
    struct State {
        QUuid job = QUuid::createUuid();
        std::optional<VideoAudioPreview::Prepared> preview;
        std::optional<VideoAudioRealtimeMaterials> materials;
        std::optional<VideoAudioClip> primaryReference;
        std::optional<VideoAudioPrimaryMixService::Route> primaryRoute;
        std::vector<VideoAudioClip> preparedClips;
        CowVector<VideoMediaOverlay> preparedMedia;
        std::shared_ptr<const VideoMediaComposition::Prepared> media;
        // The retimed item's own audio mix while it is the prepared item.
        std::optional<av::AudioMix> speedMix;
        // What the installed audio mix was built for.
        bool preparedOriginalMuted = false;
        bool preparedPrimaryEnabled = false;
    };

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }

    // The notice under the picture while `clips` play over the source's sound (or without one).
    static std::optional<QString> clipsNotice(const std::vector<VideoAudioClip>& clips,
                                              bool hasMainTrack);
    bool isHeldBack() const;
    bool materialsFit() const;
    void updateInPlace();
    void reset();
    void playPlainSource();
    void rebuild();
    Snapshot snapshot() const;
    std::optional<int> originalAudioOrdinal() const;
    void setPreview(std::optional<VideoAudioPreview::Prepared> preview);
    void discardVideoAudioMix(bool restoringOriginal);
    void resetVideoAudioRealtime();
    void clearPrepared();
    void clearBusy(const Snapshot& snapshot);
    bool isCurrent(const Snapshot& snapshot) const { return state.job == snapshot.job; }

    QCoro::Task<void> run(Snapshot snapshot, CancellationTokenPtr token);
    QCoro::Task<Results> prepareStages(const Snapshot& snapshot, CancellationTokenPtr token);
    QCoro::Task<std::map<std::int64_t, QString>>
    alternateReferences(const Snapshot& snapshot, const CancellationTokenPtr& token);
    bool matchesEditor(const Snapshot& snapshot) const;
    void publish(const Snapshot& snapshot, Results results);
    QCoro::Task<void> fail(Snapshot snapshot, QString text, CancellationTokenPtr token);
    std::function<void(double)> progressReporter(const Snapshot& snapshot);

    EditorContext& context;
    VideoAudioEditing& audio;
    State state;
};

} // namespace morvane
