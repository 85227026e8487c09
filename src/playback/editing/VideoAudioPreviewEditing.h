#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/Composition.h"
#include "platform/av/PlayerItem.h"
#include "timeline/BaseTimeline.h"
#include "tools/MediaTools.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace morvane {

class EditorViewModel;
class PlaybackEditing;
struct EditorContext;

// Brings what the player plays in line with the document's main track: an unedited track plays
// the plain player base (the source or its compatible proxy); an edited one plays a composition
// of the edited track over the player base, built by one cancellable job (slot
// "videoAudioPreview") that shows "Готовлю монтаж и звук…" with `isPreparingVideoAudio` and
// ends with "Монтаж готов". The job works on a snapshot of the document taken when it starts and
// installs its item only while the document still matches it; a superseded job changes nothing.
// A failure shows no alert: the player is left without an item and `previewFailed` is set.
//
// A part of the player's transport (PlaybackEditing owns it and forwards its entry); GUI thread
// only. The prepared group (item, player base, duration, audio stream, timeline) is what the
// installed composition was made for; other previews (waveforms) read it.
class VideoAudioPreviewEditing {
public:
    static inline const QString jobSlot = QStringLiteral("videoAudioPreview");
    static inline const QString preparingText = QStringLiteral("Готовлю монтаж и звук…");
    static inline const QString readyText = QStringLiteral("Монтаж готов");

    VideoAudioPreviewEditing(EditorContext& context, PlaybackEditing& transport);
    VideoAudioPreviewEditing(const VideoAudioPreviewEditing&) = delete;
    VideoAudioPreviewEditing& operator=(const VideoAudioPreviewEditing&) = delete;

    // The one entry: called after loading a project, undo, redo, every main-track edit, the end
    // of a proxy build and a change of the audio stream. Never fails and never alerts.
    void prepareVideoAudioPreview();
    // Whether the installed prepared item still fits the document (and is the player's item).
    bool compositeContextMatches() const;

    const std::shared_ptr<av::PlayerItem>& videoAudioPreviewItem() const { return previewItem; }
    const std::optional<QString>& videoAudioPreparedBaseURL() const { return preparedBase; }
    double videoAudioPreparedDuration() const { return preparedDuration; }
    const std::optional<int>& videoAudioPreparedStreamIndex() const { return preparedStream; }
    const std::optional<BaseTimeline>& preparedTimeline() const { return preparedEdit; }

    // When the prepared item is `shown`, `replacement` takes its place: a range preview's copy of
    // it, or the item that puts it back. The prepared group stays as it was.
    void replacePreviewItem(const std::shared_ptr<av::PlayerItem>& shown,
                            std::shared_ptr<av::PlayerItem> replacement);

    // The document is cleared: the job is cancelled and the prepared group dropped.
    void clearDocument();

private:
    // What a job works on, copied when it starts.
    struct Snapshot {
        QUuid job;
        QUuid load;
        std::optional<QString> source;
        QString playerBase;
        std::optional<BaseTimeline> timeline;
        double duration = 0;
        std::optional<int> audioStream;
        // The position, among the composition's audio tracks, of the one that sounds.
        std::optional<int> audioOrdinal;
        MediaTools tools;
    };

    EditorViewModel& model() { return *document; }
    const EditorViewModel& model() const { return *document; }
    bool isHeldBack() const;
    void reset();
    void playPlainBase();
    void clearPrepared();
    QCoro::Task<void> run(Snapshot snapshot, CancellationTokenPtr token);
    bool matchesDocument(const Snapshot& snapshot) const;
    void publish(const Snapshot& snapshot, av::Composition composition);
    void fail(const Snapshot& snapshot);
    void finish(const Snapshot& snapshot);

    EditorViewModel* document;
    EditorContext& context;
    PlaybackEditing& transport;

    QUuid currentJob = QUuid::createUuid();
    std::shared_ptr<av::PlayerItem> previewItem;
    std::optional<QString> preparedBase;
    double preparedDuration = 0;
    std::optional<int> preparedStream;
    std::optional<BaseTimeline> preparedEdit;
};

} // namespace morvane
