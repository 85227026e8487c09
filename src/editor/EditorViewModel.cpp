/*
 * Holds one open document as published values and takes it through loading, editing, undo, saving
 * and closing. Loads and key frame analysis run as coroutine jobs that compare their load ID with
 * currentLoad after waiting, so a replaced one applies nothing. Edits call recordEdit() before
 * they change values and markDirty() afterwards; syncSelectedSegment() copies the live selection
 * into the selected fragment. Undo steps and the saved state are the same kind of EditState
 * snapshot, with one slice per component in component order. Two restoring flags hold back parts
 * of this while many values are replaced together.
 */
#include "editor/EditorViewModel.h"

#include "core/KeyframeMath.h"
#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "document/DocumentRules.h"
#include "document/EditorProject.h"
#include "document/FeatureTable.h"
#include "document/ProjectFile.h"
#include "document/ProjectPaths.h"
#include "document/ProjectRestore.h"
#include "document/SpeedRenderObjects.h"
#include "editor/DocumentErrorText.h"
#include "editor/EditorCoreCommands.h"
#include "editor/RecentDocuments.h"
#include "platform/CancelledError.h"
#include "platform/DescribedError.h"
#include "platform/FileNameFit.h"
#include "platform/TemporaryFolder.h"
#include "platform/WorkerTask.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/PlayerItem.h"
#include "tools/ByteNamedFile.h"
#include "tools/FFprobeService.h"
#include "tools/OpenedSources.h"
#include "tools/SourceChangedError.h"
#include "tools/SourceIdentity.h"
#include "tools/ToolLocator.h"
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <set>

