#pragma once

#include "core/InspectorSection.h"
#include "core/MediaInfo.h"
#include "core/UserAlert.h"
#include "document/EditorProject.h"
#include "document/EffectRecords.h"
#include "document/ProjectFeatureState.h"
#include "editor/EditState.h"
#include "editor/EditorActivity.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorComponent.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorContext.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorHookSlot.h"
#include "editor/EditorInsertionRequest.h"
#include "editor/EditorTransport.h"
#include "editor/MappedBaseThumbnails.h"
#include "editor/RecordedEdit.h"
#include "editor/TimelineSelection.h"
#include "editor/TimelineThumbnail.h"
#include "platform/CancellationToken.h"
#include "platform/CowVector.h"
#include "platform/JobRegistry.h"
#include "platform/ObservableObject.h"
#include "platform/UserDefaults.h"
#include "platform/av/AudioOutput.h"
#include "platform/av/Player.h"
#include "speed/VideoSpeedRenderContext.h"
#include "timeline/BaseTimeline.h"
#include "tools/ExportMode.h"
#include "tools/FragmentExportMode.h"
#include "tools/MediaTools.h"
#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QUuid>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

class BaseTrackEditing;
class ExportEditing;
class PlaybackEditing;
class TimelineAnalysisEditing;
struct ClipSegment;
template <class Value> struct FeatureEntry;

// The one editor model of the application: the open source and its facts, the playhead, IN and
// OUT, the fragment list, the timeline selection, undo and redo with the dirty state, the busy
// rules and the document's life from opening a file to the close check. Lives on the GUI thread;
// every published property notifies objectWillChange before it stores.
//
// Commands (each returns quietly while the editor is busy unless said otherwise):
//   openVideo(path)          asks about unsaved changes, then loads a project or a video
//   loadVideo / loadProject  the two loads; a superseded load commits nothing and shows nothing
//   cancelLoading()          abandons the open in progress and clears the editor
//   closeVideo()             asks about unsaved changes, then clears the document
//   saveProject(asNew)       writes the project file atomically; refused while busy, except
//                            while only the audio preview is being prepared
//   requestClose()           may the window close? refuses while busy (with a message) or while
//                            the user keeps unsaved changes
//   updateIn/updateOut, setInAtCurrentTime/setOutAtCurrentTime, setTimecode, resetSelection,
//   beginBoundaryDrag/endBoundaryDrag     the IN–OUT range; a drag is one undo step
//   addSegment, selectSegment, removeSegment, moveSegment, renameSegment (+ begin/end),
//   setSelectionAudioOnly, setSegmentAudioOnly, selectAudioTrack     the fragment list
//   undo(), redo()           refused while a job runs
//   reanalyzeKeyframes()     reads the source's keyframes again
//   showInspectorSection, presentAlert / dismissAlert, setSnapToKeyframes   what views change
//
// Components (EditorComponent), built from the options' factories; these four reached by name:
//   playback()               the transport, the playhead and the preview (PlaybackEditing);
//                            the model drives it through transport()
//   exporting()              export settings, readiness, the export run, frames and results
//                            (ExportEditing)
//   baseTrack()              the main track's edits applied to the whole project, its commands
//                            and the fragments turned into the montage (BaseTrackEditing)
//   timelineAnalysis()       the edited track's analysis copy for frame analyses
//                            (TimelineAnalysisEditing)
class EditorViewModel : public ObservableObject {
    Q_OBJECT
public:
    struct Options {
        bool recordRecentDocuments = true;
        // The settings store; none reads and writes no setting.
        std::shared_ptr<UserDefaults> preferences = std::make_shared<UserDefaults>();
        // The player's sound output; none plays through the system's device.
        std::unique_ptr<av::AudioOutput> audioOutput;
        // Finds ffmpeg and ffprobe; called at construction and by refreshTools().
        std::function<MediaTools()> locateTools;
        // The output of each frame-audio snippet; none plays through the system's device.
        EditorContext::FrameAudioOutputFactory frameAudioOutput;
        // Makes the player item of a file; none uses the media engine's file item.
        EditorContext::PlayerItemFactory playerItemForFile;
        // The model's components, built in this order; one of them must register as the
        // transport (EditorTransport).
        std::vector<EditorComponentFactory> components;
    };

    static constexpr std::size_t undoLimit = 100;

    explicit EditorViewModel(Options options);
    ~EditorViewModel() override;

