#include "playback/editing/SeekPreviewEditing.h"

#include "blur/render/VideoBlurPreview.h"
#include "document/FeatureTable.h"
#include "editor/EditorContext.h"
#include "editor/EditorViewModel.h"
#include "platform/OneShotWait.h"
#include "platform/WorkerTask.h"
#include "platform/av/CompositionReader.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaTime.h"
#include "platform/av/Player.h"
#include "platform/av/VideoPreviewColor.h"
#include "playback/editing/PlaybackEditing.h"
#include "playback/editing/VideoAudioPreviewEditing.h"

#include <QCoroFuture>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Cache = SeekPreviewCache;

// A pause must hold this long before a whole-source proxy is asked for, and this long before
// range proxies are: scrubbing, stepping and playback pass without work.
constexpr auto seekPreviewSettle = 300ms;
constexpr auto rangePreviewSettle = 180ms;
// 4K-class: the longer side of the picture has at least this many pixels.
constexpr int fourKSide = 3840;
// Sources shorter than this get no whole-source proxy.
constexpr double shortestSource = 0.5;
// The longest side of the proxies' pictures and of a hand-off still.
constexpr int proxySide = 1536;
constexpr int handoffSide = 1280;
// Range proxies prepared for one pause, at most.
constexpr std::size_t rangeLocations = 3;
// The look-ahead window lies this far from the playhead, and only while the playhead is still
// this close to the pause it was prepared for.
constexpr double lookAheadDistance = 4;

// Waits `delay`, or less when the token is cancelled first; throws CancelledError then.
QCoro::Task<> settle(std::chrono::milliseconds delay, CancellationTokenPtr token) {
    const OneShotWait wait;
    const auto finish = [wait] { wait.finish(); };
    QFuture<void> done = wait.future();
    QTimer::singleShot(delay, finish);
    const CancellationToken::Subscription cancelling = token->onCancel(finish);
    co_await done;
    token->checkCancellation();
}

// The exact frame of a file at a time on the engine's tick grid, at most 1280 pixels long, the
// track's preferred transform applied.
QCoro::Task<QImage> handoffImage(QString file, double time, CancellationTokenPtr token) {
    av::ImageGenerator generator(file);
    generator.setMaximumSize(QSize(handoffSide, handoffSide));
    generator.setAppliesPreferredTransform(true);
    const double exact = av::MediaTime::seconds(av::MediaTime::ticks(time));
    const std::optional<double> before;
    auto render = generator.imageAsync(exact, before, token);
    av::ImageGenerator::Image still = co_await render;
    co_return std::move(still.image);
}

// The frame of a composition at an item time, made as its item makes it (`video`), at most
// 1280 pixels long.
QCoro::Task<QImage> compositionHandoffImage(av::Composition composition, av::VideoComposition video,
                                            double time, CancellationTokenPtr token) {
    auto render =
        runOnWorker([composition = std::move(composition), video = std::move(video), time, token] {
            av::CompositionReader reader(composition, video, {});
            QImage image = reader.frameAt(av::MediaTime::ticks(time), token);
            const QSize bound(handoffSide, handoffSide);
            if (image.width() > handoffSide || image.height() > handoffSide)
                image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            return image;
        });
    co_return co_await render;
}

// Where a time of the asset lies in its 4K-class source tracks; the assets are opened on a
// worker.
QCoro::Task<std::vector<Cache::Location>>
locationsAt(std::shared_ptr<const Cache::PlayedAsset> asset, double time) {
    auto work =
        runOnWorker([asset, time] { return Cache::locations(*asset, av::MediaTime::ticks(time)); });
    co_return co_await work;
}

bool covered(const std::vector<std::shared_ptr<Cache::RangeEntry>>& entries,
             const Cache::Location& location) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const auto& entry) { return entry->covers(location); });
}

} // namespace

SeekPreviewEditing::SeekPreviewEditing(EditorContext& context, PlaybackEditing& transport)
    : model(context.document), player(context.player), transport(transport) {}

// ---------------------------------------------------------------------------------------------
// What the player view reads

std::optional<Cache::PlayedAsset> SeekPreviewEditing::seekPreviewOriginalAsset() const {
    const std::shared_ptr<av::PlayerItem> item = seekPreviewItem.lock();
    if (!item || player.currentItem() != item)
        return std::nullopt;
    if (rangePreview)
        return *rangePreview->original;
    if (!seekPreviewEntry)
        return std::nullopt;
    Cache::PlayedAsset original;
    original.file = seekPreviewEntry->original;
    return original;
}

