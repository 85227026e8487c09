/*
 * Keeps the player's item and its sound in step with the edited document. A request to prepare
 * either updates the live mixer and the item's mix in place, when what was prepared still fits, or
 * takes a snapshot of the document and starts a job that builds the picture and sound in stages.
 * The job keeps its results to itself until the end and publishes them only if the document still
 * matches the snapshot; a failure leads to the edited track without added sound. Each new or
 * cancelled preparation gets a new state.job id, by which late progress reports are recognised and
 * dropped.
 */
#include "audio/editing/VideoAudioPreviewPreparation.h"

#include "audio/VideoAudioMixService.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPlayerMix.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "media/render/VideoMediaCompositionBuild.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace morvane {

namespace {

bool hasEnabledClip(const std::vector<VideoAudioClip>& clips) {
    return std::any_of(clips.begin(), clips.end(),
                       [](const VideoAudioClip& clip) { return clip.enabled; });
}

// No timeline and an identity timeline both count as unedited, so callers need not tell the two
// apart.
bool isEdited(const std::optional<BaseTimeline>& timeline) {
    return timeline && !timeline->isIdentity();
}

} // namespace

VideoAudioPreviewPreparation::VideoAudioPreviewPreparation(EditorContext& editorContext,
                                                           VideoAudioEditing& owner)
    : context(editorContext), audio(owner) {
    // From here on the transport and the export workflow can call this object's hooks, so both
    // have to exist in the model already.
    model().playback().setVideoAudioPlayback(this);
    model().exporting().setVideoAudioExport(this);
}

// The transport and the export workflow are built before this component and go first: nothing
// to unregister.
VideoAudioPreviewPreparation::~VideoAudioPreviewPreparation() = default;

// ---------------------------------------------------------------------------------------------
// Shared rules

std::shared_ptr<VideoAudioLiveMixer> VideoAudioPreviewPreparation::liveMixer() const {
    // Null both without a preview and while a speed preview plays, since that one keeps a ready
    // mix and no live mixer.
    return state.preview ? state.preview->liveMixer : nullptr;
}

// A stored ducking is not enough: it has to act somewhere between 0 and the end of the timeline.
// One whose interval lies wholly past the end leaves the primary soundtrack unprocessed.
bool VideoAudioPreviewPreparation::primaryAudioProcessingIsActive() const {
    const EditorViewModel& editor = model();
    const std::optional<VideoAudioDucking>& ducking =
        editor.selectionValue(FeatureTable::entry<VideoAudioDucking>());
    return ducking && ducking->intersectsEffect(0, editor.duration());
}

// The primary soundtrack has to be rendered in two cases: its own ducking acts, or an enabled
// clip's ducking listens to it during that clip's range. Disabled clips do not count.
bool VideoAudioPreviewPreparation::needsPrimaryAudioReference() const {
    if (primaryAudioProcessingIsActive())
        return true;
    const CowVector<VideoAudioClip>& clips =
        model().selectionValue(FeatureTable::entry<VideoAudioClip>());
    return std::any_of(clips.begin(), clips.end(), [](const VideoAudioClip& clip) {
        return clip.enabled && clip.ducking.activeDetectorSources(clip.start, clip.end)
                                   .contains(VideoAudioDuckingSource::primaryMix());
    });
}

// The clips the live mixer plays: the document's own, then the rendered primary soundtrack if its
// ducking acts. Two clips and an active primary ducking give three entries, the primary last. The
// rendered clip takes the ducking from the document as it is now, so a changed ducking reaches the
// mixer without rendering again. A primary soundtrack that is only listened to is not added here;
// it still sounds through the source's tracks.
std::vector<VideoAudioClip> VideoAudioPreviewPreparation::videoAudioPlaybackClips() const {
    const EditorViewModel& editor = model();
    std::vector<VideoAudioClip> clips =
        editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    const std::optional<VideoAudioDucking>& ducking =
        editor.selectionValue(FeatureTable::entry<VideoAudioDucking>());
    if (ducking && primaryAudioProcessingIsActive() && state.primaryReference) {
        VideoAudioClip primary = *state.primaryReference;
        primary.ducking = *ducking;
        clips.push_back(std::move(primary));
    }
    return clips;
}

// Tells whether the prepared item can stay: its context is the document's, the overlays need no
// new composition, and the live mixer can take the current clips. Without a mixer the item fits
// only while no clip is enabled, because nothing could play one.
bool VideoAudioPreviewPreparation::compositePreparationMatches() const {
    if (!model().playback().videoAudioPreview().compositeContextMatches() ||
        !VideoMediaComposition::sameMediaPreparation(
            state.preparedMedia.vector(),
            model().selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector()))
        return false;
    if (const std::shared_ptr<VideoAudioLiveMixer> mixer = liveMixer())
        return mixer->canUpdate(videoAudioPlaybackClips());
    return !hasEnabledClip(model().selectionValue(FeatureTable::entry<VideoAudioClip>()).vector());
}

// Stricter than compositePreparationMatches: a live mixer must exist and report no error.
// Cancelling uses it to decide whether the present sound may go on playing.
bool VideoAudioPreviewPreparation::videoAudioPreparationMatches() const {
    const std::shared_ptr<VideoAudioLiveMixer> mixer = liveMixer();
    return mixer && compositePreparationMatches() && !mixer->diagnostics().error;
}

