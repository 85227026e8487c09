/*
 * Holds a prepared player item together with the context it was made for, and compares that
 * context with the editor's present state on request. Adopting sets both and clearing drops both,
 * while a swap exchanges the item alone. The comparison reads the document, player and transport
 * afresh on each call, so an edit need not be announced here.
 */
#include "playback/editing/VideoAudioPreviewEditing.h"

#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

namespace morvane {

VideoAudioPreviewEditing::VideoAudioPreviewEditing(EditorContext& editorContext,
                                                   PlaybackEditing& playback)
    : document(&editorContext.document), context(editorContext), transport(playback) {}

// Equality is exact, the duration included. An absent player base URL never matches, because the
// prepared URL is compared as a present optional.
bool VideoAudioPreviewEditing::compositeContextMatches() const {
    const EditorViewModel& editor = model();
    return previewItem && prepared && context.player.currentItem() == previewItem &&
           std::optional(prepared->baseURL) == transport.basePlayerVideoURL() &&
           prepared->streamIndex == editor.selectedAudioStreamIndex.get() &&
           prepared->duration == editor.duration() &&
           prepared->timeline == editor.baseTimeline.get();
}

std::optional<QString> VideoAudioPreviewEditing::videoAudioPreparedBaseURL() const {
    return prepared ? std::optional(prepared->baseURL) : std::nullopt;
}

double VideoAudioPreviewEditing::videoAudioPreparedDuration() const {
    return prepared ? prepared->duration : 0;
}

// None means either that nothing is prepared or that the context names no stream.
std::optional<int> VideoAudioPreviewEditing::videoAudioPreparedStreamIndex() const {
    return prepared ? prepared->streamIndex : std::nullopt;
}

std::optional<BaseTimeline> VideoAudioPreviewEditing::preparedTimeline() const {
    return prepared ? prepared->timeline : std::nullopt;
}

void VideoAudioPreviewEditing::adopt(std::shared_ptr<av::PlayerItem> item, Context made) {
    previewItem = std::move(item);
    prepared = std::move(made);
}

void VideoAudioPreviewEditing::clearPrepared() {
    previewItem.reset();
    prepared.reset();
}

void VideoAudioPreviewEditing::replacePreviewItem(const std::shared_ptr<av::PlayerItem>& shown,
                                                  std::shared_ptr<av::PlayerItem> replacement) {
    // The first test keeps a null `shown` from matching an empty slot.
    if (!previewItem || previewItem != shown)
        return;
    // The live sound of added audio goes with the picture's new item.
    if (replacement)
        replacement->setTimelineAudioSource(previewItem->timelineAudioSource());
    // A null replacement empties the slot but keeps the context; compositeContextMatches is then
    // false.
    previewItem = std::move(replacement);
}

} // namespace morvane