    // --- Published state, in declaration order -------------------------------------------
    Published<std::optional<TimelineSelection>, EditorViewModel> timelineSelection{
        this, Topic::selection};
    Published<std::optional<QString>, EditorViewModel> sourceURL{
        this, Topic::document, std::nullopt,
        [this](const std::optional<QString>&) { refreshTrackingSourceIdentity(); }};
    Published<std::optional<MediaInfo>, EditorViewModel> mediaInfo{this, Topic::document};
    Published<double, EditorViewModel> currentTime{this, Topic::transport, 0.0};
    Published<std::optional<EditorInsertionRequest>, EditorViewModel> insertionMenu{
        this, Topic::selection};
    // Keyframe times on the display timeline, ascending.
    Published<std::vector<double>, EditorViewModel> keyframes{this, Topic::document};
    Published<std::vector<TimelineThumbnail>, EditorViewModel> thumbnails{this, Topic::jobs};
    Published<bool, EditorViewModel> isLoadingVideo{this, Topic::jobs, false};
    Published<bool, EditorViewModel> isAnalyzingKeyframes{this, Topic::jobs, false};
    Published<bool, EditorViewModel> isExporting{this, Topic::jobs, false};
    Published<bool, EditorViewModel> isSavingFrame{this, Topic::jobs, false};
    Published<bool, EditorViewModel> selectionAudioOnly{this, Topic::document, false};
    Published<bool, EditorViewModel> selectionOriginalAudioMuted{this, Topic::document, false};
    Published<std::optional<int>, EditorViewModel> selectedAudioStreamIndex{this, Topic::document};
    Published<std::optional<QString>, EditorViewModel> defaultOutputFolder{this, Topic::document};
    Published<double, EditorViewModel> progress{this, Topic::jobs, 0.0};
    Published<QString, EditorViewModel> operationText{this, Topic::jobs};
    Published<MediaTools, EditorViewModel> tools{this, Topic::document};
    Published<std::optional<QString>, EditorViewModel> lastExportURL{this, Topic::jobs};
    Published<std::vector<QString>, EditorViewModel> exportedURLs{this, Topic::jobs};
    Published<double, EditorViewModel> inPoint{this, Topic::document, 0.0};
    Published<double, EditorViewModel> outPoint{this, Topic::document, 0.0};
    Published<CowVector<ClipSegment>, EditorViewModel> segments{this, Topic::document};
    Published<std::optional<QUuid>, EditorViewModel> selectedSegmentID{this, Topic::selection};
    Published<std::optional<QString>, EditorViewModel> projectURL{this, Topic::document};
    Published<bool, EditorViewModel> isProjectDirty{this, Topic::document, false};
    Published<bool, EditorViewModel> canUndo{this, Topic::document, false};
    Published<bool, EditorViewModel> canRedo{this, Topic::document, false};
    Published<ExportMode, EditorViewModel> exportMode{this, Topic::document, ExportMode::lossless,
                                                      [this](const ExportMode& old) {
                                                          if (old != exportMode.get())
                                                              markDirty();
                                                      }};
    Published<std::optional<UserAlert>, EditorViewModel> alert{this, Topic::jobs};
    Published<InspectorSection, EditorViewModel> activeInspectorKey{
        this, Topic::selection, InspectorSection::file, [this](const InspectorSection& old) {
            if (old != activeInspectorKey.get()) {
                insertionMenu = std::nullopt;
                inspectorSectionChanged();
            }
        }};
    // The edit list of the main track; one identity span for a freshly loaded video.
    // Every store (an equal value too) runs insertedFilesChanged, then
    // invalidateForegroundCache, refreshVideoTextTrackingContext and refreshBlurMaskStatus.
    Published<std::optional<BaseTimeline>, EditorViewModel> baseTimeline{
        this, Topic::document, std::nullopt,
        [this](const std::optional<BaseTimeline>&) { baseTimelineStored(); }};
    Published<FragmentExportMode, EditorViewModel> fragmentExportMode{
        this, Topic::document, FragmentExportMode::separate, [this](const FragmentExportMode& old) {
            if (old != fragmentExportMode.get())
                markDirty();
        }};
    Published<bool, EditorViewModel> normalizeJoinedAudio{this, Topic::document, false,
                                                          [this](const bool& old) {
                                                              if (old != normalizeJoinedAudio.get())
                                                                  markDirty();
                                                          }};
    Published<bool, EditorViewModel> snapToKeyframes{this, Topic::document, false};
    // Preparing the audio preview of added audio; the one job that does not block saving.
    Published<bool, EditorViewModel> isPreparingVideoAudio{this, Topic::jobs, false};
    // The zoom factor of the timeline panel; never saved.
    Published<double, EditorViewModel> zoom{this, Topic::selection, 1.0};
    // Runs after every refresh of the source's identity: caches built from the input files
    // check them then.
    EditorHookSlot sourceIdentityRefreshed;
    // The project's webcam recording; none for a new document. Its pieces are media overlays of
    // the live selection and of the fragments. Undone and redone with them as one step.
    Published<std::optional<WebcamTrack>, EditorViewModel> webcamTrack{this, Topic::document};