// The position of the source's sounding stream among the item's sound tracks. None when every span
// is black, which also holds for a timeline without spans, as all_of is true for an empty range. A
// proxy gives 0 whatever stream is selected: a selected track with ordinal 2 gives 2 on the source
// but 0 on its proxy.
std::optional<int> VideoAudioPreviewPreparation::originalAudioOrdinal() const {
    const EditorViewModel& editor = model();
    if (const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
        timeline && std::all_of(timeline->spans.begin(), timeline->spans.end(),
                                [](const BaseTimelineSpan& span) { return span.isBlack; }))
        return std::nullopt;
    if (editor.playback().isProxyPreview)
        return editor.selectedAudioStreamIndex->has_value() ? std::optional(0) : std::nullopt;
    if (const std::optional<AudioTrack> track = editor.selectedAudioTrack())
        return track->ordinal;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The player's hooks

std::shared_ptr<VideoAudioLiveMixer>
VideoAudioPreviewPreparation::liveMixerFor(const std::shared_ptr<av::PlayerItem>& item) const {
    // The mixer belongs to one item. Any other item, such as the plain source, gets null and so is
    // not driven by a mixer made for a different composition.
    if (!item || model().playback().videoAudioPreview().videoAudioPreviewItem() != item)
        return nullptr;
    return liveMixer();
}

void VideoAudioPreviewPreparation::showVideoAudioNotice(const QString& text) {
    audio.showVideoAudioNotice(text);
}

// The id changes before the cancellation, so a progress report already on its way to the GUI
// thread no longer matches. Passing false only forgets the prepared sound and leaves the player's
// item as it is.
void VideoAudioPreviewPreparation::baseVideoChanging() {
    state.job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    model().storePreparingVideoAudio(false);
    discardVideoAudioMix(false);
}

// Rebuilds the whole mix of one item, the given one or else the player's current one. The layers
// are applied in order: the added clips' mix, then the settings of the source's tracks, then the
// overlays' sound, which takes the mix so far as its input.
void VideoAudioPreviewPreparation::updateCompositeAudioMix(
    const std::shared_ptr<av::PlayerItem>& given) {
    EditorViewModel& editor = model();
    PlaybackEditing& playback = editor.playback();
    playback.stopFrameAudio();
    const std::shared_ptr<av::PlayerItem> item = given ? given : context.player.currentItem();
    if (state.speedMix && item && playback.videoAudioPreview().videoAudioPreviewItem() == item) {
        // The retimed sound is mixed already, on the item's output axis.
        item->setAudioMix(*state.speedMix);
        return;
    }
    std::optional<av::AudioMix> added;
    if (state.preview) {
        try {
            added = VideoAudioPreview::audioMix(*state.preview, videoAudioPlaybackClips());
        } catch (const std::exception&) {
            // A mixer that cannot play the clips adds nothing; the rest of the mix stands.
        }
    }
    // While the rendered primary soundtrack plays as an added clip, the source's own tracks are
    // silenced, or the source would be heard twice. Until a reference exists nothing replaces the
    // source, so it keeps sounding even if ducking is set.
    const bool primary = primaryAudioProcessingIsActive() && state.primaryReference.has_value();
    if (!item)
        return;
    // The media overlays' sound tracks are mixed by the media composition, not as the source's.
    const bool playsMedia =
        state.media && playback.videoAudioPreview().videoAudioPreviewItem() == item;
    // With item tracks 1, 2 and 5, where 5 belongs to an overlay, baseTracks becomes 1 and 2.
    // Leaving 5 in would let a muted source silence the overlay too.
    std::vector<int> baseTracks = item->audioTrackIds();
    if (playsMedia)
        std::erase_if(baseTracks, [this](int track) {
            return std::any_of(state.media->mediaAudioTrackIDs.begin(),
                               state.media->mediaAudioTrackIDs.end(),
                               [track](const auto& entry) { return entry.second == track; });
        });
    VideoAudioPlayerMix::Input input{
        .added = std::move(added),
        .baseTracks = std::move(baseTracks),
        .choosesStream = false,
        .soundingTrack = std::nullopt,
        .silenced = primary || editor.selectionOriginalAudioMuted,
    };
    // A composition of the source's streams sounds the chosen one; a composition with fewer
    // tracks (a proxy's) sounds what it has.
    if (const std::optional<int> ordinal = originalAudioOrdinal();
        item->isComposition() && ordinal && std::size_t(*ordinal) < input.baseTracks.size()) {
        // The ordinal indexes baseTracks after the overlays' tracks were taken out. With base
        // tracks 3 and 4 and ordinal 1, track 4 sounds and track 3 gets volume 0. With one base
        // track and ordinal 1 the index is out of range, so this block is skipped and no stream is
        // chosen.
        input.choosesStream = true;
        input.soundingTrack = input.baseTracks[std::size_t(*ordinal)];
    }
    av::AudioMix mix = VideoAudioPlayerMix::build(input);
    if (playsMedia)
        mix = state.media->audioMix(
            mix, editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector());
    item->setAudioMix(std::move(mix));
    // Remembers what this mix was built for; updateInPlace compares these two values with the
    // document to see whether the mix has to be built again.
    state.preparedOriginalMuted = editor.selectionOriginalAudioMuted;
    state.preparedPrimaryEnabled = primary;
}

// ---------------------------------------------------------------------------------------------
// The entry

bool VideoAudioPreviewPreparation::isHeldBack() const {
    // A request made while one of these holds is dropped, not queued, so the entry has to be
    // called again once the hold ends. The overlay and timeline gestures are found by their names
    // in the activity list, so those strings must stay equal to the names under which the gestures
    // are registered.
    const EditorViewModel& editor = model();
    const QStringList gestures = context.activity.active(EditorActivity::Kind::gesture);
    return audio.isImportingVideoAudio || editor.playback().isPreparingPreview ||
           editor.isLoadingVideo || editor.isExporting || audio.isAdjustingVideoAudio ||
           gestures.contains(QStringLiteral("isAdjustingVideoMedia")) ||
           gestures.contains(QStringLiteral("isAdjustingBaseTimeline"));
}

// With materials, both the clips to play and the sounds that ducking may listen to must be the
// ones they were made for. Without materials, the preparation fits only if the export side reports
// no added sound either.
bool VideoAudioPreviewPreparation::materialsFit() const {
    if (state.materials)
        return VideoAudioMixService::realtimeMaterialsMatch(
            *state.materials, videoAudioPlaybackClips(), audio.videoAudioSidechainClips());
    return !model().exporting().hasVideoAudio();
}

// Chooses between doing nothing, emptying the player, updating in place and rebuilding. The checks
// for a source, a base video and both tools come first because the later steps dereference the
// base video and the tools without asking again.
void VideoAudioPreviewPreparation::prepareVideoAudioPreview() {
    EditorViewModel& editor = model();
    if (isHeldBack())
        return;
    const MediaTools& tools = editor.tools.get();
    if (!editor.sourceURL->has_value() || !editor.playback().basePlayerVideoURL() ||
        !tools.ffmpeg || !tools.ffprobe)
        return;
    // The negated comparison also catches a NaN duration, which a test for duration <= 0 would let
    // through.
    if (!(editor.duration() > 0)) {
        reset();
        return;
    }
    if (compositePreparationMatches() && materialsFit()) {
        updateInPlace();
        return;
    }
    rebuild();
}

// Expects that compositePreparationMatches and materialsFit have just held. Clip changes go to the
// live mixer at the current playhead; the item's mix is built again only if something outside the
// mixer changed.
void VideoAudioPreviewPreparation::updateInPlace() {
    EditorViewModel& editor = model();
    const std::shared_ptr<VideoAudioLiveMixer> mixer = liveMixer();
    if (mixer)
        // The answer does not matter: the check above already said the mixer takes them.
        mixer->update(videoAudioPlaybackClips(), editor.currentTime);
    audio.showVideoAudioNotice(
        clipsNotice(editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector(),
                    editor.selectedAudioStreamIndex->has_value()));
    if (previewChanged)
        previewChanged();
    const CowVector<VideoMediaOverlay>& media =
        editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>());
    // Muting and gain of an overlay live in the item's mix and not in its composition, so they are
    // compared separately here. The shorter length bounds the loop, so neither list is read past
    // its end.
    bool mediaAudioChanged = false;
    for (std::size_t i = 0; i < std::min(media.size(), state.preparedMedia.size()); ++i)
        mediaAudioChanged = mediaAudioChanged || media[i].muted != state.preparedMedia[i].muted ||
                            media[i].gain() != state.preparedMedia[i].gain();
    // Without a mixer the item's mix is the one place where a change can take effect, so it is
    // always built again then. Otherwise it is rebuilt only for overlay sound, the source's muting
    // or a primary ducking that began or ceased to act.
    if (!mixer || mediaAudioChanged ||
        state.preparedOriginalMuted != editor.selectionOriginalAudioMuted ||
        state.preparedPrimaryEnabled != primaryAudioProcessingIsActive())
        updateCompositeAudioMix(context.player.currentItem());
    // Stored last, because the comparison above needs the overlays of the previous preparation.
    state.preparedMedia = media;
}

