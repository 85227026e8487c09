#pragma once

#include "editor/EditorComponent.h"
#include "editor/RecordedEdit.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "platform/av/AudioMix.h"
#include "platform/av/PlayerItem.h"
#include "speed/VideoSpeedClock.h"
#include "speed/VideoSpeedEffect.h"
#include "speed/render/VideoSpeedPreparation.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

struct EditorContext;
class EditorViewModel;
class VideoAudioEditing;

// The speed effects' part of the editor model: the commands on the live selection's speed
// effects (held by the core in selectionRecords), the one gesture that makes a drag one undo
// step, and the selection's time map that the timeline, the readouts and the SRT export read.
// Every command runs on the GUI thread, returns quietly when it refuses and changes nothing then.
//
// Commands:
//   addSpeedEffect(at, rate)     a new effect at `at` (the playhead when none) inside IN–OUT,
//                                5 s long unless an enabled effect or OUT comes first; where an
//                                enabled effect already lies, that effect is selected instead
//   selectSpeedEffect(id)        selects it and shows the speed section; a playhead outside it
//                                moves to its start
//   updateSpeedEffect(effect)    replaces the effect of that id when the list stays valid
//                                without overlaps; an equal effect records nothing
//   retimeSpeedEffect(id, a, b)  moves the effect (same length) or one of its edges, clamped
//                                against its enabled neighbours, at least one frame long; the
//                                ramps are laid out over the new interval
//   removeSpeedEffect(id)        removes it; also the Delete key on a selected speed effect
//   beginSpeedAdjustment()       opens a gesture: the updates inside it are one undo step and
//   endSpeedAdjustment()         rebuild the preview once, at its end; a gesture that changed
//                                nothing leaves no undo step and the redo stack as it was
//
// The retimed preview: while the selection holds an enabled effect, the transport's preview
// entry hands over to prepareSpeedPreview(), which prepares the retimed composition and its sound
// in the audio preview's job slot (so that the two supersede each other), drops a result that no
// longer matches the edit, and installs the item at the same playhead, under the picture already
// on screen when only speed settings changed. The installed clock maps the editor's (source)
// axis onto the item's (output) axis for the transport, the object clocks and the player view.
//   prepareSpeedPreview()        starts or skips a preparation; refused during gestures, loads,
//                                exports and proxy builds, silent without ffmpeg or ffprobe
class VideoSpeedEditing : public EditorComponent {
public:
    static inline const QString preparingText =
        QStringLiteral("Готовлю видео и звук с новой скоростью…");
    static inline const QString readyText = QStringLiteral("Изменение скорости готово");

    // The preparation the job awaits (VideoSpeedPreparation::prepare); tests hold or fail it.
    using Preparation = std::function<QCoro::Task<VideoSpeedPreparation::Prepared>(
        VideoSpeedPreparation::Request request, QString ffmpeg, QString ffprobe,
        std::vector<QUrl> retaining, std::function<void(double)> onProgress,
        CancellationTokenPtr token)>;

    VideoSpeedEditing(EditorContext& context, VideoAudioEditing& audio);
    ~VideoSpeedEditing() override;

    Preparation preparation;

    // A speed gesture (a drag in the speed lane) is open.
    Published<bool, VideoSpeedEditing> isAdjustingSpeed;

    // --- Derived state ------------------------------------------------------------------
    const CowVector<VideoSpeedEffect>& selectionSpeedEffects() const;
    // The live selection's time map; built again only when the duration or the list changed.
    const VideoSpeedClock& speedClock() const;
    // The length IN–OUT takes after its speed changes.
    double selectedOutputDuration() const;
    std::optional<QUuid> selectedSpeedEffectID() const;
    void setSelectedSpeedEffectID(std::optional<QUuid> id);
    std::optional<VideoSpeedEffect> selectedSpeedEffect() const;

