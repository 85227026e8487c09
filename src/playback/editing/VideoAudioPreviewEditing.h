#pragma once

#include "platform/av/PlayerItem.h"
#include "timeline/BaseTimeline.h"

#include <QString>

#include <memory>
#include <optional>

namespace morvane {

class EditorViewModel;
class PlaybackEditing;
struct EditorContext;

// The player item prepared for the edit (the edited main track and the added audio over the
// player base) and what it was made for: the player base, the timeline's duration, the audio
// stream and the main track's edit. The added audio's preparation writes it; the seek and range
// previews move the item when they swap the player's item; the waveforms read it. Owned by
// PlaybackEditing; GUI thread only.
class VideoAudioPreviewEditing {
public:
    // What a prepared item was made for.
    struct Context {
        QString baseURL;
        double duration = 0;
        std::optional<int> streamIndex;
        std::optional<BaseTimeline> timeline;
    };

    VideoAudioPreviewEditing(EditorContext& context, PlaybackEditing& transport);
    VideoAudioPreviewEditing(const VideoAudioPreviewEditing&) = delete;
    VideoAudioPreviewEditing& operator=(const VideoAudioPreviewEditing&) = delete;

    // Whether the prepared item still fits the document (and is the player's item).
    bool compositeContextMatches() const;

    const std::shared_ptr<av::PlayerItem>& videoAudioPreviewItem() const { return previewItem; }
    std::optional<QString> videoAudioPreparedBaseURL() const;
    double videoAudioPreparedDuration() const;
    std::optional<int> videoAudioPreparedStreamIndex() const;
    std::optional<BaseTimeline> preparedTimeline() const;

    // Takes `item` as the prepared item, made for `made`.
    void adopt(std::shared_ptr<av::PlayerItem> item, Context made);
    // Forgets the prepared item and its context.
    void clearPrepared();

    // When the prepared item is `shown`, `replacement` takes its place: a range preview's copy of
    // it, or the item that puts it back, taking over its live sound of added audio. The prepared
    // context stays as it was.
    void replacePreviewItem(const std::shared_ptr<av::PlayerItem>& shown,
                            std::shared_ptr<av::PlayerItem> replacement);

private:
    EditorViewModel& model() { return *document; }
    const EditorViewModel& model() const { return *document; }

    EditorViewModel* document;
    EditorContext& context;
    PlaybackEditing& transport;

    std::shared_ptr<av::PlayerItem> previewItem;
    std::optional<Context> prepared;
};

} // namespace morvane