// Used when the timeline has no length: nothing can be shown, so the job, the prepared sound and
// the player's item all go. The failed mark and the notice are cleared as well, since an empty
// timeline is not an error.
void VideoAudioPreviewPreparation::reset() {
    EditorViewModel& editor = model();
    state.job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    editor.storePreparingVideoAudio(false);
    discardVideoAudioMix(false);
    resetVideoAudioRealtime();
    editor.playback().installPlayerItem(nullptr, false);
    state.preparedMedia = {};
    editor.playback().setPreviewFailed(false);
    audio.showVideoAudioNotice(std::nullopt);
}

void VideoAudioPreviewPreparation::playPlainSource() {
    EditorViewModel& editor = model();
    PlaybackEditing& playback = editor.playback();
    // Read before clearPrepared makes the transport forget the prepared item. It decides below
    // whether the player needs a new plain item or can keep its present one and just get a new
    // mix, which avoids reloading the video.
    const bool preparedWasShowing = playback.videoAudioPreview().videoAudioPreviewItem() != nullptr;
    setPreview(std::nullopt);
    clearPrepared();
    state.preparedMedia = {};
    editor.storePreparingVideoAudio(false);
    if (preparedWasShowing || !context.player.currentItem())
        playback.installPlayerItem(playback.makePlayerItem(*playback.basePlayerVideoURL()), false);
    else
        updateCompositeAudioMix(nullptr);
    audio.showVideoAudioNotice(std::nullopt);
}

