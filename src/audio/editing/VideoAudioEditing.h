#pragma once

#include "audio/VideoAudioClip.h"
#include "audio/VideoAudioDuckingPlot.h"
#include "audio/VideoAudioPCMSource.h"
#include "audio/VideoAudioPreview.h"
#include "audio/VideoAudioSidechainChoice.h"
#include "audio/VideoAudioWaveform.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "platform/av/PlayerItem.h"
#include "timeline/BaseTimeline.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

class EditorViewModel;
class VideoAudioClipWaveforms;
class VideoAudioDuckingPlotEditing;
class VideoAudioPreviewPreparation;

// The added audio of the live selection as a part of the editor model: the clips and the primary
// soundtrack's ducking are the model's live selection values of their table lines (saved with the
// project, undone and redone with the document, copied into the selected fragment); this
// component owns the commands that change them, the import job, the open gesture and the
// missing-file status. GUI thread only.
//
// Commands (every one refuses quietly: busy editor, unknown id, non-finite or empty ranges, a
// list VideoAudioClip::valid rejects, an end past the timeline + 1 ms; nothing alerts but a
// failed import). The primary soundtrack's row is VideoAudioClip::primaryMixID().
//   importVideoAudio(at)       asks for a sound file ("Добавить аудио") and adds it at the
//                              playhead inside IN–OUT, or at the insertion time; one undo step
//   replaceVideoAudioSource    asks for another file for a clip ("Заменить аудиофайл")
//   inspectVideoAudio          the probe job behind both: stale results are dropped, a failure
//                              alerts "Аудио не добавлено" with the engine's text
//   selectVideoAudio           selects a clip (the playhead jumps to it while paused outside it)
//   renameVideoAudio           trimmed, at most 160 characters; blanks change nothing
//   updateVideoAudio           the one commit of a changed clip: one undo step (none inside a
//                              gesture), the live mixer updated, then the fragment synced and
//                              the preview prepared unless a gesture is open
//   removeVideoAudio           removes a clip; the selection moves to the first one left
//   beginVideoAudioAdjustment / endVideoAudioAdjustment   a gesture: one undo step, one sync
//   setVideoAudioRange         move, left trim or right trim by the dragged bounds
//   setVideoAudioSourceOffset  slips the source under the clip
//   setVideoAudioDuckingScope / setVideoAudioDuckingRange   the ducking's interval
//   setOriginalAudioMuted      mutes the source's own sound in the selection; one undo step
//   refreshVideoMediaAudioMix  after a media overlay's or the webcam's sound changed: prepares
//                              the preview again when the primary soundtrack's route changed,
//                              else mixes the playing item anew when it fits the document
//   cancelVideoAudioPreparation                           stops the import probe and the preview
//                                                         preparation
//                                                         (VideoAudioPreviewPreparation)
class VideoAudioEditing : public EditorComponent {
public:
    static inline const QString importSlot = QStringLiteral("videoAudioImport");
    static inline const QString failureTitle = QStringLiteral("Аудио не добавлено");
    static inline const QString openingText = QStringLiteral("Открываю аудиофайл…");

    explicit VideoAudioEditing(EditorContext& context);
    ~VideoAudioEditing() override;

    // --- Injected -----------------------------------------------------------------------
    // Brings the player's sound in line with the edited clips: the transport's entry, which
    // reaches this component's preparation.
    std::function<void()> prepareVideoAudioPreview;
    // Whether the running audio job is a speed preview's preparation (the speed preview fills
    // it); false while empty.
    std::function<bool()> isPreparingSpeedPreview;

    // The preview preparation, the player's audio mix and the transport's hooks.
    VideoAudioPreviewPreparation& preview() { return *preparation; }
    const VideoAudioPreviewPreparation& preview() const { return *preparation; }
    // The clips' waveforms, and the selected clip's ducking plot and readings.
    VideoAudioClipWaveforms& clipWaveforms() { return *waveforms; }
    VideoAudioDuckingPlotEditing& duckingPlots() { return *plots; }
    const VideoAudioDuckingPlotEditing& duckingPlots() const { return *plots; }

    // --- Published state ---------------------------------------------------------------
    // An audio file is being probed (a job of the editor: the editor is busy meanwhile).
    Published<bool, VideoAudioEditing> isImportingVideoAudio;
    // A drag, slider or typing run on a clip is open (a gesture of the editor).
    Published<bool, VideoAudioEditing> isAdjustingVideoAudio;
    // The status line of the audio inspector.
    Published<std::optional<QString>, VideoAudioEditing> videoAudioNotice;
    // The added clips' waveforms by the cache key of their prepared PCM (VideoAudioClipWaveforms).
    Published<std::map<QString, VideoAudioWaveform>, VideoAudioEditing> videoAudioWaveforms;
    // The selected clip's ducking plot by its id, at most one (VideoAudioDuckingPlotEditing).
    Published<std::map<QUuid, VideoAudioDuckingPlot>, VideoAudioEditing> videoAudioDuckingPlots;