    // --- The working selection's effects ---------------------------------------------------
    // The live range's records that the inspector and the lanes edit, as one value: part of the
    // undo snapshot, loaded and saved with the project, copied into a fragment by addSegment,
    // loaded from one by selectSegment and written back by syncSelectedSegment. A feature reads
    // and stores its own value through its table entry (selectionValue, storeSelectionValue).
    Published<EffectRecords, EditorViewModel> selectionRecords{this, Topic::document};
    // Runs after every store into selectionRecords, once for each feature the store was for (a
    // store of the whole value: every feature in the table's order), with the feature's key and
    // the records held before the store.
    EditorHookSlotOf<std::string_view, EffectRecords> selectionValueStored;

    // The live selection's value of the feature that `entry` is the table line of.
    template <class Value> const Value& selectionValue(const FeatureEntry<Value>& entry) const {
        return entry.fragment(selectionRecords.get());
    }
    // Stores one feature's value of the live selection; selectionValueStored runs for it.
    template <class Value>
    void storeSelectionValue(const FeatureEntry<Value>& entry, std::type_identity_t<Value> value) {
        EffectRecords records = selectionRecords.get();
        entry.fragment(records) = std::move(value);
        storeSelectionRecords(std::move(records), {entry.key});
    }
    // The working selection as a fragment named "Фрагмент": IN–OUT, its two flags and its
    // effects.
    ClipSegment selectionSegment() const;
    // Stores the whole value; selectionValueStored runs for every feature of the table.
    void storeSelectionEffects(EffectRecords records);
    // Stores the whole value where it changed the values of the features named by `keys`;
    // selectionValueStored runs for each of them.
    void storeSelectionRecords(EffectRecords records, const std::vector<std::string_view>& keys);

    // --- Hook slots that features fill ------------------------------------------------------
    // Runs when activeInspectorKey takes another section, after the insertion menu closed:
    // each feature ends its editing mode unless the new section is its own.
    EditorHookSlot inspectorSectionChanged;
    // Runs first in syncSelectedSegment: features fit their live records to IN–OUT before the
    // selection is copied into the fragment.
    EditorHookSlot selectionSyncing;
    // Runs after selectSegment put a fragment's records into the live selection.
    EditorHookSlot fragmentSelected;
    // Runs first after every store of baseTimeline (with false) and when the source's identity
    // is read again (with true, before it is read): what features keep of the files inserted
    // into the main track is brought up to date, every file read again with true.
    EditorHookSlotOf<bool> insertedFilesChanged;
    // Run after every store of baseTimeline, in this order, after insertedFilesChanged.
    EditorHookSlot invalidateForegroundCache;
    EditorHookSlot refreshVideoTextTrackingContext;
    EditorHookSlot refreshBlurMaskStatus;
    // Runs after each store of one saved fragment's media list by the webcam writers: the states
    // derived from the fragments' records are brought up to date, without forcing a new look at
    // files whose paths did not change.
    EditorHookSlot savedFragmentMediaChanged;
    // Runs once after a project was read and applied, with the document marked saved: features
    // bring what older versions stored up to date (a change marks the document changed).
    EditorHookSlot projectRead;
    // Runs after each project file was written, with its path and what it holds: features learn
    // which of their files a saved project names.
    EditorHookSlotOf<QString, EditorProject> projectWritten;

