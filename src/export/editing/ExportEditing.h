#pragma once

#include "core/FragmentExportError.h"
#include "core/InspectorSection.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "editor/EditorHookSlot.h"
#include "export/editing/ExportPanels.h"
#include "export/editing/ExportReadinessProvider.h"
#include "export/editing/VideoAudioExport.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "render/FragmentExportRequest.h"
#include "render/JoinedExportPlan.h"
#include "tools/ExportMode.h"
#include "tools/FragmentExportMode.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace morvane {

class EditorViewModel;
class FeatureTableEntry;
struct BaseTimeline;
struct ClipSegment;
struct ExportJob;

// The export workflow as a part of the editor model: the export settings' commands, the
// readiness rules that say whether and why not, the save panels, the export run that writes
// fragments one after another with one progress, the joined export, the frame save and the
// result commands. GUI thread only; a component of the editor model (`editor.exporting()`),
// reaching the rest of the model through its EditorContext. The settings and the job state
// themselves (`exportMode`, `fragmentExportMode`, `normalizeJoinedAudio`, `defaultOutputFolder`,
// `isExporting`, `isSavingFrame`, `progress`, `operationText`, `exportedURLs`, `lastExportURL`) are
// published properties of the model, because the project document and the busy rules read them too.
//
// Commands (each returns quietly when refused; the inspector shows why):
//   chooseDefaultOutputFolder / setDefaultOutputFolder   the user's output folder
//   presentExportPanel / exportSelection(path)           the live selection as one file
//   presentBatchExportPanel                              every fragment, separate or joined
//   exportSegments(folder)                               one file per fragment, free names
//   exportJoinedSegments(path)                           every fragment in one file
//   saveCurrentFrame / saveCurrentFrame(folder)          the picture under the playhead as JPEG
//   cancelExport                                         cancels the running export run
//   revealLastExport / dismissExportResult               the result banner's two buttons
//   showExportStart                                      the playhead to the real export start
class ExportEditing : public EditorComponent {
public:
    static inline const QString exportJobSlot = QStringLiteral("export");
    static inline const QString frameJobSlot = QStringLiteral("frame");

    // `stages` draw the exported pictures; fragments with records no stage draws are refused.
    // `mediaAudio` makes the sound of the media overlays.
    ExportEditing(EditorContext& context, FragmentExportStageList stages,
                  FragmentMediaAudio mediaAudio);

    // --- Injected -----------------------------------------------------------------------
    // The file panels; the application installs real ones.
    ExportPanels exportPanels = ExportPanels::cancellingEverything();
    // Shows written files in the file manager; the default uses the session bus.
    std::function<void(const std::vector<QString>& paths)> revealFiles;
    // The added audio's side: its missing files, and its prepared preview around a run.
    void setVideoAudioExport(VideoAudioExport* audio) { addedAudio = audio; }
    // The per-frame export of the fragments that need it (speed effects, a blur region on an
    // inserted video): one fragment from the source file, and a join whose plan holds one.
    struct NativeEffectsExport {
        std::function<QCoro::Task<void>(
            EditorViewModel& model, ClipSegment fragment, QString source, QString output,
            std::function<void(double)> onProgress, CancellationTokenPtr token)>
            fragment;
        std::function<QCoro::Task<void>(
            EditorViewModel& model, JoinedExportPlan plan, QString source, QString output,
            std::function<void(double)> onProgress, CancellationTokenPtr token)>
            joined;
    };
    void setNativeEffectsExport(NativeEffectsExport exporter) {
        nativeEffects = std::move(exporter);
    }

    // --- Settings -----------------------------------------------------------------------
    void chooseDefaultOutputFolder();
    void setDefaultOutputFolder(std::optional<QString> folder);
    void setExportMode(ExportMode mode);
    void setFragmentExportMode(FragmentExportMode mode);
    void setNormalizeJoinedAudio(bool value);

    // --- Readiness of the live selection ------------------------------------------------
    // Runs when an export of the selection, of the fragments or of the joined fragments starts,
    // before readiness is judged: features read the files they depend on again.
    EditorHookSlot readinessRefreshing;
    // Adds a feature's checks, placed by their order (after those of the same order).
    void addReadinessProvider(ExportReadinessProvider provider);
    // The features' checks in the order they run.
    const std::vector<ExportReadinessProvider>& readinessProviders() const { return providers; }
    // The first issue of the features' checks of the live selection.
    std::optional<QString> selectionReadinessIssue() const;
    bool canExport() const;
    // Why the engine of this build cannot write the selection (its effects or sound).
    std::optional<FragmentExportError::Case> selectionEngineRefusal() const;
    std::optional<QString> selectionEngineIssue() const;
    // An inserted media file of the selection that no longer exists.
    std::optional<QString> visualMediaExportIssue() const;
    // An added audio file of the selection that no longer exists.
    std::optional<QString> videoAudioExportIssue() const;
    // Some record of the selection changes its sound.
    bool hasVideoAudio() const;
    // The feature that fixes the mode of the selection's export: the first in the feature
    // table's order whose records act on it (FeatureTable::firstActingOnExport, the rule by which
    // the export starts exactly at IN and is written anew); null when none acts.
    const FeatureTableEntry* modeFeature() const;
    // A stream copy of the selection can start: its keyframes are known, or nothing copies.
    bool videoExportReady() const;
    // The selection is written by copying the source's streams from the keyframe before IN.
    bool isPlainStreamCopy() const;
    bool canSaveFrame() const;
    void showExportStart();