bool SeekPreviewEditing::isSeekPreviewItem(const std::shared_ptr<av::PlayerItem>& item) const {
    const std::shared_ptr<av::PlayerItem> held = seekPreviewItem.lock();
    return held && held == item;
}

// ---------------------------------------------------------------------------------------------
// The rules

bool SeekPreviewEditing::allowsSeekPreview() const {
    if (transport.isProxyPreview || transport.previewFailed)
        return false;
    const std::optional<BaseTimeline>& timeline = model.baseTimeline.get();
    if (!timeline || !timeline->isIdentity())
        return false;
    // The proxy plays the source alone: inserted media, added sound and ducking need the edit.
    if (!model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).empty() ||
        !model.selectionValue(FeatureTable::entry<VideoAudioClip>()).empty() ||
        model.selectionValue(FeatureTable::entry<VideoAudioDucking>()).has_value())
        return false;
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    if (!info || std::max(info->width, info->height) < fourKSide || info->audioTracks.size() >= 2)
        return false;
    const double length = model.duration();
    return length >= shortestSource && length <= Cache::maximumDuration;
}

bool SeekPreviewEditing::isStableSeekPreviewPause(const std::shared_ptr<av::PlayerItem>& item,
                                                  double time) const {
    if (!item || player.currentItem() != item ||
        item->status() != av::PlayerItem::Status::readyToPlay || model.isBusy())
        return false;
    if (transport.isTransportRunning() || transport.isTransportSeeking() || player.rate() != 0)
        return false;
    if (model.currentTime.get() != time || !(time < model.duration()))
        return false;
    if (transport.transportKeyHold().isDown)
        return false;
    // The IN/OUT drag and the continuous adjustments of the features.
    return !model.activity().anyActive(&EditorActivity::Traits::unsettlesPreview);
}

double SeekPreviewEditing::itemTime(double playhead) const {
    const auto clock = transport.installedSpeedClock();
    return clock ? clock->outputTime(playhead) : playhead;
}

std::shared_ptr<av::PlayerItem>
SeekPreviewEditing::compositionItem(av::Composition composition) const {
    av::VideoComposition video;
    av::VideoPreviewColor::configure(video);
    if (const std::optional<MediaInfo>& info = model.mediaInfo.get()) {
        if (const auto size =
                VideoBlurPreview::renderSize(QSize(info->width, info->height), proxySide))
            video.renderSize = *size;
        if (std::isfinite(info->frameDuration) && info->frameDuration > 0)
            video.frameDuration = av::MediaTime::ticks(info->frameDuration);
    }
    return av::PlayerItem::forComposition(std::move(composition), std::move(video));
}

// ---------------------------------------------------------------------------------------------
// The whole-source proxy

void SeekPreviewEditing::offerSeekPreview(const std::shared_ptr<av::PlayerItem>& item) {
    if (!item)
        return;
    if (!allowsSeekPreview()) {
        offerRangePreview(item);
        return;
    }
    const std::optional<QString>& source = model.sourceURL.get();
    const MediaTools& tools = model.tools.get();
    // A composition item (an installed proxy among them) is not the plain source.
    if (seekPreviewTask || player.currentItem() != item || item->isComposition() || !source ||
        item->path() != *source || !tools.ffmpeg || !tools.ffprobe)
        return;
    // The one attempt of this load has failed.
    if (!seekPreviewEntry && seekPreviewAttempted)
        return;
    const SeekOffer offer{model.loadIdentifier(), model.currentTime, *source,
                          *tools.ffmpeg,          *tools.ffprobe,    item};
    seekPreviewTask =
        model.jobRegistry().start(seekPreviewSlot, [this, offer](CancellationTokenPtr token) {
            return seekPreviewOffer(offer, std::move(token));
        });
}