    // --- Owned objects and injected services ---------------------------------------------
    // The questions to the user; the application installs its dialogs here.
    EditorDialogs dialogs = EditorDialogs::closingEverything();
    // The registry of job, modal and gesture flags and of the whole-document steps.
    EditorActivity& activity() { return activities; }
    const EditorActivity& activity() const { return activities; }
    // The commands that menus, keys and buttons run; the core and each component fill it.
    EditorCommandRegistry& commands() { return commandRegistry; }
    const EditorCommandRegistry& commands() const { return commandRegistry; }
    // The audio work folder (named, not created, at construction; removed at teardown).
    const QString& videoAudioCacheDirectory() const { return audioCacheDirectory; }
    bool recordsRecentDocuments() const { return recordsRecent; }
    // The settings store; none in tests that keep no settings.
    const std::shared_ptr<UserDefaults>& userDefaults() const { return preferences; }
    // The model's long jobs, one per named slot; features start theirs here.
    JobRegistry& jobRegistry() { return jobs; }
    const JobRegistry& jobRegistry() const { return jobs; }
    // The thumbnails of the main strip: their request, frame cache and decoding job.
    const MappedBaseThumbnails& mappedBaseThumbnails() const { return baseThumbnails; }
    // Whether the open project holds a webcam recording.
    bool hasWebcamTrack() const { return webcamTrack->has_value(); }
    // The identity of the open source as tracked effects record it; "" without one.
    const QString& trackingSourceIdentity() const { return sourceIdentity; }
    // The editor's one player; the transport component drives it.
    av::Player& player() { return *mediaPlayer; }
    const av::Player& player() const { return *mediaPlayer; }

    // --- Components -----------------------------------------------------------------------
    // The transport component, as the core and the other components drive it.
    EditorTransport& transport() { return *transportComponent; }
    const EditorTransport& transport() const { return *transportComponent; }
    // The components by name.
    PlaybackEditing& playback();
    const PlaybackEditing& playback() const;
    ExportEditing& exporting();
    const ExportEditing& exporting() const;
    BaseTrackEditing& baseTrack();
    const BaseTrackEditing& baseTrack() const;
    TimelineAnalysisEditing& timelineAnalysis();
    const TimelineAnalysisEditing& timelineAnalysis() const;
    // The components by the type each was built as, for whoever assembles the model and its
    // views; components and views are handed the ones they use.
    const EditorComponentRegistry& componentRegistry() const { return componentHandles; }

    // --- Derived state --------------------------------------------------------------------
    // The main track's length, extended to the end of the latest enabled media overlay of the
    // working selection.
    double duration() const;
    double frameDuration() const;
    // Where an export of the working selection starts: IN, unless it is copied from the keyframe
    // at or before IN (see DocumentRules::exportStart).
    double effectiveInPoint() const;
    double addedPrefixDuration() const;
    // How long the file of that export lasts, on the selection's speed clock
    // (DocumentRules::exportedLength).
    double exportedDuration() const;
    std::vector<AudioTrack> audioTracks() const;
    std::optional<AudioTrack> selectedAudioTrack() const;
    std::optional<QString> outputFolder() const;
    bool isWorking() const;
    bool isBusy() const;
    // A finished background analysis may write into the document now: the editor is not busy,
    // no gesture of any feature (drags, sliders, the IN–OUT boundary) is open and no stored
    // state is being put back.
    bool canCommitTrackedZoomAnalysis() const;
    bool hasTimelineSelection() const { return timelineSelection->has_value(); }
    // The document's identity: renewed for every new or cleared document.
    const QUuid& loadIdentifier() const { return currentLoad; }
    const std::vector<double>& sourceKeyframes() const { return sourceKeyframeTimes; }
    QString keyframeStatusText() const;
    // Whether the source is still the file that was opened (OpenedSources); when it is not, the
    // alert that asks to open it again is shown. Every export and proxy build asks first.
    bool sourceIsAsOpened();

    // --- Object preview clocks -----------------------------------------------------------
    // While the speed preview plays, an overlay object that a speed effect keeps at normal speed
    // has a time of its own. The object `id` is looked up among the live selection's media
    // overlays, texts, dynamic overlays, blur regions and auto zooms, in that order; without an
    // installed speed clock, or for an object no effect excludes, its time is the source time.
    // Its local time at a source time (the playhead when none):
    double objectPreviewTime(const QUuid& id, std::optional<double> atSource = std::nullopt) const;
    // The source time at which it shows `localTime`:
    double objectPreviewSourceTime(const QUuid& id, double localTime) const;
    // Every object of the five lists that has an own clock mapped to its local time at the
    // playhead (one render context for all of them); the others read the playhead.
    std::map<QUuid, double> objectPreviewTimes() const;

    // --- What the window shows ------------------------------------------------------------
    // Shows `section` in the sidebar (closing an open insertion menu when it is another one).
    void showInspectorSection(InspectorSection section);
    // Shows a message until the user closes it.
    void presentAlert(UserAlert message);
    // The user closed the message `id`; a newer message stays.
    void dismissAlert(const QUuid& id);