    // --- Readiness of the fragment list -------------------------------------------------
    bool canExportSegment(const ClipSegment& segment) const;
    // Why one fragment cannot be exported, when the reason is one the user can act on: its
    // effects or sound, a missing inserted file, sound only without any sound, an empty range.
    std::optional<QString> segmentExportIssue(const ClipSegment& segment) const;
    bool canBatchExport() const;
    // Throws the plan's errors (MorvaneError, FragmentExportError).
    JoinedExportPlan makeJoinedExportPlan() const;
    std::optional<JoinedExportPlan> joinedExportPlan() const;
    std::optional<QString> joinedExportIssue() const;
    bool canJoinedExport() const;
    QString joinedExportDetail() const;

    // --- Export commands ----------------------------------------------------------------
    ClipSegment selectionExportSegment() const;
    // The selected fragment's file stem, else the source's name ("Видео" without one), then
    // "_" and the IN timecode.
    QString selectionExportStem() const;
    void presentExportPanel();
    void exportSelection(const QString& output);
    void presentBatchExportPanel();
    void exportSegments(const QString& folder);
    void exportJoinedSegments(const QString& output);
    // A sound-only export of the fragment copies the active track's packets: no speed effect
    // re-times it, no record changes its sound and it does not go through the edited main track.
    bool copiesSoundOnly(const ClipSegment& segment) const;
    // The extension of the file of one fragment, and of a joined file.
    QString outputExtension(const ClipSegment& segment) const;
    QString joinedOutputExtension(const JoinedExportPlan& plan) const;

    // --- Frame and result ---------------------------------------------------------------
    void saveCurrentFrame();
    void saveCurrentFrame(const QString& folder);
    void cancelExport();
    // Stops the preparation of the added sound (the progress block's cancel button).
    void cancelVideoAudioPreparation();
    void revealLastExport();
    void dismissExportResult();
    // The running export run or frame save, if one runs.
    std::optional<JobHandle> exportTask();
    std::optional<JobHandle> frameTask();

private:
    // Runs the jobs in order in one cancellable task; refuses quietly while busy, without a
    // source or ffmpeg, or when any fragment is not ready.
    void startExport(std::vector<ExportJob> jobs);

    // The name of the first enabled added clip over start…end whose file is missing.
    std::optional<QString> missingAudioName(const ClipSegment& segment, double start,
                                            double end) const;
    // Tells the added audio that a run ended: after a failure of the added sound (its text), or
    // after a run that dropped the audio preview.
    void endAudioRun(const std::optional<QString>& soundFailure);

    // `videoReady` answers videoExportReady(), which does not depend on the fragment.
    bool canExportSegment(const ClipSegment& segment,
                          const std::function<bool()>& videoReady) const;
    struct PreparedJob;
    // Taken once when a run starts.
    struct RunInputs {
        QString source;
        QString ffmpeg;
        QStringList protectedMedia;
        QStringList protectedAudio;
        int videoStreamIndex = 0;
        std::optional<int> audioStreamIndex;
        int sourceWidth = 0;
        int sourceHeight = 0;
        double frameRate = 30;
        double duration = 0;
    };

    EditorViewModel& model() { return context.document; }
    const EditorViewModel& model() const { return context.document; }

    PreparedJob prepared(const ClipSegment& segment, const QString& output) const;
    // The fragment goes through the export of the edited main track.
    bool goesThroughEditedTrack(const ClipSegment& segment,
                                const std::optional<BaseTimeline>& timeline) const;
    bool isEditedTrack() const;
    // The fragment's export starts exactly at its start rather than at a keyframe.
    bool exportsFromExactStart(const ClipSegment& segment) const;
    std::optional<QString> chosenExportFile(const QString& title, const QString& button,
                                            const QString& proposedName, const QString& extension,
                                            bool audioOnly);
    void enterExportingState();
    void stopTransport();
    RunInputs runInputs(const std::vector<ClipSegment>& jobSegments) const;
    std::function<void(double)> progressReporter(std::size_t index, std::size_t count);
    void exportFailed(const QString& title, const std::exception& error);

    QCoro::Task<void> runExport(std::vector<PreparedJob> jobs, RunInputs inputs,
                                CancellationTokenPtr token);
    QCoro::Task<void> runJoinedExport(JoinedExportPlan plan, QString output, RunInputs inputs,
                                      CancellationTokenPtr token);
    QCoro::Task<void> runFrameSave(QString output, double time, RunInputs inputs,
                                   CancellationTokenPtr token);
    EditorContext& context;
    const FragmentExportStageList stages;
    const FragmentMediaAudio mediaAudio;
    // Whether the running export joins the fragments into one file.
    bool runIsJoined = false;
    // Whether the running export mixes added sound (the audio preview was dropped for it).
    bool runMixesSound = false;
    VideoAudioExport* addedAudio = nullptr;
    NativeEffectsExport nativeEffects;
    std::vector<ExportReadinessProvider> providers;
};

} // namespace morvane