namespace morvane {

namespace {

// Lower case and without the dot: openVideo() compares it with a lowercased suffix, so
// "Clip.MORVANE" opens as a project, and saveProject() puts the dot in front itself.
const QString projectExtension = QStringLiteral("morvane");

QString description(const std::exception& error) {
    // The cast finds the error's own text even though callers catch a plain std::exception; other
    // errors fall back to what(), read as UTF-8.
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->errorDescription();
    return QString::fromUtf8(error.what());
}

// The key frames of a file's video stream `streamIndex` from its packet index (read once per
// file and shared with the player), in seconds of the source (from the media's start, as the
// engine counts) and never below 0, ascending, times closer than 1 µs merged. Throws
// MorvaneError(noKeyframes) when there is none, the engine's MediaError, CancelledError.
std::vector<double> keyframesOfSource(const QString& path, int streamIndex,
                                      const CancellationTokenPtr& token) {
    const av::MediaAsset asset = av::MediaAsset::open(path);
    const auto& tracks = asset.tracks();
    const auto chosen =
        std::find_if(tracks.begin(), tracks.end(), [streamIndex](const auto& track) {
            return track.streamIndex == streamIndex && track.type == av::MediaType::video;
        });
    // An index that names no video track falls back to the first video track. This happens, for
    // example, when runKeyframeAnalysis() has no media facts, passes 0, and stream 0 is audio.
    const av::MediaTrack* video = chosen != tracks.end() ? &*chosen : asset.firstVideoTrack();
    if (!video)
        throw MorvaneError(MorvaneError::Case::noKeyframes);
    std::vector<double> times = asset.packetIndex(video->id, token)->keyFrameTimes();
    // Raising negative times to 0 can make several of them equal, which is why the merge comes
    // after it: -0.04, 0 and 2 become 0, 0 and 2, then 0 and 2.
    for (double& time : times)
        time = std::max(time, 0.0);
    std::sort(times.begin(), times.end());
    std::vector<double> keyframes;
    // Each time is compared with the last one kept, not the last one seen, so close times can't
    // chain into one: of 0, 0.0000008 and 0.0000016 the first and the third stay.
    for (const double time : times)
        if (keyframes.empty() || std::abs(time - keyframes.back()) > 0.000001)
            keyframes.push_back(time);
    if (keyframes.empty())
        throw MorvaneError(MorvaneError::Case::noKeyframes);
    return keyframes;
}

// The length of a file on the media engine's time axis, the one the preview and the exports
// count on: from the media's start to its end, or to where a download cut off breaks off, as the
// engine's item for the file finds it. None for a file the engine cannot read (its preview
// reports that) and when the load is cancelled first.
QCoro::Task<std::optional<double>> engineLength(std::shared_ptr<av::PlayerItem> item,
                                                CancellationTokenPtr token) {
    // Both the item and the token can report an end, in either order. The shared flag lets the
    // first one through, and the shared pointers keep promise and flag alive for a callback that
    // comes after the coroutine has returned.
    auto promise = std::make_shared<QPromise<std::optional<double>>>();
    auto settled = std::make_shared<bool>(false);
    const auto settle = [promise, settled](std::optional<double> length) {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(length);
        promise->finish();
    };
    promise->start();
    // The item is the context object, so the continuation runs in the item's thread.
    item->readableEnd().then(
        item.get(), [settle](QFuture<std::optional<double>> found) { settle(found.result()); });
    // Cancelling settles the promise without a length, so the co_await below ends even if the item
    // never reports one.
    CancellationToken::Subscription subscription =
        token->onCancel([settle] { settle(std::nullopt); });
    QFuture<std::optional<double>> future = promise->future();
    const std::optional<double> length = co_await future;
    // Zero, negative, infinite and NaN lengths count as none; loadVideo() then keeps the duration
    // it got from the probe.
    if (!length || !std::isfinite(*length) || *length <= 0)
        co_return std::nullopt;
    co_return length;
}

// The facts of a file read with the media framework, for when ffprobe is missing.
MediaInfo platformProbe(const QString& path) {
    const av::MediaAsset asset = av::MediaAsset::open(path);
    const double duration = asset.duration();
    if (!std::isfinite(duration) || duration <= 0)
        throw MorvaneError(MorvaneError::Case::unsupportedFile);
    const av::MediaTrack* video = asset.firstVideoTrack();
    if (!video)
        throw MorvaneError(MorvaneError::Case::unsupportedFile);
    // The audio tracks and the video stream index are not filled here and keep the defaults of
    // MediaInfo.
    MediaInfo info;
    info.duration = duration;
    info.width = std::abs(video->naturalSize().width());
    info.height = std::abs(video->naturalSize().height());
    info.nominalFrameRate = static_cast<float>(video->frameRate);
    // A rate of 25 gives 0.04 s. An unknown rate of 0 takes the fallback instead of dividing by
    // zero.
    info.frameDuration = info.nominalFrameRate > 0 ? 1 / info.nominalFrameRate
                                                   : DocumentRules::fallbackFrameDuration;
    const QFileInfo file(path);
    if (file.exists())
        info.fileSize = file.size();
    return info;
}

// Waits until the item knows whether it can play; `failed` when the token is cancelled first.
QCoro::Task<av::PlayerItem::Status> settledStatus(std::shared_ptr<av::PlayerItem> item,
                                                  CancellationTokenPtr token) {
    using Status = av::PlayerItem::Status;
    // A settled item may send no further statusChanged, so waiting for the signal could last
    // forever; its status is returned at once.
    if (item->status() != Status::unknown)
        co_return item->status();
    auto promise = std::make_shared<QPromise<Status>>();
    auto settled = std::make_shared<bool>(false);
    const auto settle = [promise, settled](Status status) {
        if (*settled)
            return;
        *settled = true;
        promise->addResult(status);
        promise->finish();
    };
    promise->start();
    QFuture<Status> future = promise->future();
    // The signal may fire again after the promise is finished. The flag in settle makes later
    // calls do nothing, and the connection is removed as soon as the wait ends.
    const QMetaObject::Connection connection = QObject::connect(
        item.get(), &av::PlayerItem::statusChanged, item.get(), [settle](Status status) {
            if (status != Status::unknown)
                settle(status);
        });
    // A cancelled wait looks like an unplayable file to the caller, so loadVideo() tests the token
    // before it acts on the status.
    CancellationToken::Subscription subscription =
        token->onCancel([settle] { settle(Status::failed); });
    const Status status = co_await future;
    QObject::disconnect(connection);
    co_return status;
}

// The local path a dropped or typed location names; none for a remote address.
std::optional<QString> localPath(const QString& location) {
    // "/a/b.mp4" has no scheme and "C:/b.mp4" has the one-letter scheme "c", so both are returned
    // unchanged. A longer scheme such as "file" goes through the conversion, and a conversion that
    // throws means there is no local path.
    const QUrl url(location);
    if (url.scheme().size() <= 1) // "C:" style drive letters are no scheme here
        return location;
    try {
        return ByteNamedFile::localPath(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// The order of the steps matters. Tools, audio folder and preferences are set first, then the
// core's activities and commands are registered, and only then are the components built, from a
// context that refers to this model. The factories therefore run while the constructor is still at
// work, and transportComponent is set after the last of them.
EditorViewModel::EditorViewModel(Options options)
    : mediaPlayer(options.audioOutput ? std::make_unique<av::Player>(std::move(options.audioOutput))
                                      : std::make_unique<av::Player>()),
      preferences(std::move(options.preferences)),
      locateTools(options.locateTools ? std::move(options.locateTools)
                                      : std::function<MediaTools()>(ToolLocator::locateMediaTools)),
      recordsRecent(options.recordRecentDocuments) {
    tools = locateTools();
    try {
        audioCacheDirectory = TemporaryFolder::path() + u'/' +
                              TemporaryFolder::ownedName(QStringLiteral("MorvaneAudio-"));
    } catch (const TemporaryFolderError&) {
        // No private folder: the audio work that needs one reports it when it runs.
    }
    // Without a stored folder defaultOutputFolder stays unset, and outputFolder() falls back to
    // the folder of the source.
    if (preferences) {
        if (auto folder = preferences->string(UserDefaults::defaultOutputFolder))
            defaultOutputFolder = *folder;
    }
    registerCoreActivity();
    registerEditorCoreCommands(*this, commandRegistry);
    componentContext = std::make_unique<EditorContext>(
        EditorContext{*this, activities, commandRegistry, jobs, *this, *mediaPlayer,
                      std::move(options.frameAudioOutput), std::move(options.playerItemForFile)});
    // The order of the factories fixes each component's index. editState() stores one slice per
    // component in this order, and restore() and documentDiffers() read them back by index, so the
    // list must not be reordered or changed in length afterwards.
    for (const EditorComponentFactory& make : options.components)
        components.push_back(make(*componentContext, componentHandles));
    // Checked once here because loading, range edits, undo and closing call transport() without
    // testing for it.
    if (!componentHandles.has<EditorTransport>())
        throw std::logic_error("The editor model needs a transport component");
    transportComponent = &componentHandles.get<EditorTransport>();
}

// The component is looked up by its interface type. The constructor insists only on a transport,
// so whoever calls this or the similar accessors below needs that component among the options.
PlaybackEditing& EditorViewModel::playback() {
    return componentHandles.get<PlaybackEditing>();
}

const PlaybackEditing& EditorViewModel::playback() const {
    return componentHandles.get<PlaybackEditing>();
}

ExportEditing& EditorViewModel::exporting() {
    return componentHandles.get<ExportEditing>();
}

const ExportEditing& EditorViewModel::exporting() const {
    return componentHandles.get<ExportEditing>();
}

BaseTrackEditing& EditorViewModel::baseTrack() {
    return componentHandles.get<BaseTrackEditing>();
}

const BaseTrackEditing& EditorViewModel::baseTrack() const {
    return componentHandles.get<BaseTrackEditing>();
}

TimelineAnalysisEditing& EditorViewModel::timelineAnalysis() {
    return componentHandles.get<TimelineAnalysisEditing>();
}

const TimelineAnalysisEditing& EditorViewModel::timelineAnalysis() const {
    return componentHandles.get<TimelineAnalysisEditing>();
}

// The player is disconnected first, so that none of its signals reaches a model being destroyed.
// The jobs then get 30 seconds to drain, as their coroutines hold a pointer to this model, and the
// audio folder goes last because a job may still be using it.
EditorViewModel::~EditorViewModel() {
    player().disconnect(this);
    jobs.drain(std::chrono::seconds(30));
    // The path is empty when the constructor could not get a private folder. An empty path would
    // make QDir stand for the working directory, and removeRecursively() would delete that.
    if (!audioCacheDirectory.isEmpty())
        QDir(audioCacheDirectory).removeRecursively();
}

void EditorViewModel::registerCoreActivity() {
    using Kind = EditorActivity::Kind;
    // The name is more than a label: saveProject() compares the list of active jobs with this
    // exact text to let a save through while only the audio preview is being prepared.
    activities.add(Kind::job, QStringLiteral("isPreparingVideoAudio"),
                   [this] { return isPreparingVideoAudio.get(); });
    activities.add(Kind::job, QStringLiteral("isExporting"), [this] { return isExporting.get(); });
    activities.add(Kind::job, QStringLiteral("isLoadingVideo"),
                   [this] { return isLoadingVideo.get(); });
    activities.add(Kind::job, QStringLiteral("isSavingFrame"),
                   [this] { return isSavingFrame.get(); });
    // A drag counts as a gesture, not as a job, so isBusy() stays false because of it and
    // updateIn() and updateOut() keep working while the boundary moves.
    activities.add(Kind::gesture, QStringLiteral("isDraggingBoundary"),
                   [this] { return isDraggingBoundary; },
                   {.blocksUpdate = true, .unsettlesPreview = true});
}

// ---------------------------------------------------------------------------------------------
// Derived state

double EditorViewModel::duration() const {
    // An enabled overlay that ends after the main track lengthens the timeline: a 10 s track with
    // media ending at 12 s gives 12 s. The overlays are those of the live selection, so selecting
    // another fragment can change the result.
    return std::max(DocumentRules::baseDuration(baseTimeline, mediaInfo),
                    DocumentRules::latestEnabledMediaEnd(selectionRecords->videoMedia));
}

double EditorViewModel::frameDuration() const {
    return DocumentRules::frameDuration(mediaInfo);
}

double EditorViewModel::effectiveInPoint() const {
    return DocumentRules::exportStart(selectionSegment(), baseTimeline.get(), exportMode.get(),
                                      keyframes.get());
}

double EditorViewModel::addedPrefixDuration() const {
    // How much earlier than IN the export begins. With IN at 5.3 s and an effective start at 4 s
    // this is 1.3 s; a start after IN gives 0, not a negative length.
    return std::max(0.0, inPoint - effectiveInPoint());
}

double EditorViewModel::exportedDuration() const {
    return DocumentRules::exportedLength(selectionSegment(), effectiveInPoint());
}

std::vector<AudioTrack> EditorViewModel::audioTracks() const {
    return DocumentRules::audioTracks(mediaInfo, baseTimeline);
}

// The stored index may name no track of the current list, which depends on the main track too; the
// result is then none, as with no index at all.
std::optional<AudioTrack> EditorViewModel::selectedAudioTrack() const {
    if (!selectedAudioStreamIndex->has_value())
        return std::nullopt;
    for (const AudioTrack& track : audioTracks())
        if (track.id == *selectedAudioStreamIndex.get())
            return track;
    return std::nullopt;
}

// A folder chosen by the user wins over the folder of the source; with neither there is none.
std::optional<QString> EditorViewModel::outputFolder() const {
    if (defaultOutputFolder->has_value())
        return defaultOutputFolder;
    if (sourceURL->has_value())
        return ByteNamedFile::folderOf(*sourceURL.get());
    return std::nullopt;
}

bool EditorViewModel::isWorking() const {
    return activities.any(EditorActivity::Kind::job);
}

// Wider than isWorking(), which looks at jobs alone. undo() and redo() test isWorking() and so
// still run while a modal activity is open; edits such as addSegment() test isBusy() and do not.
bool EditorViewModel::isBusy() const {
    return activities.any(EditorActivity::Kind::modal) || isWorking();
}

// Tracked results may be written only while nothing else is changing the document: no job, modal
// activity or gesture, and neither of the two restores in progress.
bool EditorViewModel::canCommitTrackedZoomAnalysis() const {
    return !isBusy() && !activities.any(EditorActivity::Kind::gesture) && !isRestoring &&
           !isRestoringTrackingState;
}

QString EditorViewModel::keyframeStatusText() const {
    if (isAnalyzingKeyframes)
        return QStringLiteral("Анализ ключевых кадров…");
    if (keyframes->empty())
        return QStringLiteral("Нет индекса ключевых кадров");
    return QString::number(keyframes->size()) + QStringLiteral(" ключевых кадров");
}

// A source whose identity can't be read gets an empty identity. sourceIdentityRefreshed() comes
// last, so what it runs already reads the new value.
void EditorViewModel::refreshTrackingSourceIdentity() {
    insertedFilesChanged(true);
    sourceIdentity =
        TrackingReprojection::readableSourceIdentity(sourceURL.get()).value_or(QString());
    sourceIdentityRefreshed();
}

void EditorViewModel::baseTimelineStored() {
    insertedFilesChanged(false);
    invalidateForegroundCache();
    refreshVideoTextTrackingContext();
    refreshBlurMaskStatus();
}

// Shapes the live selection as a fragment, so that the export rules can work on it like on a
// listed one. The ID is not that of the selected fragment and must not be used to look one up.
ClipSegment EditorViewModel::selectionSegment() const {
    ClipSegment segment;
    segment.name = QStringLiteral("Фрагмент");
    segment.start = inPoint;
    segment.end = outPoint;
    segment.audioOnly = selectionAudioOnly;
    segment.originalAudioMuted = selectionOriginalAudioMuted;
    // Assigning through the base class replaces the effect records as a whole and leaves the
    // fragment's own fields, set above, untouched. A record type added to EffectRecords is copied
    // without a change here.
    static_cast<EffectRecords&>(segment) = selectionRecords.get();
    return segment;
}

// Replaces the whole set of effects, as selecting a fragment, undo and opening a project do. The
// components load the records first; then the key of each fragment feature is reported as stored,
// whether its value changed or not.
void EditorViewModel::storeSelectionEffects(EffectRecords records) {
    for (const auto& component : components)
        component->loadSelection(records);
    std::vector<std::string_view> keys;
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (entry->inFragment())
            keys.emplace_back(entry->key());
    storeSelectionRecords(std::move(records), keys);
}

void EditorViewModel::storeSelectionRecords(EffectRecords records,
                                            const std::vector<std::string_view>& keys) {
    // Copied before the assignment, because the handlers receive the old records for comparison.
    // The new records are complete before the first key is reported, so no handler sees a mixture
    // of old and new.
    const EffectRecords previous = selectionRecords.get();
    selectionRecords = std::move(records);
    for (const std::string_view key : keys)
        selectionValueStored(key, previous);
}

// Without a source nothing can have changed, so the answer is true. Otherwise the file is compared
// with what loadVideo() recorded on opening; on a difference the user gets an alert, which tells a
// missing file from a changed one, and the caller should stop.
bool EditorViewModel::sourceIsAsOpened() {
    const std::optional<QString>& source = sourceURL.get();
    if (!source || OpenedSources::isAsOpened(*source))
        return true;
    alert = UserAlert(SourceChangedError::title(),
                      SourceChangedError(*source, !QFileInfo::exists(*source)).errorDescription());
    return false;
}

// ---------------------------------------------------------------------------------------------
// Object preview clocks

VideoSpeedRenderContext EditorViewModel::objectPreviewContext() const {
    // The context is built anew from the live records on each call. For the times of many objects
    // at the cursor, objectPreviewTimes() does it once, where objectPreviewTime() would do it per
    // object.
    std::optional<VideoSpeedClock> clock = transport().installedSpeedClock();
    if (!clock)
        return VideoSpeedRenderContext(std::nullopt, {});
    return VideoSpeedRenderContext(std::move(clock),
                                   SpeedRenderObjects::of(selectionRecords.get()));
}

double EditorViewModel::objectPreviewTime(const QUuid& id, std::optional<double> atSource) const {
    return objectPreviewContext().objectTime(id, atSource.value_or(currentTime.get()));
}

double EditorViewModel::objectPreviewSourceTime(const QUuid& id, double localTime) const {
    return objectPreviewContext().objectSourceTime(id, localTime);
}

std::map<QUuid, double> EditorViewModel::objectPreviewTimes() const {
    return objectPreviewContext().objectTimes(currentTime.get());
}

// ---------------------------------------------------------------------------------------------
// What the window shows

void EditorViewModel::showInspectorSection(InspectorSection section) {
    activeInspectorKey = section;
}

void EditorViewModel::presentAlert(UserAlert message) {
    alert = std::move(message);
}

void EditorViewModel::dismissAlert(const QUuid& id) {
    // The ID is compared so that a late dismissal of an earlier alert can't close the one that has
    // replaced it.
    if (alert->has_value() && alert.get()->id == id)
        alert = std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Status and the components' stores

void EditorViewModel::reportProgress(double value) {
    progress = value;
}

// Progress can only grow through this call: 0.4 reported after 0.6 leaves 0.6. A new operation
// starts over with reportProgress().
void EditorViewModel::raiseProgress(double value) {
    progress = std::max(progress.get(), value);
}

void EditorViewModel::reportOperation(QString text) {
    operationText = std::move(text);
}

void EditorViewModel::storeExportMode(ExportMode mode) {
    exportMode = mode;
}

void EditorViewModel::storeFragmentExportMode(FragmentExportMode mode) {
    fragmentExportMode = mode;
}

void EditorViewModel::storeNormalizeJoinedAudio(bool value) {
    normalizeJoinedAudio = value;
}

void EditorViewModel::storeDefaultOutputFolder(std::optional<QString> folder) {
    defaultOutputFolder = std::move(folder);
}

void EditorViewModel::storeExporting(bool value) {
    isExporting = value;
}

void EditorViewModel::storeSavingFrame(bool value) {
    isSavingFrame = value;
}

void EditorViewModel::storeExportResult(std::vector<QString> files) {
    // The last path is copied before the list is moved away, since files must not be read after
    // the move. An empty list clears the last export as well.
    std::optional<QString> last = files.empty() ? std::nullopt : std::optional(files.back());
    exportedURLs = std::move(files);
    lastExportURL = std::move(last);
}

void EditorViewModel::storePreparingVideoAudio(bool value) {
    isPreparingVideoAudio = value;
}

void EditorViewModel::storeCurrentTime(double time) {
    currentTime = time;
}

void EditorViewModel::storeInsertionMenu(std::optional<EditorInsertionRequest> request) {
    insertionMenu = std::move(request);
}

void EditorViewModel::storeTimelineZoom(double value) {
    zoom = value;
}

// The store methods only assign their value. A component that uses them for an edit has to call
// recordEdit() beforehand, while the old value is still there to be recorded.
void EditorViewModel::storeBaseTimeline(std::optional<BaseTimeline> timeline) {
    baseTimeline = std::move(timeline);
}

void EditorViewModel::storeSegments(CowVector<ClipSegment> list) {
    segments = std::move(list);
}

void EditorViewModel::storeInPoint(double time) {
    inPoint = time;
}

void EditorViewModel::storeOutPoint(double time) {
    outPoint = time;
}

void EditorViewModel::storeSelectedSegmentID(std::optional<QUuid> id) {
    selectedSegmentID = std::move(id);
}

void EditorViewModel::storeSelectionAudioOnly(bool value) {
    selectionAudioOnly = value;
}

void EditorViewModel::storeSelectionOriginalAudioMuted(bool value) {
    selectionOriginalAudioMuted = value;
}

void EditorViewModel::storeSelectedAudioStreamIndex(std::optional<int> index) {
    selectedAudioStreamIndex = std::move(index);
}

void EditorViewModel::storeWebcamTrack(std::optional<WebcamTrack> track) {
    webcamTrack = std::move(track);
}

void EditorViewModel::storeThumbnails(std::vector<TimelineThumbnail> list) {
    thumbnails = std::move(list);
}

// ---------------------------------------------------------------------------------------------
// Timeline selection

std::optional<QUuid> EditorViewModel::selectedTimelineID(TimelineSelection::Kind kind) const {
    // One selection is shared by the timeline's object kinds, so asking for a kind other than the
    // selected one gives none.
    if (timelineSelection->has_value() && timelineSelection.get()->kind == kind)
        return timelineSelection.get()->id;
    return std::nullopt;
}

void EditorViewModel::setSelectedTimelineID(std::optional<QUuid> id, TimelineSelection::Kind kind) {
    // Clearing a kind that is not the selected one ends here too, as none equals none: with a text
    // overlay selected, clearing the base kind leaves the overlay selected.
    if (selectedTimelineID(kind) == id)
        return;
    const std::optional<TimelineSelection::Kind> oldKind =
        timelineSelection->has_value() ? std::optional(timelineSelection.get()->kind)
                                       : std::nullopt;
    // The old selection ends when it is cleared or gives way to another kind. Going from one
    // object to another of the same kind doesn't end it, and neither does a change made during a
    // restore.
    const bool ends =
        oldKind && (!id || kind != *oldKind) && !isRestoring && !isRestoringTrackingState;
    // Called while timelineSelection still holds the old object, so the work being ended can read
    // what was selected.
    if (ends)
        activities.endSelection(*oldKind);
    timelineSelection = id ? std::optional(TimelineSelection{kind, *id}) : std::nullopt;
}

void EditorViewModel::clearTimelineSelection() {
    // The current kind has to be passed, since clearing any other kind would do nothing.
    if (timelineSelection->has_value())
        setSelectedTimelineID(std::nullopt, timelineSelection.get()->kind);
}

// ---------------------------------------------------------------------------------------------
// Opening files

void EditorViewModel::finishTimelineAdjustments(bool preparingPreview) {
    // The flag can only be raised here, never lowered: a call without preparingPreview inside a
    // suppressed one stays suppressed. The old value is put back afterwards, so nested calls
    // unwind correctly.
    const bool previous = std::exchange(suppressingPreview, suppressingPreview || preparingPreview);
    activities.endAdjustments();
    suppressingPreview = previous;
}

void EditorViewModel::presentOpenPanel() {
    if (isBusy())
        return;
    if (auto path = dialogs.chooseOpenFile(QStringLiteral("Открыть видео или проект Тромбалки")))
        openVideo(*path);
}

void EditorViewModel::openVideo(const QString& path) {
    // The busy test comes first, so that the user isn't asked about unsaved changes for an open
    // that would be refused anyway.
    if (isBusy() || !confirmDiscardChanges())
        return;
    const bool isProject = QFileInfo(path).suffix().toLower() == projectExtension;
    // Both kinds of load use the same slot, which is the one cancelLoading() cancels. The job
    // captures the model itself, and the destructor drains the jobs for that reason.
    jobs.start(loadSlot, [this, path, isProject](CancellationTokenPtr token) {
        return isProject ? loadProject(path, std::move(token))
                         : loadVideo(path, std::nullopt, std::move(token));
    });
}

bool EditorViewModel::confirmDiscardChanges() {
    // Adjustments still in progress are ended first, because ending them may change the document
    // and with it the dirty flag tested next.
    finishTimelineAdjustments();
    if (!isProjectDirty)
        return true;
    switch (dialogs.askDiscardChanges()) {
    case DiscardChangesAnswer::save:
        saveProject(false);
        // saveProject() returns nothing. A closed save panel or a failed write leaves the document
        // dirty, so the flag tells whether the save took place and the document may be dropped.
        return !isProjectDirty;
    case DiscardChangesAnswer::discard:
        return true;
    case DiscardChangesAnswer::cancel:
        return false;
    }
    return false;
}

void EditorViewModel::refreshTools() {
    tools = locateTools();
}

// ---------------------------------------------------------------------------------------------
// Loading a video

void EditorViewModel::alertIfCurrent(const QUuid& load, const QString& title,
                                     const QString& message) {
    // A load that has been replaced stays silent; its error would otherwise appear over the
    // document opened after it.
    if (currentLoad == load)
        alert = UserAlert(title, message);
}

void EditorViewModel::finishLoading(const QUuid& load) {
    // Only the current load may clear the flag. An older one that ends late would otherwise show
    // the newer load as finished.
    if (currentLoad == load)
        isLoadingVideo = false;
}

QCoro::Task<void> EditorViewModel::loadVideo(QString location,
                                             std::optional<int> preferredAudioStreamIndex,
                                             CancellationTokenPtr token) {
    const std::optional<QString> local = localPath(location);
    // Tested before clearVideo(), so a location that can't be opened leaves the current document
    // as it is.
    if (!local) {
        alert = UserAlert(QStringLiteral("Не удалось открыть файл"),
                          MorvaneError(MorvaneError::Case::unsupportedFile).errorDescription());
        co_return;
    }
    clearVideo();
    // loadProject() compares sourceURL with a path it builds in this same way to see whether the
    // load succeeded, so the two must be changed together.
    const QString path = QDir::cleanPath(QFileInfo(*local).absoluteFilePath());
    OpenedSources::record(path);
    // Copied after clearVideo(), which has just made a new ID. From here on, a different
    // currentLoad means that this load was replaced or cancelled.
    const QUuid load = currentLoad;
    // The model may be destroyed while the coroutine waits. After such a wait this pointer has to
    // be tested before any member is touched.
    const QPointer<EditorViewModel> self(this);
    isLoadingVideo = true;
    // The tools are located again for each load, so an ffprobe installed while the application
    // runs is used from the next file on.
    refreshTools();
    // The engine opens the file while the probe runs: the player's item finds the file's first
    // picture and its length, and is installed once the probed facts are applied.
    const std::shared_ptr<av::PlayerItem> item = transport().makePlayerItem(path);
    // Its first picture is the player's as soon as it is decoded, before the index is read.
    player().showOpeningPicture(item);
    // What needs the file's packet index (the item's reading of it, the key frames and then the
    // thumbnails) waits until that picture is on screen: the processor goes to showing it first.
    loadPictureShown = player().pictureOnScreen();
    item->readIndexAfter(loadPictureShown);

    MediaInfo info;
    try {
        // Awaited from named tasks: GCC 12 destroys the temporaries of a co_await expression
        // twice when the awaited work throws.
        if (tools->ffprobe) {
            QCoro::Task<MediaInfo> probing =
                FFprobeService::mediaInfo(path, *tools->ffprobe, token);
            info = co_await probing;
        } else {
            QCoro::Task<MediaInfo> probing = runOnWorker([path] { return platformProbe(path); });
            info = co_await probing;
        }
        token->checkCancellation();
        // The length the engine plays and the exports cut: from the media's start, whatever the
        // container's duration counts from (Matroska's counts from timestamp 0), and as far as
        // the packets of a file that breaks off (a cut download) reach.
        QCoro::Task<std::optional<double>> reading = engineLength(item, token);
        const std::optional<double> length = co_await reading;
        // engineLength() gives none both for an unreadable file and for a cancelled load. This
        // check sorts out the cancelled one, so only the unreadable file goes on with the probed
        // duration.
        token->checkCancellation();
        if (length)
            info.duration = *length;
    } catch (const CancelledError&) {
        if (self)
            finishLoading(load);
        co_return;
    } catch (const std::exception& error) {
        if (self) {
            alertIfCurrent(load, QStringLiteral("Не удалось открыть видео"),
                           DocumentErrorText::videoOpening(path, error));
            finishLoading(load);
        }
        co_return;
    }
    // The document was cleared or replaced during the waits. Nothing of this load has been stored
    // yet, so leaving is enough, and isLoadingVideo belongs to whoever changed currentLoad.
    if (!self || currentLoad != load)
        co_return;

    const std::optional<int> stream =
        DocumentRules::chosenAudioStream(info.audioTracks, preferredAudioStreamIndex);
    mediaInfo = info;
    baseTimeline = BaseTimeline::identity(info.duration);
    sourceURL = path;
    outPoint = info.duration;
    selectedAudioStreamIndex = stream;
    // The snapshot has to follow the assignments above, so that a video just opened counts as
    // unchanged and closing it asks nothing.
    markProjectSaved();
    if (recordsRecent)
        RecentDocuments::note(path);
    // Runs in a slot of its own beside the rest of this load. It uses mediaInfo for the stream
    // index, so the facts must be stored before it starts.
    startKeyframeAnalysis(path);

    const av::PlayerItem::Status status = co_await settledStatus(item, token);
    if (!self)
        co_return;
    // finishLoading() covers both cases: it does nothing when the load was replaced and clears the
    // flag when only the token was cancelled.
    if (currentLoad != load || token->isCancelled()) {
        finishLoading(load);
        co_return;
    }
    if (status == av::PlayerItem::Status::readyToPlay) {
        transport().installPlayerItem(item, false);
        // The key frame analysis calls this as well when it ends; here it maps whatever key frames
        // are known so far.
        refreshBaseTimelineArtifacts();
    } else {
        // The engine cannot play the file: the compatible proxy stands in for it.
        transport().sourceUnplayable();
    }
    finishLoading(load);
}

// ---------------------------------------------------------------------------------------------
// Loading a project

QCoro::Task<void> EditorViewModel::loadProject(QString path, CancellationTokenPtr token) {
    const QString failureTitle = QStringLiteral("Не удалось открыть проект");
    EditorProject project;
    try {
        const QByteArray text = ProjectFile::read(path);
        ProjectFile::removeLeftovers(path);
        project = EditorProject::fromFileText(std::string_view(text.constData(), text.size()));
        // Runs before loadVideo() clears anything, so a project that can't be read or fails these
        // checks leaves the open document in place.
        ProjectRestore::checkBeforeLoading(project);
    } catch (const std::exception& error) {
        alert = UserAlert(failureTitle, DocumentErrorText::projectOpening(path, error));
        co_return;
    }

    const ProjectRestore::SourceLocation location = ProjectRestore::locateSource(project, path);
    QString source = location.path;
    // The user points to a source that wasn't found at its stored location. Closing that dialog
    // ends the opening with the old document untouched.
    if (!location.found) {
        const std::optional<QString> chosen =
            dialogs.chooseOpenFile(QStringLiteral("Укажите исходное видео для проекта"));
        if (!chosen)
            co_return;
        source = *chosen;
    }

    const QPointer<EditorViewModel> self(this);
    // loadVideo() returns no result, so success is recognised by sourceURL. It holds exactly this
    // path after a completed load and is empty or different after a failed or replaced one.
    const QString standardSource = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
    co_await loadVideo(source, project.audioStreamIndex, token);
    if (!self || token->isCancelled() || sourceURL.get() != standardSource)
        co_return;

    // Every check runs before anything is applied: a refused project leaves a closed document.
    RestoredDocument restored;
    try {
        restored = ProjectRestore::restore(
            project, path, {mediaInfo.get(), baseTimeline.get(), selectedAudioStreamIndex.get()});
    } catch (const std::exception& error) {
        clearVideo();
        alert = UserAlert(failureTitle, DocumentErrorText::projectOpening(path, error));
        co_return;
    }

    // While this is set, recordEdit() and markDirty() return at once and changing the timeline
    // selection ends no activity, so the assignments below make no undo steps and no half-applied
    // state is compared with the saved one.
    isRestoring = true;
    baseTimeline = restored.baseTimeline;
    selectedAudioStreamIndex = restored.audioStreamIndex;
    // The stored main track has just replaced the uncut one made by loadVideo(), so the displayed
    // key frames and the thumbnails have to be mapped onto it.
    refreshBaseTimelineArtifacts();
    inPoint = restored.inPoint;
    outPoint = restored.outPoint;
    segments = restored.segments;
    selectionOriginalAudioMuted = restored.originalAudioMuted;
    selectionAudioOnly = restored.audioOnly;
    exportMode = restored.exportMode;
    fragmentExportMode = restored.fragmentExportMode;
    normalizeJoinedAudio = restored.normalizeJoinedAudio;
    // Only the effect records of the restored features go through here. The webcam track is not
    // one of them and is stored separately on the next line.
    storeSelectionEffects(restored.features);
    webcamTrack = restored.features.webcamTrack;
    projectURL = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    isRestoring = false;
    // Taken when each value is in place, so the project opens without unsaved changes. It replaces
    // the snapshot loadVideo() made of the bare video.
    markProjectSaved();
    projectRead();
    transport().seek(inPoint);
    transport().prepareVideoAudioPreview();
    if (recordsRecent)
        RecentDocuments::note(path);
}

// ---------------------------------------------------------------------------------------------
// Keyframes

void EditorViewModel::startKeyframeAnalysis(const QString& path) {
    jobs.cancel(keyframeSlot);
    // The facts and the load ID are copied now, so the job can later tell whether the document it
    // was started for is still open.
    const std::optional<MediaInfo> info = mediaInfo;
    const QUuid load = currentLoad;
    isAnalyzingKeyframes = true;
    jobs.start(keyframeSlot, [this, path, info, load](CancellationTokenPtr token) {
        return runKeyframeAnalysis(path, info, load, std::move(token));
    });
}

QCoro::Task<void> EditorViewModel::runKeyframeAnalysis(QString path, std::optional<MediaInfo> info,
                                                       QUuid load, CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(this);
    // Waits on a copy of the future, because the next load assigns loadPictureShown anew while
    // this coroutine may still be suspended.
    QFuture<void> pictureShown = loadPictureShown;
    co_await pictureShown;
    if (!self || token->isCancelled() || currentLoad != load)
        co_return;
    std::vector<double> times;
    try {
        const int stream = info ? info->videoStreamIndex : 0;
        auto reading =
            runOnWorker([path, stream, token] { return keyframesOfSource(path, stream, token); });
        times = co_await reading;
    } catch (const CancelledError&) {
        // The progress flag is left to whoever cancelled: clearVideo() resets it, and
        // startKeyframeAnalysis() has already set it again for its own run.
        co_return;
    } catch (const std::exception& error) {
        if (!self || token->isCancelled() || currentLoad != load)
            co_return;
        alert = UserAlert(QStringLiteral("Ошибка анализа ключевых кадров"), description(error));
        isAnalyzingKeyframes = false;
        co_return;
    }
    if (!self || token->isCancelled() || currentLoad != load)
        co_return;
    // The times are seconds of the source, so the limit is the source's length. duration() follows
    // the edited track and the overlays and serves only when there are no media facts.
    const double end = mediaInfo->has_value() ? mediaInfo.get()->duration : duration();
    std::vector<double> kept;
    // A key frame at or beyond the end is dropped, since no cut can start there: with a length of
    // 10 s, 9.96 stays and 10 goes.
    std::copy_if(times.begin(), times.end(), std::back_inserter(kept),
                 [end](double time) { return time < end; });
    // These times stay on the source's axis. refreshBaseTimelineArtifacts() derives the displayed
    // ones from them, so an edit of the main track needs no new analysis.
    sourceKeyframeTimes = std::move(kept);
    refreshBaseTimelineArtifacts();
    isAnalyzingKeyframes = false;
}

void EditorViewModel::reanalyzeKeyframes() {
    if (isBusy())
        return;
    jobs.cancel(keyframeSlot);
    keyframes = {};
    if (sourceURL->has_value())
        startKeyframeAnalysis(*sourceURL.get());
}

// Cancelling the slot alone would leave what the load has already stored. clearVideo() removes
// that and changes currentLoad, so the coroutine finds itself replaced when it resumes.
void EditorViewModel::cancelLoading() {
    jobs.cancel(loadSlot);
    clearVideo();
}

void EditorViewModel::refreshBaseTimelineArtifacts() {
    if (!baseTimeline->has_value())
        return;
    keyframes = DocumentRules::displayKeyframes(sourceKeyframeTimes, baseTimeline);
    baseThumbnails.refreshMappedBaseThumbnails(*baseTimeline.get());
}

// ---------------------------------------------------------------------------------------------
// Range

void EditorViewModel::updateIn(double time, bool seekToIn) {
    const double length = duration();
    if (!std::isfinite(time) || length <= 0 || isBusy())
        return;
    const double gap = frameDuration();
    // Snapping comes before the clamps, so a key frame too close to the end is still pulled back
    // into the allowed range.
    double in = snapToKeyframes ? DocumentRules::snapped(time, keyframes) : time;
    in = KeyframeMath::clamped(in, 0, std::max(length - gap, 0.0));
    // Moving IN past OUT releases OUT to the end, but a drag stops at OUT instead. With a length
    // of 10, OUT at 8 and a frame of 0.04, setting IN to 9 gives 9–10, while dragging it there
    // gives 7.96–8.
    const double out = !isDraggingBoundary && in > outPoint - gap ? length : outPoint.get();
    in = KeyframeMath::clamped(in, 0, std::max(out - gap, 0.0));

    // Recorded after the checks and before the first write, so refused input leaves no undo step.
    // During a drag this call does nothing, because beginBoundaryDrag() has recorded the step.
    recordEdit();
    // addSegment() sets this flag. The first boundary move after it lets go of the added fragment,
    // so syncSelectedSegment() leaves that fragment as it was and the range becomes the start of a
    // new one.
    if (nextBoundaryStartsNewFragment) {
        selectedSegmentID = std::nullopt;
        nextBoundaryStartsNewFragment = false;
    }
    // OUT moves out of the way before IN is raised, so IN ≤ OUT also holds between the two
    // assignments.
    if (out != outPoint)
        outPoint = out;
    inPoint = in;
    syncSelectedSegment();
    if (seekToIn)
        transport().scrub(inPoint);
}

void EditorViewModel::updateOut(double time, bool seekToOut) {
    const double length = duration();
    if (!std::isfinite(time) || length <= 0 || isBusy())
        return;
    const double gap = frameDuration();
    double out = snapToKeyframes ? DocumentRules::snapped(time, keyframes) : time;
    // The smaller of frame and length is the lower bound, because a video shorter than one frame
    // would otherwise have a lower bound above its upper one.
    out = KeyframeMath::clamped(out, std::min(gap, length), length);
    // The mirror of updateIn(): with IN at 5 and a frame of 0.04, setting OUT to 3 moves IN to 0
    // and gives 0–3, while dragging it there stops at 5.04.
    const double in = !isDraggingBoundary && out < inPoint + gap ? 0.0 : inPoint.get();
    out = KeyframeMath::clamped(out, std::min(in + gap, length), length);

    recordEdit();
    if (nextBoundaryStartsNewFragment) {
        selectedSegmentID = std::nullopt;
        nextBoundaryStartsNewFragment = false;
    }
    if (in != inPoint)
        inPoint = in;
    outPoint = out;
    syncSelectedSegment();
    if (seekToOut)
        transport().scrub(outPoint);
}

void EditorViewModel::setTimecode(const QString& text, bool isIn) {
    const std::optional<double> seconds = TimecodeFormatter::seconds(text);
    const double length = duration();
    // The limits differ at the two ends: 0 is a valid IN but no OUT, and the full length is a
    // valid OUT but no IN. Text that can't be parsed gives no seconds and ends in the alert.
    if (seconds && isIn && *seconds < length) {
        updateIn(*seconds, true);
    } else if (seconds && !isIn && *seconds > 0 && *seconds <= length) {
        updateOut(*seconds, true);
    } else {
        alert =
            UserAlert(QStringLiteral("Неверный таймкод"),
                      QStringLiteral(
                          "Введите секунды, ММ:СС или ЧЧ:ММ:СС.ммм внутри допустимого диапазона."));
    }
}

void EditorViewModel::syncSelectedSegment() {
    // Called before the selection is read, so a value it brings up to date still reaches the
    // fragment in this pass.
    selectionSyncing();
    // The list is changed as a copy and then published whole, so the undo states recorded earlier
    // keep the fragments they were taken with.
    std::vector<ClipSegment> list = segments->vector();
    const auto selected = std::find_if(list.begin(), list.end(), [&](const ClipSegment& segment) {
        return segment.id == selectedSegmentID.get();
    });
    // Without a selected fragment the ID matches none, and only the dirty state is updated.
    if (selected != list.end()) {
        selected->start = inPoint;
        selected->end = outPoint;
        selected->audioOnly = selectionAudioOnly;
        selected->originalAudioMuted = selectionOriginalAudioMuted;
        static_cast<EffectRecords&>(*selected) = selectionRecords.get();
        replaceSegments(std::move(list));
    }
    markDirty();
}

void EditorViewModel::resetSelection() {
    finishTimelineAdjustments();
    if (isBusy())
        return;
    insertionMenu = std::nullopt;
    activeInspectorKey = InspectorSection::range;
    // Because of the early return in setSelectedTimelineID(), this line drops a webcam reveal
    // selection and leaves one of another kind alone.
    setSelectedTimelineID(std::nullopt, TimelineSelection::Kind::webcamReveal);
    // Recorded before the components reset themselves, so that one undo brings back their state
    // together with the range, the effects and the webcam track.
    recordEdit();
    for (const auto& component : components)
        component->resetSelection();
    webcamTrack = std::nullopt;
    selectedSegmentID = std::nullopt;
    nextBoundaryStartsNewFragment = false;
    selectionAudioOnly = false;
    selectionOriginalAudioMuted = false;
    storeSelectionEffects({});
    inPoint = 0;
    // Read after the effects have been emptied. With an overlay ending at 12 s over a 10 s track,
    // duration() was 12 before and is 10 now, which is the right end for the bare track.
    outPoint = duration();
    transport().seek(0);
    markDirty();
}

void EditorViewModel::setSnapToKeyframes(bool value) {
    snapToKeyframes = value;
}

void EditorViewModel::beginBoundaryDrag() {
    activeInspectorKey = InspectorSection::range;
    // Must precede the flag on the next line: once the drag counts as a gesture, recordEdit()
    // stores nothing. The whole drag is undone as one step for that reason.
    recordEdit();
    isDraggingBoundary = true;
}

void EditorViewModel::endBoundaryDrag() {
    isDraggingBoundary = false;
}

// ---------------------------------------------------------------------------------------------
// Fragments

void EditorViewModel::replaceSegments(std::vector<ClipSegment> list) {
    segments = CowVector<ClipSegment>(std::move(list));
}

void EditorViewModel::addSegment() {
    finishTimelineAdjustments();
    // Written as a negated comparison so that NaN bounds are refused along with an empty range.
    if (!(outPoint > inPoint) || isBusy())
        return;
    recordEdit();
    ClipSegment segment;
    // The number is the new length of the list, so names can repeat after a removal; fragments are
    // told apart by their ID.
    segment.name = QStringLiteral("Фрагмент ") + QString::number(segments->size() + 1);
    segment.start = inPoint;
    segment.end = outPoint;
    segment.audioOnly = selectionAudioOnly;
    segment.originalAudioMuted = selectionOriginalAudioMuted;
    static_cast<EffectRecords&>(segment) = selectionRecords.get();
    std::vector<ClipSegment> list = segments->vector();
    list.push_back(segment);
    replaceSegments(std::move(list));
    selectedSegmentID = segment.id;
    nextBoundaryStartsNewFragment = true;
    markDirty();
}

void EditorViewModel::selectSegment(const QUuid& id) {
    finishTimelineAdjustments();
    const auto found = std::find_if(segments->begin(), segments->end(),
                                    [&](const ClipSegment& segment) { return segment.id == id; });
    if (isBusy() || found == segments->end())
        return;
    // A copy, because the iterator points into the list and the calls below must not depend on
    // that list staying in place.
    const ClipSegment segment = *found;
    insertionMenu = std::nullopt;
    // Keeps clearTimelineSelection() from ending the old object's activity and
    // canCommitTrackedZoomAnalysis() from allowing a write while range and effects come from two
    // different fragments. recordEdit() doesn't look at this flag, so the undo step is still made.
    isRestoringTrackingState = true;
    recordEdit();
    clearTimelineSelection();
    selectedSegmentID = segment.id;
    nextBoundaryStartsNewFragment = false;
    inPoint = segment.start;
    outPoint = segment.end;
    selectionAudioOnly = segment.audioOnly;
    selectionOriginalAudioMuted = segment.originalAudioMuted;
    storeSelectionEffects(segment);
    fragmentSelected();
    markDirty();
    transport().scrub(inPoint);
    isRestoringTrackingState = false;
    // Left until the flag is cleared, so the preview is prepared from the complete state of the
    // new fragment.
    transport().prepareVideoAudioPreview();
}

void EditorViewModel::removeSegment(const QUuid& id) {
    if (isBusy())
        return;
    recordEdit();
    std::vector<ClipSegment> list = segments->vector();
    std::erase_if(list, [&](const ClipSegment& segment) { return segment.id == id; });
    replaceSegments(std::move(list));
    // Only the link to the removed fragment is cut, since a selected ID must exist in the list.
    // Range and effects stay as the live selection and can be added again.
    if (selectedSegmentID.get() == id) {
        selectedSegmentID = std::nullopt;
        nextBoundaryStartsNewFragment = false;
    }
    markDirty();
}

void EditorViewModel::moveSegment(const QUuid& id, int index) {
    if (isBusy())
        return;
    const auto found = std::find_if(segments->begin(), segments->end(),
                                    [&](const ClipSegment& segment) { return segment.id == id; });
    if (found == segments->end())
        return;
    const int current = static_cast<int>(found - segments->begin());
    if (index == current || index < 0 || index >= static_cast<int>(segments->size()))
        return;
    // A rename session that has already recorded its step would let later name changes pass
    // without one, and undoing the move would then take the name back as well.
    endSegmentRename();
    recordEdit();
    std::vector<ClipSegment> list = segments->vector();
    ClipSegment moved = list[current];
    // The index is the final position, counted after the removal: moving A to 2 in A B C D gives B
    // C D and then B C A D.
    list.erase(list.begin() + current);
    list.insert(list.begin() + index, std::move(moved));
    replaceSegments(std::move(list));
    markDirty();
}

// The fragment takes the place the target has now. In A B C, moving A onto C gives B C A, and
// moving C onto A gives C A B, so it lands after the target going down and before it going up.
void EditorViewModel::moveSegmentOnto(const QUuid& id, const QUuid& target) {
    const auto found =
        std::find_if(segments->begin(), segments->end(),
                     [&](const ClipSegment& segment) { return segment.id == target; });
    if (found != segments->end())
        moveSegment(id, static_cast<int>(found - segments->begin()));
}

void EditorViewModel::renameSegment(const QUuid& id, const QString& name) {
    const QString trimmed = name.trimmed();
    std::vector<ClipSegment> list = segments->vector();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ClipSegment& segment) { return segment.id == id; });
    if (isBusy() || trimmed.isEmpty() || found == list.end() || found->name == trimmed)
        return;
    // Within a rename session only the first real change records a step, so typing "a", "ab",
    // "abc" is undone at once. A rename without a session records a step of its own.
    if (!(renamingSegmentID == id && hasRecordedNameEdit)) {
        recordEdit();
        if (renamingSegmentID == id)
            hasRecordedNameEdit = true;
    }
    found->name = trimmed;
    replaceSegments(std::move(list));
    markDirty();
}

void EditorViewModel::beginSegmentRename(const QUuid& id) {
    const bool known = std::any_of(segments->begin(), segments->end(),
                                   [&](const ClipSegment& segment) { return segment.id == id; });
    // Beginning again for the fragment already being renamed must not reset hasRecordedNameEdit,
    // or the next keystroke would add a second undo step.
    if (isBusy() || !known || renamingSegmentID == id)
        return;
    renamingSegmentID = id;
    hasRecordedNameEdit = false;
}

void EditorViewModel::endSegmentRename() {
    renamingSegmentID = std::nullopt;
    hasRecordedNameEdit = false;
}

void EditorViewModel::setSelectionAudioOnly(bool value) {
    if (isBusy() || value == selectionAudioOnly)
        return;
    // Audio only needs a chosen audio track of the source; switching it off needs none.
    if (value && !selectedAudioTrack())
        return;
    recordEdit();
    selectionAudioOnly = value;
    syncSelectedSegment();
}

void EditorViewModel::setSegmentAudioOnly(const QUuid& id, bool value) {
    std::vector<ClipSegment> list = segments->vector();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const ClipSegment& segment) { return segment.id == id; });
    if (isBusy() || found == list.end() || found->audioOnly == value)
        return;
    // An added clip that overlaps the fragment is enough sound for audio only, even without a
    // source track: a clip at 6–7 s serves a fragment of 5–8 s, one at 9–10 s does not.
    const bool hasOwnAudio = std::any_of(
        found->audioClips.begin(), found->audioClips.end(),
        [&](const VideoAudioClip& clip) { return clip.intersects(found->start, found->end); });
    if (value && !selectedAudioTrack() && !hasOwnAudio)
        return;
    recordEdit();
    found->audioOnly = value;
    replaceSegments(std::move(list));
    // The live selection has to follow, or the next syncSelectedSegment() would write its old
    // value back over this fragment.
    if (selectedSegmentID.get() == id)
        selectionAudioOnly = value;
    markDirty();
}

void EditorViewModel::selectAudioTrack(int streamIndex) {
    const auto tracks = audioTracks();
    const bool known = std::any_of(tracks.begin(), tracks.end(), [&](const AudioTrack& track) {
        return track.id == streamIndex;
    });
    if (isBusy() || selectedAudioStreamIndex.get() == streamIndex || !known)
        return;
    recordEdit();
    selectedAudioStreamIndex = streamIndex;
    markDirty();
    transport().audioSelectionChanged();
}

// ---------------------------------------------------------------------------------------------
// History and dirty state

EditState EditorViewModel::editState() const {
    EditState state{.core = {
                        .start = inPoint,
                        .end = outPoint,
                        .segments = segments,
                        .selected = selectedSegmentID,
                        .nextBoundaryStartsNewFragment = nextBoundaryStartsNewFragment,
                        .audioOnly = selectionAudioOnly,
                        .originalAudioMuted = selectionOriginalAudioMuted,
                        .audioStreamIndex = selectedAudioStreamIndex,
                        .baseTimeline = baseTimeline,
                        .effects = selectionRecords,
                        .webcamTrack = webcamTrack,
                    }};
    // A slice is pushed for each component, a null one included, so that an index means the same
    // component here and in the readers.
    for (const auto& component : components)
        state.components.push_back(component->editSlice());
    return state;
}

// Takes a snapshot of the state before an edit, so it has to be called before the first change.
// The result holds what retractEdit() needs to put both stacks back.
RecordedEdit EditorViewModel::recordEdit() {
    RecordedEdit recorded;
    // During a gesture or a project restore nothing is recorded. The result then has pushed unset,
    // and retractEdit() does nothing with it.
    if (activities.any(EditorActivity::Kind::gesture) || isRestoring)
        return recorded;
    // At the limit the oldest step makes room for the new one. It travels in the result, so a
    // retracted edit doesn't cost the user a step.
    if (undoStack.size() >= undoLimit) {
        recorded.dropped = std::move(undoStack.front());
        undoStack.pop_front();
    }
    undoStack.push_back(editState());
    recorded.pushed = true;
    // A new edit ends the redo line, since those states no longer follow from the current one.
    recorded.clearedRedo = std::exchange(redoStack, {});
    canUndo = !undoStack.empty();
    canRedo = !redoStack.empty();
    return recorded;
}

// Takes back only the stacks, not the document's values, and removes whatever state is on top, so
// it belongs right after its recordEdit() with no other step between. With a full stack of S1 to
// S100, recording drops S1 and adds S101; this removes S101 and returns S1 to the front.
void EditorViewModel::retractEdit(RecordedEdit edit) {
    if (!edit.pushed || undoStack.empty())
        return;
    undoStack.pop_back();
    if (edit.dropped)
        undoStack.push_front(std::move(*edit.dropped));
    redoStack = std::move(edit.clearedRedo);
    canUndo = !undoStack.empty();
    canRedo = !redoStack.empty();
}

void EditorViewModel::undo() {
    if (isWorking() || undoStack.empty())
        return;
    EditState state = std::move(undoStack.back());
    undoStack.pop_back();
    // The current state is saved for redo before restore() overwrites it. recordEdit() can't be
    // used for this, as it would empty the redo stack.
    redoStack.push_back(editState());
    restore(state);
}

void EditorViewModel::redo() {
    if (isWorking() || redoStack.empty())
        return;
    EditState state = std::move(redoStack.back());
    redoStack.pop_back();
    undoStack.push_back(editState());
    restore(state);
}

void EditorViewModel::restore(const EditState& state) {
    const EditCoreSlice& core = state.core;
    insertionMenu = std::nullopt;
    isRestoringTrackingState = true;
    endSegmentRename();
    baseTimeline = core.baseTimeline;
    // The main track is restored first, so that a selected span can be looked up in it; a span
    // that doesn't exist there loses its selection.
    if (const auto span = selectedTimelineID(TimelineSelection::Kind::base)) {
        const bool exists =
            baseTimeline->has_value() &&
            std::any_of(baseTimeline.get()->spans.begin(), baseTimeline.get()->spans.end(),
                        [&](const BaseTimelineSpan& candidate) { return candidate.id == *span; });
        if (!exists)
            setSelectedTimelineID(std::nullopt, TimelineSelection::Kind::base);
    }
    inPoint = core.start;
    outPoint = core.end;
    webcamTrack = core.webcamTrack;
    segments = core.segments;
    selectedSegmentID = core.selected;
    nextBoundaryStartsNewFragment = core.nextBoundaryStartsNewFragment;
    selectionAudioOnly = core.audioOnly;
    selectionOriginalAudioMuted = core.originalAudioMuted;
    storeSelectionEffects(core.effects);
    refreshBaseTimelineArtifacts();
    // Compared before the assignment below, because the transport is told about the audio stream
    // only when it really changes.
    const bool audioChanged = selectedAudioStreamIndex.get() != core.audioStreamIndex;
    selectedAudioStreamIndex = core.audioStreamIndex;
    // A null slice means the component had nothing to record, and it is skipped. The index is
    // valid because the snapshot was made from the same list of components.
    for (std::size_t index = 0; index < components.size(); ++index)
        if (const auto& slice = state.components.at(index))
            components[index]->restoreEditSlice(*slice);
    // Called when everything is in place, since the dirty state comes from a full comparison:
    // undoing back to the saved state makes the document unchanged again.
    markDirty();
    if (audioChanged)
        transport().audioSelectionChanged();
    // undo() and redo() change the stacks without updating these flags, so it is done here for
    // both.
    canUndo = !undoStack.empty();
    canRedo = !redoStack.empty();
    transport().scrub(inPoint);
    isRestoringTrackingState = false;
    transport().prepareVideoAudioPreview();
}

// The selected fragment and nextBoundaryStartsNewFragment are left out on purpose of the
// comparison: neither is written to a project, so changing them alone is no unsaved change.
bool EditorViewModel::documentDiffers(const EditState& saved) const {
    const EditCoreSlice& core = saved.core;
    if (core.start != inPoint || core.end != outPoint || core.segments != segments.get() ||
        core.audioOnly != selectionAudioOnly ||
        core.originalAudioMuted != selectionOriginalAudioMuted ||
        core.audioStreamIndex != selectedAudioStreamIndex.get() ||
        core.baseTimeline != baseTimeline.get() || core.effects != selectionRecords.get() ||
        core.webcamTrack != webcamTrack.get() || savedExportMode != exportMode ||
        savedFragmentExportMode != fragmentExportMode ||
        savedNormalizeJoinedAudio != normalizeJoinedAudio)
        return true;
    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::shared_ptr<const EditSlice> live = components[index]->editSlice();
        const std::shared_ptr<const EditSlice>& kept = saved.components.at(index);
        // Two slices are compared by content. If either is null, only two nulls count as equal.
        if (live && kept ? !live->equals(*kept) : live != kept)
            return true;
    }
    return false;
}

void EditorViewModel::markDirty() {
    if (isRestoring || !sourceURL->has_value())
        return;
    // Worked out by comparison instead of simply being set, so moving IN from 5 to 6 and back to 5
    // leaves the document unchanged.
    isProjectDirty = !savedEditState || documentDiffers(*savedEditState);
}

void EditorViewModel::markProjectSaved() {
    savedEditState = editState();
    // The export settings are kept beside the snapshot because EditState doesn't hold them: undo
    // leaves them alone, yet changing them counts as an unsaved change.
    savedExportMode = exportMode;
    savedFragmentExportMode = fragmentExportMode;
    savedNormalizeJoinedAudio = normalizeJoinedAudio;
    isProjectDirty = false;
}

// ---------------------------------------------------------------------------------------------
// Saving and closing

void EditorViewModel::saveProject(bool asNew) {
    finishTimelineAdjustments();
    if (!sourceURL->has_value())
        return;
    // Preparing the audio preview alone does not hold a save back; anything else does.
    const QStringList jobsRunning = activities.active(EditorActivity::Kind::job);
    // The list must consist of exactly this one job. A second job makes it longer and the save is
    // refused, and a modal activity, which the list of jobs doesn't show, is tested separately.
    const bool onlyAudioPreview =
        jobsRunning == QStringList{QStringLiteral("isPreparingVideoAudio")} &&
        !activities.any(EditorActivity::Kind::modal);
    if (isBusy() && !onlyAudioPreview)
        return;
    const QString source = *sourceURL.get();
    std::optional<QString> target = asNew ? std::nullopt : projectURL.get();
    if (!target) {
        // completeBaseName() cuts only the last suffix, so for "clip.final.mp4" the proposal is
        // built from "clip.final" and the project's extension.
        target =
            dialogs.chooseSaveFile(QStringLiteral("Сохранить проект"),
                                   FileNameFit::fittingName(QFileInfo(source).completeBaseName(),
                                                            u'.' + projectExtension));
        if (!target)
            return;
    }
    const QString destination = QDir::cleanPath(QFileInfo(*target).absoluteFilePath());
    const QString resolvedDestination = QFileInfo(destination).canonicalFilePath();
    // canonicalFilePath() is empty for a file that doesn't exist yet, so a new destination passes.
    // An existing one that leads to the source, also through a symbolic link, is refused, as the
    // project would overwrite the video.
    if (!resolvedDestination.isEmpty() &&
        resolvedDestination == QFileInfo(source).canonicalFilePath())
        return;

    EditorProject project;
    project.sourcePath = source;
    project.relativeSourcePath = relativeSourcePath(destination, source);
    project.inPoint = inPoint;
    project.outPoint = outPoint;
    project.segments = segments;
    project.exportMode = exportMode;
    project.fragmentExportMode = fragmentExportMode.get();
    project.normalizeJoinedAudio = normalizeJoinedAudio.get();
    project.originalAudioMuted = selectionOriginalAudioMuted.get();
    project.audioOnly = selectionAudioOnly.get();
    project.audioStreamIndex = selectedAudioStreamIndex;
    ProjectFeatureState features;
    static_cast<EffectRecords&>(features) = selectionRecords.get();
    features.webcamTrack = webcamTrack;
    FeatureTable::writeInto(project, features);
    project.baseTimeline = baseTimeline;
    const QString folder = QFileInfo(destination).absolutePath();
    // The relative paths are worked out from the project, so its features and main track have to
    // be filled in before these two calls. They count from the project's folder, which is why the
    // destination must be known by then.
    project.relativeMediaPaths = relativeMediaPaths(project, folder);
    project.relativeAudioPaths = relativeAudioPaths(project, folder);

    try {
        ProjectFile::removeLeftovers(destination);
        const std::string text = project.fileText();
        ProjectFile::write(destination, QByteArray::fromStdString(text));
    } catch (const std::exception& error) {
        alert = UserAlert(QStringLiteral("Не удалось сохранить проект"),
                          DocumentErrorText::projectSaving(destination, error));
        return;
    }
    // Decided before projectURL is overwritten: saving again to the same path is not noted among
    // the recent documents, while saving under a new one is.
    const bool firstSave = projectURL.get() != destination;
    projectURL = destination;
    markProjectSaved();
    projectWritten(destination, project);
    if (firstSave && recordsRecent)
        RecentDocuments::note(destination);
}

bool EditorViewModel::requestClose() {
    finishTimelineAdjustments();
    // Asked before the general busy test, so an activity that refuses the close does so without
    // the message below.
    if (activities.closeRefused())
        return false;
    if (isBusy()) {
        dialogs.showMessage(QStringLiteral("Дождитесь завершения операции"),
                            QStringLiteral("Или отмените её в окне приложения перед выходом."));
        return false;
    }
    if (!confirmDiscardChanges())
        return false;
    // The flag is still set when the user chose to discard the changes; clearing it keeps a second
    // close request from asking again.
    isProjectDirty = false;
    transport().pauseTransport();
    // The analysis is not among the jobs of registerCoreActivity(), so it doesn't make the model
    // busy and may still be running when the window closes.
    jobs.cancel(keyframeSlot);
    transport().releasePlayer();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Closing and clearing

void EditorViewModel::closeVideo() {
    if (isBusy())
        return;
    if (confirmDiscardChanges())
        clearVideo();
}

void EditorViewModel::clearVideo() {
    // Assigned directly, not through setSelectedTimelineID(), so no activity is told that its
    // selection ended; the components are cleared as a whole below.
    timelineSelection = std::nullopt;
    insertionMenu = std::nullopt;
    activeInspectorKey = InspectorSection::file;

    // The new ID disowns running coroutines before the first value is emptied: each one that
    // compares its load ID with currentLoad now leaves without storing anything.
    currentLoad = QUuid::createUuid();
    // The load slot is not cancelled here, because loadVideo() calls this method from inside it
    // and would cancel itself. cancelLoading() cancels that slot before it comes here.
    jobs.cancel(keyframeSlot);
    baseThumbnails.reset();

    // The components are cleared while sourceURL, the main track and the range still describe the
    // old document.
    for (const auto& component : components)
        component->clearDocument();
    savedEditState.reset();

    baseTimeline = std::nullopt;
    sourceKeyframeTimes.clear();
    // Once the source is gone, markDirty() returns at once, so emptying the remaining values can't
    // mark the document as changed.
    sourceURL = std::nullopt;
    mediaInfo = std::nullopt;

    selectedAudioStreamIndex = std::nullopt;
    selectionAudioOnly = false;
    selectionOriginalAudioMuted = false;

    currentTime = 0;
    inPoint = 0;
    outPoint = 0;
    keyframes = {};
    thumbnails = {};
    segments = {};
    selectedSegmentID = std::nullopt;
    nextBoundaryStartsNewFragment = false;

    fragmentExportMode = FragmentExportMode::separate;
    normalizeJoinedAudio = false;

    isLoadingVideo = false;
    isAnalyzingKeyframes = false;

    projectURL = std::nullopt;
    isProjectDirty = false;
    lastExportURL = std::nullopt;
    exportedURLs = {};

    undoStack.clear();
    redoStack.clear();
    canUndo = false;
    canRedo = false;
    endSegmentRename();
    // Hands empty records to the components too, so that none keeps an effect of the closed
    // document loaded.
    storeSelectionEffects({});
    webcamTrack = std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Invariants

QStringList EditorViewModel::checkInvariants() const {
    QStringList broken;
    const auto check = [&](bool holds, const char* rule) {
        if (!holds)
            broken.append(QString::fromUtf8(rule));
    };
    check(inPoint >= 0 && inPoint <= outPoint, "0 ≤ IN ≤ OUT");
    // Waived without a source; the rule further down then demands an OUT of 0 instead.
    check(outPoint <= duration() || !sourceURL->has_value(), "OUT within the timeline");
    check(undoStack.size() <= undoLimit, "at most 100 undo steps");
    check(canUndo == !undoStack.empty(), "canUndo follows the undo stack");
    check(canRedo == !redoStack.empty(), "canRedo follows the redo stack");
    check(!isRestoring && !isRestoringTrackingState, "no restore outside a command");
    check(std::is_sorted(keyframes->begin(), keyframes->end()), "keyframes ascending");
    // Collects the IDs while testing them: insert() reports false for one already present. The two
    // rules that follow look up the selected and the renamed fragment in this set.
    std::set<QUuid> ids;
    for (const ClipSegment& segment : segments.get())
        check(ids.insert(segment.id).second, "fragment ids distinct");
    check(!selectedSegmentID->has_value() || ids.contains(*selectedSegmentID.get()),
          "the selected fragment exists");
    check(!renamingSegmentID || ids.contains(*renamingSegmentID), "the renamed fragment exists");
    if (!sourceURL->has_value()) {
        check(!mediaInfo->has_value() && segments->empty() && outPoint == 0,
              "no document without a source");
        check(!isProjectDirty, "no unsaved changes without a source");
    } else if (savedEditState) {
        // Repeats the comparison of markDirty(), which reveals a change made without calling it
        // afterwards.
        check(isProjectDirty == documentDiffers(*savedEditState), "the dirty state is current");
    }
    for (const auto& component : components)
        broken.append(component->checkInvariants());
    return broken;
}

} // namespace morvane