    // --- Status of the long work ---------------------------------------------------------
    // The progress bar and the message under it: every job reports through these.
    void reportProgress(double value);
    // Moves the progress forward to `value`; a lower value leaves it.
    void raiseProgress(double value);
    void reportOperation(QString text);

    // --- Stores that components make ------------------------------------------------------
    // The component that edits a part of the document computes its new value and stores it
    // here; each store notifies like an assignment and runs the field's change handler.
    void storeExportMode(ExportMode mode);
    void storeFragmentExportMode(FragmentExportMode mode);
    void storeNormalizeJoinedAudio(bool value);
    void storeDefaultOutputFolder(std::optional<QString> folder);
    void storeExporting(bool value);
    void storeSavingFrame(bool value);
    // The files the last export wrote, the last of them shown as its result; none clears it.
    void storeExportResult(std::vector<QString> files);
    void storePreparingVideoAudio(bool value);
    // The playhead as the transport shows it.
    void storeCurrentTime(double time);
    void storeInsertionMenu(std::optional<EditorInsertionRequest> request);
    void storeTimelineZoom(double value);
    void storeBaseTimeline(std::optional<BaseTimeline> timeline);
    void storeSegments(CowVector<ClipSegment> list);
    void storeInPoint(double time);
    void storeOutPoint(double time);
    void storeSelectedSegmentID(std::optional<QUuid> id);
    void storeSelectionAudioOnly(bool value);
    void storeSelectionOriginalAudioMuted(bool value);
    void storeSelectedAudioStreamIndex(std::optional<int> index);
    void storeWebcamTrack(std::optional<WebcamTrack> track);

    // --- Gestures --------------------------------------------------------------------------
    // Ends every open adjustment before a command acts on the document. With
    // `preparingPreview` the caller rebuilds the preview itself: the ends it runs rebuild none.
    void finishTimelineAdjustments(bool preparingPreview = false);
    // Set while finishTimelineAdjustments(true) runs.
    bool suppressesIntermediateTimelinePreview() const { return suppressingPreview; }

    // --- Timeline selection ---------------------------------------------------------------
    std::optional<QUuid> selectedTimelineID(TimelineSelection::Kind kind) const;
    void setSelectedTimelineID(std::optional<QUuid> id, TimelineSelection::Kind kind);
    void clearTimelineSelection();

    // --- Opening, loading, closing --------------------------------------------------------
    void presentOpenPanel();
    void openVideo(const QString& path);
    bool confirmDiscardChanges();
    QCoro::Task<void> loadVideo(QString path, std::optional<int> preferredAudioStreamIndex,
                                CancellationTokenPtr token);
    QCoro::Task<void> loadProject(QString path, CancellationTokenPtr token);
    // The open in progress (the last one started by openVideo).
    std::optional<JobHandle> loadJob() const { return jobs.job(loadSlot); }
    void cancelLoading();
    void closeVideo();
    void refreshTools();

    // --- Keyframes ------------------------------------------------------------------------
    void reanalyzeKeyframes();
    // Publishes the source keyframes mapped to display times (with a base timeline).
    void refreshBaseTimelineArtifacts();

    // --- Restoring ---------------------------------------------------------------------------
    // Holds the model's restoring state while a stored state is put back or an edit of the main
    // track is applied: setters that re-project tracked geometry for a user's edit skip it, and
    // nothing is recorded for undo. The state before is put back when the guard ends.
    class RestoringGuard {
    public:
        explicit RestoringGuard(EditorViewModel& model)
            : model(model), previous(std::exchange(model.isRestoring, true)) {}
        ~RestoringGuard() { model.isRestoring = previous; }
        RestoringGuard(const RestoringGuard&) = delete;
        RestoringGuard& operator=(const RestoringGuard&) = delete;

    private:
        EditorViewModel& model;
        bool previous;
    };
    bool restoring() const { return isRestoring; }
    // A stored state is being put back (undo, redo, selecting a fragment, loading a project):
    // tracked geometry is not re-projected and no selection end runs.
    bool restoringTrackingState() const { return isRestoring || isRestoringTrackingState; }

    // --- Range ----------------------------------------------------------------------------
    void updateIn(double time, bool seek = true);
    void updateOut(double time, bool seek = true);
    void setInAtCurrentTime() { updateIn(currentTime, false); }
    void setOutAtCurrentTime() { updateOut(currentTime, false); }
    void setTimecode(const QString& text, bool isIn);
    void resetSelection();
    void syncSelectedSegment();
    void beginBoundaryDrag();
    void endBoundaryDrag();
    void setSnapToKeyframes(bool value);