// Replaces any running job. The id is renewed before the snapshot is taken, since the snapshot
// carries it.
void VideoAudioPreviewPreparation::rebuild() {
    EditorViewModel& editor = model();
    PlaybackEditing& playback = editor.playback();
    context.jobs.cancel(jobSlot);
    state.job = QUuid::createUuid();
    audio.refreshVideoAudioSourceStatus(true);
    // Disabled clips alone are no reason to build a composition. An enabled clip, a needed primary
    // soundtrack, an edited timeline or a single overlay is; otherwise the base file plays
    // directly.
    const bool somethingToPrepare =
        hasEnabledClip(editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector()) ||
        needsPrimaryAudioReference() || isEdited(editor.baseTimeline.get()) ||
        !editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).empty();
    if (!somethingToPrepare) {
        playPlainSource();
        return;
    }
    Snapshot taken = snapshot();
    editor.storePreparingVideoAudio(true);
    playback.pauseTransport(false);
    playback.stopReversePlayback();
    playback.endShuttle();
    editor.reportOperation(preparingText);
    editor.reportProgress(0);
    audio.showVideoAudioNotice(std::nullopt);
    context.jobs.start(jobSlot, [this, taken = std::move(taken)](CancellationTokenPtr token) {
        // run takes the snapshot by value, so the coroutine owns its own copy and does not depend
        // on this lambda's capture after the first suspension.
        return run(taken, std::move(token));
    });
}

// Copies the document's values that the stages work from and that matchesEditor compares later, so
// edits made during the job cannot mix old and new values within these fields. A new input that
// affects the result belongs here and in matchesEditor.
VideoAudioPreviewPreparation::Snapshot VideoAudioPreviewPreparation::snapshot() const {
    const EditorViewModel& editor = model();
    Snapshot taken;
    taken.job = state.job;
    taken.load = editor.loadIdentifier();
    taken.segment = editor.selectedSegmentID.get();
    taken.audioStream = editor.selectedAudioStreamIndex.get();
    taken.timeline = editor.baseTimeline.get();
    const std::optional<MediaInfo>& info = editor.mediaInfo.get();
    // Without edits the base is the whole file as one identity timeline: a file of 12.5 seconds
    // gives identity(12.5), and missing media info gives a length of 0.
    taken.baseEdit =
        taken.timeline ? *taken.timeline : BaseTimeline::identity(info ? info->duration : 0);
    taken.duration = editor.duration();
    taken.clips = editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector();
    std::copy_if(taken.clips.begin(), taken.clips.end(), std::back_inserter(taken.enabledClips),
                 [](const VideoAudioClip& clip) { return clip.enabled; });
    taken.needsPrimary = needsPrimaryAudioReference();
    taken.source = editor.sourceURL.get();
    taken.playerBase = *editor.playback().basePlayerVideoURL();
    taken.tools = editor.tools.get();
    taken.primaryDucking = editor.selectionValue(FeatureTable::entry<VideoAudioDucking>());
    taken.media = editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>());
    taken.originalMuted = editor.selectionOriginalAudioMuted;
    taken.primaryRoute =
        VideoAudioPrimaryMixService::Route(taken.media.vector(), taken.originalMuted);
    // The cache files of the materials in use now; the request passes them on as the ones to
    // retain.
    if (state.materials)
        taken.retained = state.materials->cachePaths();
    taken.originalOrdinal = originalAudioOrdinal();
    return taken;
}

// ---------------------------------------------------------------------------------------------
// The job

