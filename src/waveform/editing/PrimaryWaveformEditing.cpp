/*
 * Connects the main track's waveform to the editor. It reads the document, the player and the
 * prepared audio preview to decide which sound sources match what is being edited now, and packs
 * them into one request. That request is then given to the overview job or the detail job, which
 * run in separate slots but share one model. A source that no longer fits the current state is
 * left out of the request, so stale sound is not offered for reading. The mixed base builds on the
 * native base and is refused whenever the native base is.
 */
#include "waveform/editing/PrimaryWaveformEditing.h"

#include "audio/editing/VideoAudioEditing.h"
#include "audio/editing/VideoAudioPreviewPreparation.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "platform/JobRegistry.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"

#include <algorithm>

namespace morvane {

// The audio handle is only stored here. The component it returns is built after this one, so it
// must not be called during construction.
PrimaryWaveformEditing::PrimaryWaveformEditing(EditorContext& editorContext, AudioHandle audio)
    : showsPrimaryWaveform(&editorContext.notifications, Topic::selection, false),
      context(editorContext), audio(std::move(audio)),
      model(PrimaryTimelineWaveformModel::standardAnalyzer(
          editorContext.document.videoAudioCacheDirectory())) {}

void PrimaryWaveformEditing::togglePrimaryWaveform() {
    showsPrimaryWaveform = !showsPrimaryWaveform;
}

bool PrimaryWaveformEditing::primaryAudioProcessingIsActive() const {
    const EditorViewModel& editor = context.document;
    // Ducking counts only if its effect falls somewhere between 0 and the document's duration. A
    // ducking setting that acts nowhere in that range leaves the player's sound usable.
    const auto& ducking = editor.selectionValue(FeatureTable::entry<VideoAudioDucking>());
    return ducking && ducking->intersectsEffect(0, editor.duration());
}

std::optional<PrimaryTimelineWaveformRequest::NativeBase>
PrimaryWaveformEditing::primaryWaveformNativeBase() const {
    const EditorViewModel& editor = context.document;
    const PlaybackEditing& playback = editor.playback();
    const auto& base = playback.basePlayerVideoURL();
    const auto track = editor.selectedAudioTrack();
    // Each of these means the base file cannot stand for the main track's sound: a speed clock
    // changes the timing, ducking changes the level, and without a file or a selected track there
    // is nothing to read.
    if (playback.installedSpeedClock() || primaryAudioProcessingIsActive() || !base || !track)
        return std::nullopt;
    // The track's ordinal belongs to the source file. For a selected track with ordinal 2, the
    // base names track 2 of a full file but track 0 of a proxy.
    return PrimaryTimelineWaveformRequest::NativeBase{*base,
                                                      playback.isProxyPreview ? 0 : track->ordinal};
}

std::optional<PrimaryTimelineWaveformRequest::MixedBase>
PrimaryWaveformEditing::primaryWaveformMixedBase() const {
    const EditorViewModel& editor = context.document;
    const auto base = primaryWaveformNativeBase();
    const auto& timeline = editor.baseTimeline.get();
    if (!base || !timeline)
        return std::nullopt;
    const auto& spans = timeline->spans;
    // A span with a source of its own is an inserted one. Without such spans there is no mixed
    // base, and the request relies on its other sources.
    if (std::none_of(spans.begin(), spans.end(),
                     [](const BaseTimelineSpan& span) { return span.source.has_value(); }))
        return std::nullopt;
    const VideoAudioPreviewEditing& preview = editor.playback().videoAudioPreview();
    const auto& item = preview.videoAudioPreviewItem();
    // The item must be the one in the player and must have been prepared for the same media, base
    // file and stream as now. If one of these changed since the preparation, its composition
    // describes an older edit.
    if (!timeline->hasSameMedia(preview.preparedTimeline()) || !item ||
        item != context.player.currentItem() || preview.videoAudioPreparedBaseURL() != base->url ||
        preview.videoAudioPreparedStreamIndex() != editor.selectedAudioStreamIndex.get() ||
        !item->isComposition())
        return std::nullopt;
    // The composition's own track of the source's sound, where the preparation asked for one.
    const std::optional<VideoAudioPreview::Prepared>& prepared =
        audio().preview().videoAudioPreview();
    const VideoAudioWaveformService::Track track =
        prepared && prepared->originalAudioTrackID
            ? VideoAudioWaveformService::Track::id(*prepared->originalAudioTrackID)
            : VideoAudioWaveformService::Track::ordinal(base->audioOrdinal);
    // Shares the item's life and names its composition: the same item gives the same base.
    return PrimaryTimelineWaveformRequest::MixedBase{
        std::shared_ptr<const av::Composition>(item, &item->composition()), track};
}

std::optional<std::set<QUuid>> PrimaryWaveformEditing::primaryWaveformNativeCameraIDs() const {
    // An empty optional makes the span builder skip webcam files altogether, so no base sound is
    // cut out in their favour.
    return std::nullopt;
}

std::optional<QString> PrimaryWaveformEditing::primaryWaveformPreparedPCM() const {
    const EditorViewModel& editor = context.document;
    const PlaybackEditing& playback = editor.playback();
    const VideoAudioPreviewEditing& preview = playback.videoAudioPreview();
    const auto& item = preview.videoAudioPreviewItem();
    // A prepared item that the player has not taken up, or has already replaced, does not count.
    if (!item || item != context.player.currentItem())
        return std::nullopt;
    // The durations are compared exactly, so the smallest change of length makes the prepared file
    // unusable.
    if (preview.videoAudioPreparedBaseURL() != playback.basePlayerVideoURL() ||
        preview.videoAudioPreparedDuration() != editor.duration())
        return std::nullopt;
    const auto& timeline = editor.baseTimeline.get();
    // Both sides must agree on whether there is an edited timeline: if the document has none, the
    // preparation must have had none either.
    if (timeline ? !timeline->hasSameMedia(preview.preparedTimeline())
                 : preview.preparedTimeline().has_value())
        return std::nullopt;
    const VideoAudioPreviewPreparation& preparation = audio().preview();
    const auto& reference = preparation.videoAudioPrimaryReference();
    const auto& route = preparation.preparedPrimaryAudioRoute();
    // The route is rebuilt from the current webcam pieces and the mute flag and compared with the
    // one the file was made for. Muting the original sound after the preparation, for example,
    // makes them differ, and the old file is not used.
    if (!reference || !route ||
        preview.videoAudioPreparedStreamIndex() != editor.selectedAudioStreamIndex.get() ||
        *route != VideoAudioPrimaryMixService::Route(
                      editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector(),
                      editor.selectionOriginalAudioMuted))
        return std::nullopt;
    return reference->sourcePath;
}

std::optional<PrimaryTimelineWaveformRequest>
PrimaryWaveformEditing::primaryWaveformRequest() const {
    const EditorViewModel& editor = context.document;
    const auto& source = editor.sourceURL.get();
    const double duration = editor.duration();
    // Written as a negated comparison so that a NaN duration is refused along with zero and
    // negative ones.
    if (!source || !(duration > 0))
        return std::nullopt;
    // Without an edited timeline the request gets an identity one as long as the media, or of
    // length 0 while the media's details are not known.
    const BaseTimeline timeline = editor.baseTimeline->value_or(BaseTimeline::identity(
        editor.mediaInfo->has_value() ? editor.mediaInfo.get()->duration : 0));
    const auto mixed = primaryWaveformMixedBase();
    const auto& spans = timeline.spans;
    const bool inserts = std::any_of(spans.begin(), spans.end(), [](const BaseTimelineSpan& span) {
        return span.source.has_value();
    });
    // Waits only while the preparation is running. Once it has ended, a request is made with or
    // without a mixed base, and the analysis picks among the sources it finds there.
    if (editor.isPreparingVideoAudio && inserts && !mixed)
        return std::nullopt;
    const auto& media = editor.selectionValue(FeatureTable::entry<VideoMediaOverlay>());
    return PrimaryTimelineWaveformRequest(
        *source, timeline, editor.selectedAudioStreamIndex, duration,
        std::vector<VideoMediaOverlay>(media.begin(), media.end()),
        editor.selectionOriginalAudioMuted, primaryWaveformNativeBase(),
        primaryWaveformNativeCameraIDs(), primaryWaveformPreparedPCM(), mixed);
}

namespace {

// The overview is what the user pressed the button for: the editor's background jobs (the
// strip's thumbnails) wait while it is made.
QCoro::Task<void> holdingBackground(QCoro::Task<void> work, std::shared_ptr<void> hold) {
    // If the work throws, the reset below is skipped and the hold is released when the coroutine's
    // frame is destroyed, so a failed or cancelled overview does not block the background jobs for
    // good.
    co_await std::move(work);
    hold.reset();
}

} // namespace

// The tools are copied now, so the job keeps the ones in force at the time of the call. The job
// captures this component and uses its model, so the component has to outlive it. An empty request
// is passed on to the model as it is.
void PrimaryWaveformEditing::prepareOverview(
    std::optional<PrimaryTimelineWaveformRequest> request) {
    const MediaTools tools = context.document.tools;
    context.jobs.start(overviewJobSlot,
                       [this, request = std::move(request), tools](CancellationTokenPtr token) {
                           return holdingBackground(model.prepare(request, tools.ffmpeg,
                                                                  tools.ffprobe, std::move(token)),
                                                    context.jobs.holdBackground());
                       });
}

// Ends the detail job as well, because both jobs work on the same model.
void PrimaryWaveformEditing::cancelOverview() {
    context.jobs.cancel(overviewJobSlot);
    context.jobs.cancel(detailJobSlot);
    model.cancel();
}

// Uses a slot of its own, so scrolling or zooming can replace a running detail load without
// disturbing the overview.
void PrimaryWaveformEditing::prepareDetail(std::optional<PrimaryTimelineWaveformRequest> request,
                                           std::optional<TimelineWaveformDetail::Window> window) {
    context.jobs.start(detailJobSlot,
                       [this, request = std::move(request), window](CancellationTokenPtr token) {
                           return model.prepareDetail(request, window, std::move(token));
                       });
}

// Stops the work for the old document but leaves showsPrimaryWaveform as the user set it.
void PrimaryWaveformEditing::clearDocument() {
    cancelOverview();
}

} // namespace morvane