    // --- Derived state -------------------------------------------------------------------
    // The selected clip's id (the primary row included); assigning selects through the
    // timeline selection.
    std::optional<QUuid> selectedVideoAudioID() const;
    void setSelectedVideoAudioID(std::optional<QUuid> id);
    // The primary soundtrack as a clip (its ducking the selection's primary ducking); none
    // without a source or with an empty timeline.
    std::optional<VideoAudioClip> primaryAudioControlClip() const;
    std::optional<VideoAudioClip> selectedVideoAudioClip() const;
    // The clip of the primary row (primaryMixID) or the first clip of the selection with the id.
    std::optional<VideoAudioClip> editableClip(const QUuid& id) const;
    // The progress of the added sound is shown: a file is imported, or the sound is prepared
    // and that is not a speed preview's preparation.
    bool showsAudioPreparationProgress() const;
    // The sounds that can drive ducking: the selection's clips.
    std::vector<VideoAudioClip> videoAudioSidechainClips() const;
    std::vector<VideoAudioSidechainChoice>
    videoAudioSidechainChoices(const VideoAudioClip& excluding) const;
    std::optional<QString> videoAudioSidechainIssue(const VideoAudioClip& clip) const;
    // The prepared PCM behind a clip as it is now, and its waveform; none while there is none.
    std::optional<VideoAudioPCMSource> videoAudioWaveformSource(const VideoAudioClip& clip) const;
    std::optional<VideoAudioWaveform> videoAudioWaveform(const VideoAudioClip& clip) const;
    // The source files of enabled clips (selection and fragments) that are not there.
    const std::set<QString>& missingVideoAudioPaths() const { return state.missingPaths; }

    // --- Commands ------------------------------------------------------------------------
    void importVideoAudio(std::optional<double> insertionTime = std::nullopt);
    void replaceVideoAudioSource(const QUuid& id);
    void inspectVideoAudio(const QString& path, std::optional<QUuid> replacing,
                           std::optional<double> insertionTime);
    void cancelVideoAudioPreparation();
    void setOriginalAudioMuted(bool muted);
    void refreshVideoMediaAudioMix();
    void selectVideoAudio(const QUuid& id);
    void renameVideoAudio(const QUuid& id, const QString& name);
    void updateVideoAudio(const VideoAudioClip& clip);
    void removeVideoAudio(const QUuid& id);
    void beginVideoAudioAdjustment();
    void endVideoAudioAdjustment();
    void setVideoAudioRange(const QUuid& id, double start, double end);
    void setVideoAudioSourceOffset(const QUuid& id, double offset);
    void setVideoAudioDuckingScope(const QUuid& id, bool selected);
    void setVideoAudioDuckingRange(const QUuid& id, double start, double end);

    // The status line of the audio inspector shows `text` (none hides it).
    void showVideoAudioNotice(std::optional<QString> text);

    // --- The prepared preview --------------------------------------------------------------
    // Takes a prepared preview that `item` plays; its context is the document's now.
    void adoptVideoAudioPreview(VideoAudioPreview::Prepared prepared,
                                std::shared_ptr<av::PlayerItem> item);
    // The prepared item is the player's item and was made for the document as it is.
    bool compositeContextMatches() const;
    // Recomputes the missing source files when the enabled clips' paths changed, or always
    // (forced, and at the first check after the selection was loaded).
    void refreshVideoAudioSourceStatus(bool force = false);

    // --- The model's hooks --------------------------------------------------------------
    void clearDocument() override;
    // The selection is about to be loaded (an opened project, undo, redo, a fragment): its
    // clips' files are looked for again even where the paths are those of before, since a
    // file may have gone or come back meanwhile.
    void loadSelection(const EffectRecords& records) override;
    QStringList checkInvariants() const override;

private:
    // The component's parts that publish through it.
    friend class VideoAudioClipWaveforms;
    friend class VideoAudioDuckingPlotEditing;
    friend class VideoAudioPreviewPreparation;

    void storeVideoAudioWaveforms(std::map<QString, VideoAudioWaveform> waveforms);
    void storeVideoAudioDuckingPlots(std::map<QUuid, VideoAudioDuckingPlot> plots);
    // What an import job captured when it started.
    struct Origin {
        QUuid job;
        QUuid load;
        std::optional<QString> source;
        std::optional<QUuid> segment;
        std::optional<QUuid> replacing;
        double start = 0;
        double bound = 0;
        double frame = 0;
    };

    // State on the GUI thread.
    struct State {
        QUuid importJob = QUuid::createUuid();
        // The source paths of enabled clips at the last status check, and the missing ones.
        std::set<QString> sourcePaths;
        std::set<QString> missingPaths;
        // The next status check looks at the disk whatever the paths.
        bool sourcesUnchecked = false;
    };

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }

    const VideoAudioClip* findClip(const QUuid& id) const;
    void commitPrimaryDucking(const VideoAudioClip& clip);
    void commitClip(const VideoAudioClip& clip);
    void storeClips(std::vector<VideoAudioClip> clips);
    void updateLiveMixer();
    void finishEdit();
    void closeAdjustment();
    void startWork();
    QCoro::Task<void> runImport(QString path, QString ffprobe, Origin origin,
                                CancellationTokenPtr token);
    void commitImport(const VideoAudioClip& clip);

    EditorContext& context;
    State state;
    std::unique_ptr<VideoAudioPreviewPreparation> preparation;
    std::unique_ptr<VideoAudioClipWaveforms> waveforms;
    std::unique_ptr<VideoAudioDuckingPlotEditing> plots;
};

} // namespace morvane