QCoro::Task<void> SeekPreviewEditing::seekPreviewOffer(SeekOffer offer,
                                                       CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(&model);
    const auto sameLoad = [&] { return self && model.loadIdentifier() == offer.load; };
    // Asked only while the load is the same: the pause the offer was made for still holds.
    const auto pauseHolds = [&] {
        return allowsSeekPreview() && isStableSeekPreviewPause(offer.item.lock(), offer.paused);
    };
    try {
        auto settling = settle(seekPreviewSettle, token);
        co_await settling;
        if (sameLoad() && offer.item.lock() && pauseHolds()) {
            if (!seekPreviewEntry) {
                auto build =
                    Cache::shared().prepare(offer.source, offer.ffmpeg, offer.ffprobe, token);
                std::shared_ptr<Cache::Entry> built = co_await build;
                token->checkCancellation();
                if (sameLoad()) {
                    seekPreviewAttempted = true;
                    seekPreviewEntry = std::move(built);
                }
            }
            const std::shared_ptr<Cache::Entry> entry =
                sameLoad() ? seekPreviewEntry : std::shared_ptr<Cache::Entry>();
            if (entry && entry->isCurrent() && pauseHolds()) {
                // From the source, not the proxy: the first frame after the swap matches the
                // one shown before it.
                auto render = handoffImage(offer.source, offer.paused, token);
                QImage image = co_await render;
                token->checkCancellation();
                if (sameLoad() && pauseHolds() && entry->isCurrent()) {
                    const std::shared_ptr<av::PlayerItem> proxy = compositionItem(entry->asset);
                    seekPreviewItem = proxy;
                    seekPreviewStill =
                        SeekPreviewStill{proxy, offer.paused, std::move(image), false};
                    transport.installPlayerItem(proxy, true);
                }
            }
        }
    } catch (const std::exception&) {
        // A failed build or still (not a cancelled one): no further whole-source attempt for
        // this load.
        if (!token->isCancelled() && sameLoad()) {
            seekPreviewAttempted = true;
            seekPreviewEntry.reset();
        }
    }
    if (sameLoad())
        seekPreviewTask.reset();
    // The user moved while the proxy was being built: the new pause is offered. A cancelled
    // offer makes none: whoever cancelled it (playback, clearing, teardown) moved on.
    if (!self || token->isCancelled())
        co_return;
    const std::shared_ptr<av::PlayerItem> item = offer.item.lock();
    if (item && model.currentTime.get() != offer.paused && allowsSeekPreview() &&
        isStableSeekPreviewPause(item, model.currentTime))
        offerSeekPreview(item);
}

void SeekPreviewEditing::restoreOriginalSeekPreview() {
    std::shared_ptr<const Cache::PlayedAsset> original;
    if (rangePreview) {
        original = rangePreview->original;
    } else if (seekPreviewEntry) {
        auto file = std::make_shared<Cache::PlayedAsset>();
        file->file = seekPreviewEntry->original;
        original = std::move(file);
    } else {
        return;
    }
    const double time = transport.timelinePresentationTime();
    transport.pauseTransport(false);
    model.storeCurrentTime(time);
    // A new item of the file, or of the composition itself sounding what it sounded.
    std::shared_ptr<av::PlayerItem> item;
    if (original->isComposition()) {
        item = compositionItem(*original->composition);
        item->setAudioMix(original->mix);
    } else {
        item = transport.makePlayerItem(original->file);
    }
    // The edited track's prepared item is the one the range preview stood in for.
    if (rangePreview)
        transport.videoAudioPreview().replacePreviewItem(player.currentItem(), item);
    seekPreviewItem.reset();
    seekPreviewStill.reset();
    rangePreview.reset();
    transport.installPlayerItem(item, true);
    // Only now: the installation offers the new item while the old entry is still there, so
    // that a pause that holds builds a fresh proxy.
    seekPreviewEntry.reset();
}

void SeekPreviewEditing::restoreUnavailableSeekPreview() {
    if (!isSeekPreviewItem(player.currentItem()))
        return;
    if (!rangePreview) {
        if (seekPreviewEntry && !seekPreviewEntry->isCurrent())
            restoreOriginalSeekPreview();
        return;
    }
    const RangeEntries& entries = rangePreview->entries;
    if (std::any_of(entries.begin(), entries.end(),
                    [](const auto& entry) { return !entry->isCurrent(); }))
        restoreOriginalSeekPreview();
}

// ---------------------------------------------------------------------------------------------
// Hooks of the transport and the item installation

void SeekPreviewEditing::transportStarts(double direction) {
    restoreUnavailableSeekPreview();
    if (!seekPreviewEntry && seekPreviewTask)
        seekPreviewTask->token->cancel();
    rangePreviewDirection = direction;
}