    // --- Fragments ------------------------------------------------------------------------
    void addSegment();
    void selectSegment(const QUuid& id);
    void removeSegment(const QUuid& id);
    void moveSegment(const QUuid& id, int index);
    void moveSegmentOnto(const QUuid& id, const QUuid& target);
    void renameSegment(const QUuid& id, const QString& name);
    void beginSegmentRename(const QUuid& id);
    bool isRenamingSegment(const QUuid& id) const { return renamingSegmentID == id; }
    void endSegmentRename();
    void setSelectionAudioOnly(bool value);
    // The next IN or OUT change no longer starts a new free range (the added fragment is gone).
    void detachFromNewFragment() { nextBoundaryStartsNewFragment = false; }
    void setSegmentAudioOnly(const QUuid& id, bool value);
    void selectAudioTrack(int streamIndex);

    // --- History and dirty state ----------------------------------------------------------
    EditState editState() const;
    // Pushes the state as an undo step and clears the redo stack, unless a gesture is open or a
    // stored state is being put back; says what it did.
    RecordedEdit recordEdit();
    // Takes back what that recordEdit() did to both stacks, when it was the last change to them.
    void retractEdit(RecordedEdit edit);
    void undo();
    void redo();
    void markDirty();
    std::size_t undoCount() const { return undoStack.size(); }
    std::size_t redoCount() const { return redoStack.size(); }

    // --- Saving and closing ---------------------------------------------------------------
    void saveProject(bool asNew);
    bool requestClose();

    // Checks the model's own consistency; returns the broken rules (empty when sound).
    QStringList checkInvariants() const;

    // Reads the identity of the open source again (trackingSourceIdentity) and runs
    // sourceIdentityRefreshed.
    void refreshTrackingSourceIdentity();

private:
    friend class MappedBaseThumbnails;

    void storeThumbnails(std::vector<TimelineThumbnail> list);
    void baseTimelineStored();
    void clearVideo();
    void startKeyframeAnalysis(const QString& path);
    QCoro::Task<void> runKeyframeAnalysis(QString path, std::optional<MediaInfo> info, QUuid load,
                                          CancellationTokenPtr token);
    void markProjectSaved();
    void restore(const EditState& state);
    bool documentDiffers(const EditState& saved) const;
    void replaceSegments(std::vector<ClipSegment> list);
    void alertIfCurrent(const QUuid& load, const QString& title, const QString& message);
    void finishLoading(const QUuid& load);
    void registerCoreActivity();
    // The live selection's objects on the installed speed clock.
    VideoSpeedRenderContext objectPreviewContext() const;

    static inline const QString loadSlot = QStringLiteral("load");
    static inline const QString keyframeSlot = QStringLiteral("keyframes");

    EditorActivity activities;
    EditorCommandRegistry commandRegistry;
    std::unique_ptr<av::Player> mediaPlayer;
    std::shared_ptr<UserDefaults> preferences;
    std::function<MediaTools()> locateTools;
    bool recordsRecent = true;
    QString audioCacheDirectory;

    // Plain state (GUI thread).
    QString sourceIdentity;
    bool isRestoring = false;
    bool isRestoringTrackingState = false;
    std::deque<EditState> undoStack;
    std::vector<EditState> redoStack;
    std::optional<EditState> savedEditState;
    ExportMode savedExportMode = ExportMode::lossless;
    bool savedNormalizeJoinedAudio = false;
    FragmentExportMode savedFragmentExportMode = FragmentExportMode::separate;
    std::vector<double> sourceKeyframeTimes;
    QUuid currentLoad = QUuid::createUuid();
    // Finishes once the first picture of the file being loaded is on screen: the key-frame
    // analysis waits for it, as the engine's reading of the file's index does.
    QFuture<void> loadPictureShown;
    bool nextBoundaryStartsNewFragment = false;
    bool isDraggingBoundary = false;
    bool suppressingPreview = false;
    std::optional<QUuid> renamingSegmentID;
    bool hasRecordedNameEdit = false;
    MappedBaseThumbnails baseThumbnails{*this};
    // What the components see; made once, before them, and kept as long as they live.
    std::unique_ptr<EditorContext> componentContext;
    EditorComponentRegistry componentHandles;
    std::vector<std::unique_ptr<EditorComponent>> components;
    EditorTransport* transportComponent = nullptr;

    // Declared last: destroyed first, so that cancelled jobs never outlive the state above.
    JobRegistry jobs;
};

} // namespace morvane