QCoro::Task<void> VideoAudioPreviewPreparation::run(Snapshot taken, CancellationTokenPtr token) {
    // A cancelled job wakes after the model may be gone: it touches nothing then.
    const QPointer<EditorViewModel> self(&model());
    // After the try block there are three outcomes: results are set, a failure text is set, or
    // both are empty because the job was cancelled.
    std::optional<Results> results;
    std::optional<QString> failure;
    try {
        // prepareStages holds the snapshot by reference. That works because taken lives in this
        // coroutine's frame until the await below has finished.
        QCoro::Task<Results> preparing = prepareStages(taken, token);
        results = co_await std::move(preparing);
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (!self || token->isCancelled())
        co_return;
    if (failure) {
        QCoro::Task<void> falling = fail(std::move(taken), *failure, token);
        co_await std::move(falling);
        co_return;
    }
    // Results for a document that changed meanwhile are dropped without a notice. clearBusy still
    // follows, so the editor does not stay busy.
    if (results && matchesEditor(taken))
        publish(taken, std::move(*results));
    clearBusy(taken);
}

// Builds the item's parts in order: edited base, overlays, reference sound, primary soundtrack,
// side chains, sound materials, live preview. Everything goes into results and nothing into state,
// so a job that fails or is cancelled halfway leaves the current preview's state as it was. The
// cancellation checks between the stages end a cancelled job early.
QCoro::Task<VideoAudioPreviewPreparation::Results>
VideoAudioPreviewPreparation::prepareStages(const Snapshot& taken, CancellationTokenPtr token) {
    Results results;
    QCoro::Task<av::Composition> extending =
        stages.extendedBase(taken.playerBase, taken.baseEdit, taken.duration, taken.tools, token);
    av::Composition base = co_await std::move(extending);
    token->checkCancellation();
    if (!taken.media.empty()) {
        QCoro::Task<VideoMediaComposition::Prepared> composing =
            stages.mediaComposition(std::move(base), taken.media.vector(), token);
        results.media = co_await std::move(composing);
        token->checkCancellation();
        // base was moved into the media stage, so it has to take the composed asset before a later
        // stage uses it.
        base = results.media->asset;
    }
    results.mixClips = taken.clips;
    // Cuts and overlays without added sound need just the composition. The results then have no
    // preview and no materials, and publishing them leaves no live mixer.
    if (taken.enabledClips.empty() && !taken.needsPrimary) {
        results.asset = std::move(base);
        co_return results;
    }

    // The sound that stands for the source's own: the source's stream, or the edited track's
    // sound as a file of its own.
    std::optional<QString> reference = taken.source;
    // For an unedited source with stream 2 selected, the reference stays the source file with
    // stream 2. After edits it becomes a rendered file that follows the cuts and holds that one
    // sound, so its stream index is 0. A timeline without spans has no source sound at all, so the
    // stream becomes none.
    std::optional<int> referenceStream = taken.audioStream;
    const QString cacheFolder = VideoAudioMixService::defaultCacheDirectory();
    if (isEdited(taken.timeline) && taken.timeline->duration() > 0 && taken.audioStream) {
        QCoro::Task<QString> rendering = stages.audioReference(
            *taken.source, *taken.timeline, taken.audioStream, taken.tools, cacheFolder, token);
        reference = co_await std::move(rendering);
        token->checkCancellation();
        referenceStream = 0;
    } else if (taken.timeline && taken.timeline->spans.empty()) {
        referenceStream = std::nullopt;
    }
    QCoro::Task<std::map<std::int64_t, QString>> alternating = alternateReferences(taken, token);
    const std::map<std::int64_t, QString> alternates = co_await std::move(alternating);

    // Path and stream are passed together or not at all, so a source without sound still gives a
    // primary soundtrack, made from the overlays. The clip joins the mix only if its ducking acts;
    // when another clip merely listens to it, it stays out, as the source's own tracks are then
    // still heard.
    if (taken.needsPrimary) {
        QCoro::Task<VideoAudioClip> materializing = stages.primarySoundtrack(
            referenceStream ? reference : std::nullopt,
            referenceStream ? std::optional<std::int64_t>(*referenceStream) : std::nullopt,
            taken.duration, taken.media.vector(), taken.originalMuted, taken.tools, cacheFolder,
            token);
        results.primaryClip = co_await std::move(materializing);
        token->checkCancellation();
        if (taken.primaryDucking && taken.primaryDucking->intersectsEffect(0, taken.duration)) {
            VideoAudioClip ducked = *results.primaryClip;
            ducked.ducking = *taken.primaryDucking;
            results.mixClips.push_back(std::move(ducked));
        }
    }

    // Every inserted video and webcam piece that sounds can be chosen as a side chain, so the
    // materials hold them all: the side-chain list of the editor then matches them unchanged.
    QCoro::Task<std::vector<VideoAudioClip>> listening =
        stages.mediaSidechains(taken.media.vector(), *taken.tools.ffprobe, token);
    const std::vector<VideoAudioClip> mediaSidechains = co_await std::move(listening);
    token->checkCancellation();

    // clips are the sounds to be mixed, sidechainClips the ones ducking can listen to. The primary
    // soundtrack enters the second list as rendered, without the ducking that its copy in mixClips
    // received.
    VideoAudioPreparationRequest request;
    request.clips = results.mixClips;
    request.originalPath = reference.value_or(QString());
    if (referenceStream)
        request.originalAudioStreamIndex = *referenceStream;
    request.sourceDuration = taken.duration;
    request.ffmpeg = *taken.tools.ffmpeg;
    request.ffprobe = *taken.tools.ffprobe;
    request.cacheDirectory = cacheFolder;
    request.retaining = taken.retained;
    request.sidechainClips = taken.clips;
    request.sidechainClips.insert(request.sidechainClips.end(), mediaSidechains.begin(),
                                  mediaSidechains.end());
    if (results.primaryClip)
        request.sidechainClips.push_back(*results.primaryClip);
    request.originalReferences = alternates;
    std::set<std::int64_t> streams;
    // The model is read after several awaits here, so this has to stay behind the cancellation
    // check above: a cancelled job may resume when the model is gone. The same goes for the
    // playhead read further down.
    for (const AudioTrack& track : model().audioTracks())
        streams.insert(track.id);
    request.originalStreamIndices = std::move(streams);
    QCoro::Task<VideoAudioRealtimeMaterials> materializing =
        stages.realtimeMaterials(std::move(request), progressReporter(taken), token);
    results.materials = co_await std::move(materializing);
    token->checkCancellation();

    // The live preview wraps the composition built so far, and its asset replaces base as the one
    // the player gets.
    QCoro::Task<VideoAudioPreview::Prepared> previewing =
        stages.livePreview(std::move(base), taken.originalOrdinal, results.mixClips,
                           *results.materials, model().currentTime, token);
    results.preview = co_await std::move(previewing);
    token->checkCancellation();
    results.asset = results.preview->asset;
    co_return results;
}

// Ducking can listen to a stream of the source other than the selected one. On an edited track
// that stream has to follow the same cuts, so each one is rendered along the timeline and returned
// by its stream index. An unedited track needs none and gives an empty map.
QCoro::Task<std::map<std::int64_t, QString>>
VideoAudioPreviewPreparation::alternateReferences(const Snapshot& taken,
                                                  const CancellationTokenPtr& token) {
    std::map<std::int64_t, QString> alternates;
    if (!isEdited(taken.timeline))
        co_return alternates;
    // The set merges equal sources: two clips that both listen to stream 3 cause one rendering.
    std::set<VideoAudioDuckingSource> sources;
    for (const VideoAudioClip& clip : taken.clips)
        sources.merge(clip.ducking.detectorSources());
    if (taken.primaryDucking)
        sources.merge(taken.primaryDucking->detectorSources());
    const std::vector<AudioTrack> tracks = model().audioTracks();
    for (const VideoAudioDuckingSource& source : sources) {
        // Only original streams are rendered here, and only those the source has. A ducking that
        // names a stream the current file lacks is passed over instead of failing the job.
        if (source.kind != VideoAudioDuckingSource::Kind::originalStream ||
            std::none_of(tracks.begin(), tracks.end(),
                         [&](const AudioTrack& track) { return track.id == source.streamIndex; }))
            continue;
        QCoro::Task<QString> rendering = stages.audioReference(
            *taken.source, *taken.timeline, int(source.streamIndex), taken.tools,
            VideoAudioMixService::defaultCacheDirectory(), token);
        alternates[source.streamIndex] = co_await std::move(rendering);
        token->checkCancellation();
    }
    co_return alternates;
}

// Compares the document with the snapshot before publishing. Overlays are compared twice: once for
// what their composition depends on, and once through the route, for what the primary soundtrack
// was rendered from.
bool VideoAudioPreviewPreparation::matchesEditor(const Snapshot& taken) const {
    const EditorViewModel& editor = model();
    return isCurrent(taken) && editor.loadIdentifier() == taken.load &&
           editor.sourceURL.get() == taken.source &&
           editor.playback().basePlayerVideoURL() == std::optional(taken.playerBase) &&
           editor.selectedSegmentID.get() == taken.segment &&
           editor.selectedAudioStreamIndex.get() == taken.audioStream &&
           editor.selectionValue(FeatureTable::entry<VideoAudioClip>()).vector() == taken.clips &&
           editor.selectionValue(FeatureTable::entry<VideoAudioDucking>()) ==
               taken.primaryDucking &&
           editor.selectionOriginalAudioMuted == taken.originalMuted &&
           editor.baseTimeline.get() == taken.timeline &&
           VideoMediaComposition::sameMediaPreparation(
               editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(),
               taken.media.vector()) &&
           VideoAudioPrimaryMixService::Route(
               editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(),
               editor.selectionOriginalAudioMuted) == taken.primaryRoute;
}

// Moves the results into state and hands the item to the player. The order matters: the preview,
// the adopted item, the media and the primary reference must be in place before the mix is built,
// and the mix before the item is installed.
void VideoAudioPreviewPreparation::publish(const Snapshot& taken, Results results) {
    EditorViewModel& editor = model();
    PlaybackEditing& playback = editor.playback();
    const std::shared_ptr<av::PlayerItem> item = playback.compositionItem(std::move(results.asset));
    // The audio source is taken before results.preview is moved into state on the next step.
    if (results.preview)
        item->setTimelineAudioSource(results.preview->timelineAudioSource());
    setPreview(std::move(results.preview));
    playback.videoAudioPreview().adopt(
        item, {taken.playerBase, taken.duration, taken.audioStream, taken.timeline});
    state.media =
        results.media
            ? std::make_shared<const VideoMediaComposition::Prepared>(std::move(*results.media))
            : nullptr;
    state.primaryReference = results.primaryClip;
    // A route is kept only with a rendered primary soundtrack; without one there is nothing that a
    // changed route could make stale.
    state.primaryRoute = taken.needsPrimary ? std::optional(taken.primaryRoute) : std::nullopt;
    state.materials = results.materials;
    state.preparedClips.clear();
    std::copy_if(results.mixClips.begin(), results.mixClips.end(),
                 std::back_inserter(state.preparedClips),
                 [](const VideoAudioClip& clip) { return clip.enabled; });
    state.preparedMedia = taken.media;
    // Reads the state set above and asks whether this item is the adopted one. Called earlier, it
    // would leave out the added clips or treat the overlays' tracks as the source's.
    updateCompositeAudioMix(item);
    // The playhead stays where it was and playback stays paused.
    const double time = editor.currentTime;
    playback.installPlayerItem(item, false);
    playback.seek(time);
    editor.reportProgress(1);
    editor.reportOperation(readyText);
    if (state.materials && materialsPublished)
        materialsPublished(*state.materials);
    audio.showVideoAudioNotice(clipsNotice(taken.clips, taken.audioStream.has_value()));
}

// No enabled clip means no notice. On a source without a main track, a clip whose ducking is on
// but names no source gets the missing-track notice, since it would follow a sound that is not
// there; if it names a source, the live notice is shown.
std::optional<QString>
VideoAudioPreviewPreparation::clipsNotice(const std::vector<VideoAudioClip>& clips,
                                          bool hasMainTrack) {
    if (!hasEnabledClip(clips))
        return std::nullopt;
    const bool ducksUnderMissingSound =
        !hasMainTrack && std::any_of(clips.begin(), clips.end(), [](const VideoAudioClip& clip) {
            return clip.ducking.enabled && !clip.ducking.source;
        });
    return ducksUnderMissingSound ? noMainTrackNotice : liveNotice;
}

QCoro::Task<void> VideoAudioPreviewPreparation::fail(Snapshot taken, QString text,
                                                     CancellationTokenPtr token) {
    // A newer preparation may already be running; its notice and player item must not be
    // overwritten by an old failure.
    if (!isCurrent(taken))
        co_return;
    EditorViewModel& editor = model();
    audio.showVideoAudioNotice(text);
    discardVideoAudioMix(false);
    // The player is emptied before the fallback is built, so the item whose preparation was just
    // discarded does not go on playing in the meantime.
    editor.playback().installPlayerItem(nullptr, false);
    state.preparedMedia = {};
    // The plain composition of the edited track, without added audio.
    const QPointer<EditorViewModel> self(&editor);
    std::optional<av::Composition> fallback;
    bool failed = false;
    try {
        QCoro::Task<av::Composition> extending = stages.extendedBase(
            taken.playerBase, taken.baseEdit, taken.duration, taken.tools, token);
        fallback = co_await std::move(extending);
    } catch (const CancelledError&) {
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self || token->isCancelled())
        co_return;
    // If even the plain composition cannot be built, the preview is marked as failed. A cancelled
    // fallback sets neither failed nor fallback and returned above.
    if (failed && isCurrent(taken)) {
        editor.playback().installPlayerItem(nullptr, false);
        editor.playback().setPreviewFailed(true);
    } else if (fallback && isCurrent(taken) && editor.loadIdentifier() == taken.load &&
               editor.sourceURL.get() == taken.source &&
               editor.playback().basePlayerVideoURL() == std::optional(taken.playerBase) &&
               editor.baseTimeline.get() == taken.timeline) {
        PlaybackEditing& playback = editor.playback();
        playback.installPlayerItem(playback.compositionItem(std::move(*fallback)), false);
    }
    clearBusy(taken);
}

// Scales the progress of the materials stage to 0.9 at most, which leaves the last tenth for the
// live preview and publication. A fraction of 0.5 shows as 0.45, and 1 shows as 0.9. The check of
// the job id runs on the GUI thread, where state belongs.
std::function<void(double)> VideoAudioPreviewPreparation::progressReporter(const Snapshot& taken) {
    const QPointer<EditorViewModel> self(&model());
    const QUuid job = taken.job;
    return [this, self, job](double fraction) {
        postToGuiThread(self, [this, self, job, fraction] {
            // A report that arrives after the publication leaves "Монтаж готов" at 1.
            if (state.job == job && self->isPreparingVideoAudio)
                self->reportProgress(std::min(fraction * 0.9, 0.9));
        });
    };
}

// Only the current job may end the busy state; an older one that finishes late would otherwise
// clear it while its successor is still working.
void VideoAudioPreviewPreparation::clearBusy(const Snapshot& taken) {
    if (isCurrent(taken))
        model().storePreparingVideoAudio(false);
}

// ---------------------------------------------------------------------------------------------
// Dropping what was prepared

void VideoAudioPreviewPreparation::setPreview(std::optional<VideoAudioPreview::Prepared> preview) {
    // The old mixer is shared and can outlive its place in state, so its observer is removed
    // first; otherwise it could go on announcing changes for a preview that was replaced.
    if (const std::shared_ptr<VideoAudioLiveMixer> old = liveMixer())
        old->setRevisionObserver(nullptr);
    state.preview = std::move(preview);
    if (const std::shared_ptr<VideoAudioLiveMixer> mixer = liveMixer()) {
        // The sound has caught up with an update: what is drawn of it can follow.
        const QPointer<EditorViewModel> self(&model());
        // The observer only posts to the GUI thread, and self keeps the posted call from reaching
        // a destroyed model.
        mixer->setRevisionObserver([this, self](std::uint64_t) {
            postToGuiThread(self, [this] {
                if (previewChanged)
                    previewChanged();
            });
        });
    }
    // Also called when the preview is dropped, so that whatever draws it can clear itself.
    if (previewChanged)
        previewChanged();
}

// Forgets everything tied to the prepared item except the preview itself, which goes through
// setPreview, and preparedMedia, which callers reset where they need to. The seek job is cancelled
// because it belongs to the preparation being dropped.
void VideoAudioPreviewPreparation::clearPrepared() {
    model().playback().videoAudioPreview().clearPrepared();
    state.speedMix.reset();
    state.materials.reset();
    state.primaryReference.reset();
    state.primaryRoute.reset();
    state.preparedClips.clear();
    state.media.reset();
    context.jobs.cancel(PlaybackEditing::videoAudioSeekJobSlot);
}

// With false it only forgets what was prepared. With true it also sees to it that the player does
// not keep an item whose added sound is gone.
void VideoAudioPreviewPreparation::discardVideoAudioMix(bool restoringOriginal) {
    EditorViewModel& editor = model();
    PlaybackEditing& playback = editor.playback();
    // The speed effects' retimed item counts as a prepared preview: it runs on another axis.
    const bool hadPreview = state.preview.has_value() || state.speedMix.has_value();
    // Both values describe the preparation as it was, so they are read before the two calls below
    // clear it. A matching context without a preview means that the item showing is the document's
    // composition without a live mix, which may stay.
    const bool contextMatched =
        !hadPreview && playback.videoAudioPreview().compositeContextMatches();
    setPreview(std::nullopt);
    clearPrepared();
    if (!restoringOriginal)
        return;
    // The base file would play the material without its edits, so an edited track gets an empty
    // player instead, unless its composition can stay. On an unedited track the plain file is
    // right, and it is installed again only if a prepared preview was in use.
    if (isEdited(editor.baseTimeline.get())) {
        if (!contextMatched)
            playback.installPlayerItem(nullptr, false);
        return;
    }
    if (hadPreview && playback.basePlayerVideoURL())
        playback.installPlayerItem(playback.makePlayerItem(*playback.basePlayerVideoURL()), false);
}

// Tells the listener first, then lets go of the materials and the primary reference. The preview
// and the player's item are not touched, so callers clear those separately.
void VideoAudioPreviewPreparation::resetVideoAudioRealtime() {
    context.jobs.cancel(PlaybackEditing::videoAudioSeekJobSlot);
    if (realtimeReset)
        realtimeReset();
    state.materials.reset();
    state.primaryReference.reset();
    state.primaryRoute.reset();
}

// Takes over a preview that was prepared elsewhere. Its context is read from the document at this
// moment, so the preview has to fit the document when this is called.
void VideoAudioPreviewPreparation::adopt(VideoAudioPreview::Prepared prepared,
                                         std::shared_ptr<av::PlayerItem> item) {
    const EditorViewModel& editor = model();
    PlaybackEditing& playback = context.document.playback();
    setPreview(std::move(prepared));
    playback.videoAudioPreview().adopt(
        std::move(item), {playback.basePlayerVideoURL().value_or(QString()), editor.duration(),
                          editor.selectedAudioStreamIndex.get(), editor.baseTimeline.get()});
}

void VideoAudioPreviewPreparation::adoptSpeedPreview(std::shared_ptr<av::PlayerItem> item,
                                                     VideoMediaComposition::Prepared media,
                                                     av::AudioMix mix,
                                                     VideoAudioPreviewEditing::Context made,
                                                     CowVector<VideoMediaOverlay> preparedMedia) {
    // Everything old goes first, as clearPrepared also resets the speed mix, the media and the
    // transport's prepared item; called after the assignments below, it would wipe the new values.
    // With the preview gone there is no live mixer, and updateCompositeAudioMix applies speedMix
    // directly.
    setPreview(std::nullopt);
    resetVideoAudioRealtime();
    clearPrepared();
    model().playback().videoAudioPreview().adopt(std::move(item), std::move(made));
    state.media = std::make_shared<const VideoMediaComposition::Prepared>(std::move(media));
    state.speedMix = std::move(mix);
    state.preparedMedia = std::move(preparedMedia);
}

// Leaves the player's item alone, so whoever drops the speed preview has to see to the next item.
void VideoAudioPreviewPreparation::dropSpeedPreview() {
    setPreview(std::nullopt);
    clearPrepared();
    state.preparedMedia = {};
}

void VideoAudioPreviewPreparation::cancelVideoAudioPreparation() {
    state.job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    model().storePreparingVideoAudio(false);
    // If the earlier preparation still fits the document, it keeps playing and no notice appears.
    // Otherwise its sound is dropped, the player goes back as far as the edits allow, and the user
    // is told of the cancellation.
    if (videoAudioPreparationMatches())
        return;
    discardVideoAudioMix(true);
    audio.showVideoAudioNotice(cancelledNotice);
}

const std::set<QString>& VideoAudioPreviewPreparation::missingVideoAudioPaths() const {
    return audio.missingVideoAudioPaths();
}

// The cache files that the present materials rely on, empty when there are none.
std::vector<QString> VideoAudioPreviewPreparation::videoAudioCachePaths() const {
    return state.materials ? state.materials->cachePaths() : std::vector<QString>();
}

// Stops the job and releases the prepared sound before an export begins, without the notice that a
// cancellation by the user would show.
void VideoAudioPreviewPreparation::videoAudioExportStarting() {
    state.job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    model().storePreparingVideoAudio(false);
    discardVideoAudioMix(true);
}

// Success prepares the preview again, since it was dropped when the export started. A failure
// stays with the original and shows its text; preparing at once could replace that text with
// another notice.
void VideoAudioPreviewPreparation::videoAudioExportEnded(const std::optional<QString>& failure) {
    if (!failure) {
        // Through the transport's entry, which the speed preview may take.
        audio.prepareVideoAudioPreview();
        return;
    }
    discardVideoAudioMix(true);
    audio.showVideoAudioNotice(*failure);
}

// Goes through the owner, so that a running import probe is stopped along with the preparation.
void VideoAudioPreviewPreparation::stopVideoAudioPreparation() {
    audio.cancelVideoAudioPreparation();
}

// Brings the state back to that of an editor without a document. The job goes first, so nothing
// prepared for the old document can be published into the next one; the player's item is not
// changed here.
void VideoAudioPreviewPreparation::clearDocument() {
    state.job = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    resetVideoAudioRealtime();
    setPreview(std::nullopt);
    clearPrepared();
    state.preparedMedia = {};
    state.preparedOriginalMuted = false;
    state.preparedPrimaryEnabled = false;
    model().storePreparingVideoAudio(false);
}

} // namespace morvane
