#pragma once

#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "playback/editing/SeekPreviewCache.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace morvane {

class EditorViewModel;
class PlaybackEditing;
struct EditorContext;

// The editor's seek and range previews: while the player rests on a 4K-class source, the
// player's item is swapped for a copy whose video comes from all-intra proxies, so that paused
// seeks and steps near the pause decode quickly and exactly. A short, plainly shown source gets
// the proxy of the whole source (once per load); anything else gets the 6-second range proxies
// around the pause and a look-ahead window in the direction of travel. Before a swap the exact
// source frame at the paused time is rendered as a hand-off still that the player view shows
// until the proxy item presents that time; when a proxy stops matching its source, or its item
// fails, a fresh item of the original comes back. No failure is ever shown: without a proxy,
// paused frames keep coming from the source.
//
// A part of the player's transport (PlaybackEditing owns it and hands it its own context); it
// drives the player through the transport and reads the document through the context. GUI thread
// only. Its two offer tasks are jobs of the model's registry (slots "seekPreview" and
// "rangePreview"); every result is checked after each wait against the load identifier or the range
// job, so a late one never touches a replaced document.
//
// Hooks (called by the transport and the item installation):
//   offerSeekPreview(item)           the item has become still: after a pause, a quiet seek, an
//                                    installation, when it becomes ready
//   restoreOriginalSeekPreview()     puts the original back (the proxy item failed)
//   restoreUnavailableSeekPreview()  puts the original back when an installed proxy is stale
//   transportStarts(direction)       forward (+1) or backward (−1) playback starts
//   seekStarts(outputTime)           a seek starts: a hand-off still of another time goes
//   itemInstalling(item)             any item but the seek-preview item drops the previews
//   clearSeekPreview()               the source is cleared: everything goes, tasks included
class SeekPreviewEditing {
public:
    static inline const QString seekPreviewSlot = QStringLiteral("seekPreview");
    static inline const QString rangePreviewSlot = QStringLiteral("rangePreview");

    SeekPreviewEditing(EditorContext& context, PlaybackEditing& transport);
    SeekPreviewEditing(const SeekPreviewEditing&) = delete;
    SeekPreviewEditing& operator=(const SeekPreviewEditing&) = delete;

    // While the seek-preview item is the player's item: the asset it stands for (exact stills
    // are decoded from it); none otherwise.
    std::optional<SeekPreviewCache::PlayedAsset> seekPreviewOriginalAsset() const;
    const std::optional<SeekPreviewStill>& seekPreviewHandoff() const { return seekPreviewStill; }
    bool isSeekPreviewItem(const std::shared_ptr<av::PlayerItem>& item) const;
    // An item of a composition of the source's video, drawn in the source's upright proportions
    // at the proxies' size.
    std::shared_ptr<av::PlayerItem> compositionItem(av::Composition composition) const;

    void offerSeekPreview(const std::shared_ptr<av::PlayerItem>& item);
    void restoreOriginalSeekPreview();
    void restoreUnavailableSeekPreview();
    void transportStarts(double direction);
    void seekStarts(double outputTime);
    void itemInstalling(const std::shared_ptr<av::PlayerItem>& item);
    void clearSeekPreview();

private:
    using RangeEntries = std::vector<std::shared_ptr<SeekPreviewCache::RangeEntry>>;

    // The installed range preview: what the player showed before it and the proxies its item
    // reads (holding them keeps their files).
    struct RangePreviewInstallation {
        // Compared by identity: the same installation's original.
        std::shared_ptr<const SeekPreviewCache::PlayedAsset> original;
        RangeEntries entries;
    };

    // What one whole-source offer captured.
    struct SeekOffer {
        QUuid load;
        double paused = 0;
        QString source;
        QString ffmpeg;
        QString ffprobe;
        std::weak_ptr<av::PlayerItem> item;
    };

    // What one range offer captured: the playhead P on the editor's axis and the item time Q.
    struct RangeOffer {
        QUuid job;
        double playhead = 0;
        double itemTime = 0;
        std::shared_ptr<const SeekPreviewCache::PlayedAsset> original;
        RangeEntries installed;
        QString ffmpeg;
        QString ffprobe;
        std::weak_ptr<av::PlayerItem> item;
        // How the offered item makes its frames: the hand-off still of a composition is made
        // the same way.
        av::VideoComposition video;
    };

    bool allowsSeekPreview() const;
    bool isStableSeekPreviewPause(const std::shared_ptr<av::PlayerItem>& item, double time) const;
    void offerRangePreview(const std::shared_ptr<av::PlayerItem>& item);
    QCoro::Task<void> seekPreviewOffer(SeekOffer offer, CancellationTokenPtr token);
    QCoro::Task<void> rangePreviewOffer(RangeOffer offer, CancellationTokenPtr token);
    // The range proxies of the first source positions of the pause: installed ones that are
    // still current, else the cache's.
    QCoro::Task<RangeEntries> gatherRangeEntries(RangeOffer offer, CancellationTokenPtr token);
    // Builds and installs the range preview of the gathered entries; false ends the task, true
    // goes on to the look-ahead.
    QCoro::Task<bool> installRangePreview(RangeOffer offer, RangeEntries gathered,
                                          CancellationTokenPtr token);
    QCoro::Task<void> prepareLookAhead(RangeOffer offer, RangeEntries gathered,
                                       CancellationTokenPtr token);
    void closeRangePreviewOffer(const RangeOffer& offer, const CancellationTokenPtr& token);
    double itemTime(double playhead) const;

    EditorViewModel& model;
    av::Player& player;
    PlaybackEditing& transport;

    // The whole-source proxy of the current load.
    std::optional<JobHandle> seekPreviewTask;
    bool seekPreviewAttempted = false;
    std::shared_ptr<SeekPreviewCache::Entry> seekPreviewEntry;
    // The proxy item (whole-source or range) while it is, or is about to be, the player's item.
    std::weak_ptr<av::PlayerItem> seekPreviewItem;
    std::optional<SeekPreviewStill> seekPreviewStill;

    // The range preview.
    std::optional<RangePreviewInstallation> rangePreview;
    std::optional<JobHandle> rangePreviewTask;
    QUuid rangePreviewJob = QUuid::createUuid();
    // +1 after a forward start, −1 after a backward start: where the look-ahead window lies.
    double rangePreviewDirection = 1;
};

} // namespace morvane