void SeekPreviewEditing::seekStarts(double outputTime) {
    if (seekPreviewStill && seekPreviewStill->time != outputTime)
        seekPreviewStill.reset();
}

void SeekPreviewEditing::itemInstalling(const std::shared_ptr<av::PlayerItem>& item) {
    if (isSeekPreviewItem(item))
        return;
    seekPreviewItem.reset();
    seekPreviewStill.reset();
    rangePreview.reset();
}

void SeekPreviewEditing::clearSeekPreview() {
    if (seekPreviewTask)
        seekPreviewTask->token->cancel();
    seekPreviewTask.reset();
    seekPreviewAttempted = false;
    seekPreviewStill.reset();
    seekPreviewItem.reset();
    seekPreviewEntry.reset();
    rangePreviewJob = QUuid::createUuid();
    if (rangePreviewTask)
        rangePreviewTask->token->cancel();
    rangePreviewTask.reset();
    rangePreview.reset();
    rangePreviewDirection = 1;
}

// ---------------------------------------------------------------------------------------------
// The range preview

void SeekPreviewEditing::offerRangePreview(const std::shared_ptr<av::PlayerItem>& item) {
    const double playhead = model.currentTime;
    if (rangePreviewTask || transport.isProxyPreview || transport.previewFailed)
        return;
    const std::optional<MediaInfo>& info = model.mediaInfo.get();
    if (!info || std::max(info->width, info->height) < fourKSide)
        return;
    const MediaTools& tools = model.tools.get();
    if (!isStableSeekPreviewPause(item, playhead) || !tools.ffmpeg || !tools.ffprobe)
        return;
    RangeOffer offer;
    offer.job = QUuid::createUuid();
    rangePreviewJob = offer.job;
    if (rangePreview) {
        offer.original = rangePreview->original;
        offer.installed = rangePreview->entries;
    } else {
        offer.original = std::make_shared<const Cache::PlayedAsset>(Cache::PlayedAsset::of(*item));
    }
    offer.playhead = playhead;
    offer.itemTime = itemTime(playhead);
    offer.ffmpeg = *tools.ffmpeg;
    offer.ffprobe = *tools.ffprobe;
    offer.item = item;
    offer.video = item->videoComposition();
    if (offer.video.renderSize.isEmpty())
        offer.video.renderSize = item->presentationSize();
    rangePreviewTask =
        model.jobRegistry().start(rangePreviewSlot, [this, offer](CancellationTokenPtr token) {
            return rangePreviewOffer(offer, std::move(token));
        });
}

QCoro::Task<void> SeekPreviewEditing::rangePreviewOffer(RangeOffer offer,
                                                        CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(&model);
    try {
        auto settling = settle(rangePreviewSettle, token);
        co_await settling;
        // A pause that did not hold through the delay builds nothing: the closing step offers
        // the place the playhead went to.
        if (self && rangePreviewJob == offer.job &&
            isStableSeekPreviewPause(offer.item.lock(), offer.playhead)) {
            auto gathering = gatherRangeEntries(offer, token);
            const RangeEntries gathered = co_await gathering;
            if (self && offer.item.lock() && rangePreviewJob == offer.job) {
                auto installing = installRangePreview(offer, gathered, token);
                if (co_await installing) {
                    auto lookingAhead = prepareLookAhead(offer, gathered, token);
                    co_await lookingAhead;
                }
            }
        }
    } catch (const std::exception&) {
        // Every failure ends the offer silently: the player keeps what it shows.
    }
    if (self)
        closeRangePreviewOffer(offer, token);
}

QCoro::Task<SeekPreviewEditing::RangeEntries>
SeekPreviewEditing::gatherRangeEntries(RangeOffer offer, CancellationTokenPtr token) {
    auto locating = locationsAt(offer.original, offer.itemTime);
    const std::vector<Cache::Location> locations = co_await locating;
    token->checkCancellation();
    RangeEntries gathered;
    for (std::size_t i = 0; i < std::min(locations.size(), rangeLocations); ++i) {
        const Cache::Location& location = locations[i];
        // The installed windows serve without asking the cache while they are current.
        std::shared_ptr<Cache::RangeEntry> entry;
        for (const auto& installed : offer.installed)
            if (installed->covers(location) && installed->isCurrent()) {
                entry = installed;
                break;
            }
        if (!entry) {
            auto preparing =
                Cache::shared().prepareRange(location, offer.ffmpeg, offer.ffprobe, token);
            entry = co_await preparing;
        }
        if (entry && std::find(gathered.begin(), gathered.end(), entry) == gathered.end())
            gathered.push_back(std::move(entry));
    }
    token->checkCancellation();
    co_return gathered;
}

