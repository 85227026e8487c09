#include "playback/editing/VideoAudioPreviewEditing.h"

#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"
#include "platform/CancelledError.h"
#include "playback/editing/PlaybackEditing.h"
#include "render/BaseTimelineService.h"

#include <QPointer>

namespace morvane {

namespace {

// Sounds the composition's audio track at `ordinal` (among its audio tracks) and silences the
// others; without an ordinal every track is silent.
av::AudioMix selectedTrackMix(const av::Composition& composition, std::optional<int> ordinal) {
    av::AudioMix mix;
    int position = 0;
    for (const av::CompositionTrack& track : composition.tracks()) {
        if (track.type != av::MediaType::audio)
            continue;
        if (position != ordinal)
            mix.setVolume(track.id, 0, 0);
        ++position;
    }
    return mix;
}

} // namespace

VideoAudioPreviewEditing::VideoAudioPreviewEditing(EditorContext& editorContext,
                                                   PlaybackEditing& playback)
    : document(&editorContext.document), context(editorContext), transport(playback) {}

bool VideoAudioPreviewEditing::compositeContextMatches() const {
    const EditorViewModel& editor = model();
    return previewItem && context.player.currentItem() == previewItem &&
           preparedBase == transport.basePlayerVideoURL() &&
           preparedStream == editor.selectedAudioStreamIndex.get() &&
           preparedDuration == editor.duration() && preparedEdit == editor.baseTimeline.get();
}

bool VideoAudioPreviewEditing::isHeldBack() const {
    const EditorViewModel& editor = model();
    return transport.isPreparingPreview || editor.isLoadingVideo || editor.isExporting ||
           context.activity.active(EditorActivity::Kind::gesture)
               .contains(QStringLiteral("isAdjustingBaseTimeline"));
}

void VideoAudioPreviewEditing::prepareVideoAudioPreview() {
    EditorViewModel& editor = model();
    if (isHeldBack())
        return;
    const MediaTools& tools = editor.tools.get();
    if (!editor.sourceURL->has_value() || !transport.basePlayerVideoURL() || !tools.ffmpeg ||
        !tools.ffprobe)
        return;
    if (!(editor.duration() > 0)) {
        reset();
        return;
    }
    // Nothing that needs a new composition has changed.
    if (compositeContextMatches())
        return;

    context.jobs.cancel(jobSlot);
    currentJob = QUuid::createUuid();
    const std::optional<BaseTimeline>& timeline = editor.baseTimeline.get();
    if (!timeline || timeline->isIdentity()) {
        playPlainBase();
        return;
    }

    Snapshot snapshot{currentJob,
                      editor.loadIdentifier(),
                      editor.sourceURL.get(),
                      *transport.basePlayerVideoURL(),
                      timeline,
                      editor.duration(),
                      editor.selectedAudioStreamIndex.get(),
                      std::nullopt,
                      tools};
    if (transport.isProxyPreview) {
        if (snapshot.audioStream)
            snapshot.audioOrdinal = 0;
    } else if (const std::optional<AudioTrack> track = editor.selectedAudioTrack()) {
        snapshot.audioOrdinal = track->ordinal;
    }

    editor.isPreparingVideoAudio = true;
    transport.pauseTransport(false);
    transport.stopReversePlayback();
    transport.shuttleRate = std::nullopt;
    editor.operationText = preparingText;
    editor.progress = 0;
    context.jobs.start(jobSlot, [this, snapshot](CancellationTokenPtr token) {
        return run(snapshot, std::move(token));
    });
}

void VideoAudioPreviewEditing::reset() {
    currentJob = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    model().isPreparingVideoAudio = false;
    clearPrepared();
    transport.installPlayerItem(nullptr, false);
    transport.previewFailed = false;
}

void VideoAudioPreviewEditing::playPlainBase() {
    const bool preparedWasShowing = previewItem != nullptr;
    clearPrepared();
    model().isPreparingVideoAudio = false;
    if (preparedWasShowing || !context.player.currentItem())
        transport.installPlayerItem(transport.makePlayerItem(*transport.basePlayerVideoURL()),
                                    false);
}

void VideoAudioPreviewEditing::clearPrepared() {
    previewItem.reset();
    preparedBase.reset();
    preparedDuration = 0;
    preparedStream.reset();
    preparedEdit.reset();
}

void VideoAudioPreviewEditing::replacePreviewItem(const std::shared_ptr<av::PlayerItem>& shown,
                                                  std::shared_ptr<av::PlayerItem> replacement) {
    if (previewItem && previewItem == shown)
        previewItem = std::move(replacement);
}

void VideoAudioPreviewEditing::clearDocument() {
    currentJob = QUuid::createUuid();
    context.jobs.cancel(jobSlot);
    clearPrepared();
    model().isPreparingVideoAudio = false;
}

QCoro::Task<void> VideoAudioPreviewEditing::run(Snapshot snapshot, CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(&model());
    std::optional<av::Composition> composition;
    bool failed = false;
    try {
        QCoro::Task<av::Composition> preparing = BaseTimelineService::prepare(
            snapshot.playerBase, *snapshot.timeline, snapshot.tools, token);
        composition = co_await std::move(preparing);
        token->checkCancellation();
    } catch (const CancelledError&) {
    } catch (const std::exception&) {
        failed = !token->isCancelled();
    }
    // A job whose editor is gone, or that was cancelled, writes nothing but its own busy state.
    if (!self)
        co_return;
    if (failed)
        fail(snapshot);
    else if (composition && matchesDocument(snapshot))
        publish(snapshot, std::move(*composition));
    finish(snapshot);
}

bool VideoAudioPreviewEditing::matchesDocument(const Snapshot& snapshot) const {
    const EditorViewModel& editor = model();
    return currentJob == snapshot.job && editor.loadIdentifier() == snapshot.load &&
           editor.sourceURL.get() == snapshot.source &&
           transport.basePlayerVideoURL() == snapshot.playerBase &&
           editor.selectedAudioStreamIndex.get() == snapshot.audioStream &&
           editor.baseTimeline.get() == snapshot.timeline;
}

void VideoAudioPreviewEditing::publish(const Snapshot& snapshot, av::Composition composition) {
    EditorViewModel& editor = model();
    av::AudioMix mix = selectedTrackMix(composition, snapshot.audioOrdinal);
    const std::shared_ptr<av::PlayerItem> item = transport.compositionItem(std::move(composition));
    item->setAudioMix(std::move(mix));
    previewItem = item;
    preparedBase = snapshot.playerBase;
    preparedDuration = snapshot.duration;
    preparedStream = snapshot.audioStream;
    preparedEdit = snapshot.timeline;
    // The playhead stays where it was and playback stays paused.
    const double time = editor.currentTime;
    transport.installPlayerItem(item, false);
    transport.seek(time);
    editor.progress = 1;
    editor.operationText = readyText;
}

void VideoAudioPreviewEditing::fail(const Snapshot& snapshot) {
    if (currentJob != snapshot.job)
        return;
    // A plain composition of the edited track would be made by the same step that failed: the
    // player is left without an item.
    clearPrepared();
    transport.installPlayerItem(nullptr, false);
    transport.previewFailed = true;
}

void VideoAudioPreviewEditing::finish(const Snapshot& snapshot) {
    if (currentJob == snapshot.job)
        model().isPreparingVideoAudio = false;
}

} // namespace morvane