    // --- The retimed preview --------------------------------------------------------------
    // What the preview (no fragment, no base) or an export prepares: the fragment with all its
    // effects (the live selection, named by the selected fragment's id or by
    // speedSelectionIdentity()), the length its clock covers, and the player's base file.
    // Throws MorvaneError videoNotPlayable without a source or media facts, and the file
    // identity errors of the request.
    VideoSpeedPreparation::Request speedRequest(std::optional<ClipSegment> segment = std::nullopt,
                                                std::optional<QUrl> base = std::nullopt) const;
    void prepareSpeedPreview();
    // A speed preparation is the audio preview's job now running.
    bool isPreparingSpeedPreview() const;
    // The playhead on the installed item's (output) axis.
    double previewCompositionTime() const;
    // The item the existing preview surface is to show instead of being built anew.
    std::shared_ptr<av::PlayerItem> speedPreviewSurfaceReplacement() const;
    // The clock of the installed preview while the player plays its item.
    std::optional<VideoSpeedClock> installedSpeedClock() const;
    const QUuid& speedSelectionIdentity() const { return selectionIdentity; }
    const std::optional<VideoSpeedPreparation::Request>& preparedSpeedRequest() const {
        return preview.request;
    }
    const std::optional<QString>& preparedSpeedSignature() const { return preview.signature; }
    const std::optional<av::AudioMix>& preparedSpeedAudioMix() const { return preview.audioMix; }
    const std::vector<QUrl>& preparedSpeedCacheURLs() const { return preview.cacheURLs; }
    const std::optional<QUrl>& preparedSpeedPrimaryWaveformURL() const {
        return preview.primaryWaveformURL;
    }

    // --- Commands -----------------------------------------------------------------------
    void addSpeedEffect(std::optional<double> at, double rate);
    void selectSpeedEffect(const QUuid& id);
    void updateSpeedEffect(const VideoSpeedEffect& effect);
    void retimeSpeedEffect(const QUuid& id, double start, double end);
    void removeSpeedEffect(const QUuid& id);
    void beginSpeedAdjustment();
    void endSpeedAdjustment();

    // --- EditorComponent ----------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    EditorViewModel& model() const;
    void store(CowVector<VideoSpeedEffect> list);
    const VideoSpeedEffect* find(const QUuid& id) const;

    // The transport's preview entry: true when the speed preview took it.
    bool routeVideoAudioPreview();
    bool hasSpeedEffects() const;
    bool isHeldBack() const;
    // The id of the audio preview's job now running, if one runs.
    std::optional<QUuid> videoAudioJob() const;
    QCoro::Task<void> runPreparation(VideoSpeedPreparation::Request request, QString ffmpeg,
                                     QString ffprobe, std::vector<QUrl> retaining, QUuid load,
                                     std::optional<QUuid> segment, CancellationTokenPtr token);
    void install(VideoSpeedPreparation::Prepared prepared);
    // Forgets the installed preview; `removingItem` also empties the player (a failure).
    void dropSpeedPreview(bool removingItem);

    // An open gesture: the list when it began and what its undo step did to the stacks.
    struct Adjustment {
        CowVector<VideoSpeedEffect> baseline;
        RecordedEdit recorded;
    };
    // The last time map built and what it was built from.
    struct ClockCache {
        double duration = 0;
        CowVector<VideoSpeedEffect> effects;
        VideoSpeedClock clock;
    };

    // The installed retimed preview; `signature` is present exactly while one is installed.
    struct PreviewState {
        std::vector<QUrl> cacheURLs;
        std::optional<QUrl> primaryWaveformURL;
        std::optional<QString> signature;
        std::optional<av::AudioMix> audioMix;
        std::optional<VideoSpeedPreparation::Request> request;
        std::optional<VideoSpeedClock> clock;
        // The id of the running speed preparation's job.
        std::optional<QUuid> job;
    };

    EditorContext& context;
    VideoAudioEditing& audio;
    // Names the live selection while no fragment is selected; drawn once, never changed.
    const QUuid selectionIdentity = QUuid::createUuid();
    // GUI thread.
    std::optional<Adjustment> adjustment;
    mutable std::optional<ClockCache> clockCache;
    PreviewState preview;
};

} // namespace morvane