QCoro::Task<bool> SeekPreviewEditing::installRangePreview(RangeOffer offer, RangeEntries gathered,
                                                          CancellationTokenPtr token) {
    const QPointer<EditorViewModel> self(&model);
    const auto pauseHolds = [&] {
        return self && rangePreviewJob == offer.job &&
               isStableSeekPreviewPause(offer.item.lock(), offer.playhead);
    };
    if (gathered.empty() || gathered == offer.installed || !pauseHolds())
        co_return true;
    auto replacing = runOnWorker([original = offer.original, gathered] {
        return Cache::replacingVideo(*original, gathered);
    });
    std::optional<av::Composition> composition = co_await replacing;
    if (!self)
        co_return false;
    if (!composition || !pauseHolds())
        co_return true;
    // A composition's still is its own frame, as the offered item draws it.
    auto render = offer.original->isComposition()
                      ? compositionHandoffImage(*offer.original->composition, offer.video,
                                                offer.itemTime, token)
                      : handoffImage(offer.original->file, offer.itemTime, token);
    QImage image = co_await render;
    token->checkCancellation();
    if (!self)
        co_return false;
    if (!pauseHolds() || !std::all_of(gathered.begin(), gathered.end(),
                                      [](const auto& entry) { return entry->isCurrent(); }))
        co_return true;
    const std::shared_ptr<av::PlayerItem> proxy = compositionItem(std::move(*composition));
    // Only the picture is replaced: the original's sound stays as it was mixed.
    proxy->setAudioMix(offer.original->mix);
    transport.videoAudioPreview().replacePreviewItem(offer.item.lock(), proxy);
    seekPreviewItem = proxy;
    rangePreview = RangePreviewInstallation{offer.original, gathered};
    seekPreviewStill = SeekPreviewStill{proxy, offer.itemTime, std::move(image), false};
    // The seek-preview item keeps the still and the installation.
    transport.installPlayerItem(proxy, true);
    co_return true;
}

QCoro::Task<void> SeekPreviewEditing::prepareLookAhead(RangeOffer offer, RangeEntries gathered,
                                                       CancellationTokenPtr token) {
    // Comes straight from the installation, with no wait in between.
    if (rangePreviewJob != offer.job)
        co_return;
    const std::shared_ptr<av::PlayerItem> item = offer.item.lock();
    if (!item || player.currentItem() != item) {
        if (!rangePreview || rangePreview->original != offer.original)
            co_return;
    }
    if (!(std::abs(model.currentTime - offer.playhead) < lookAheadDistance))
        co_return;
    const double ahead = std::clamp(model.currentTime + rangePreviewDirection * lookAheadDistance,
                                    0.0, model.duration());
    auto locating = locationsAt(offer.original, itemTime(ahead));
    const std::vector<Cache::Location> locations = co_await locating;
    token->checkCancellation();
    for (const Cache::Location& location : locations)
        if (!covered(gathered, location)) {
            // Kept by the cache for the next offer.
            auto preparing =
                Cache::shared().prepareRange(location, offer.ffmpeg, offer.ffprobe, token);
            co_await preparing;
            co_return;
        }
}

void SeekPreviewEditing::closeRangePreviewOffer(const RangeOffer& offer,
                                                const CancellationTokenPtr& token) {
    if (rangePreviewJob != offer.job)
        return;
    rangePreviewTask.reset();
    // Teardown cancels without renewing the job: nothing more is offered then.
    if (token->isCancelled())
        return;
    // The position the user moved to during the work is offered anew.
    const std::shared_ptr<av::PlayerItem> current = player.currentItem();
    if (!current)
        return;
    const bool unmoved = model.currentTime.get() == offer.playhead &&
                         (current == offer.item.lock() || isSeekPreviewItem(current));
    if (!unmoved)
        offerSeekPreview(current);
}

} // namespace morvane
