/*
 * Shows the player's picture with the effect layers applied, through a video composition installed
 * on the current item and, at rest, through a still laid over the picture. update() is the entry
 * point: items with media go to updateMedia(), the others get their still and composition arranged
 * there. An exact still goes from prepareFrame() to runFrameTask(), which decodes it, then to
 * renderStill() and showStill(). `generation` separates a running decode from newer state, and
 * `item` names the item the installed settings belong to. A second overlay holds the last picture
 * while items are swapped.
 */
#include "playback/NativePlayerView.h"

#include "blur/render/VideoBlurPreview.h"
#include "media/VideoMediaError.h"
#include "platform/CancelledError.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaTime.h"
#include "platform/av/Player.h"
#include "playback/EffectStillImageView.h"

#include <cmath>
#include <limits>

namespace morvane {
namespace {

// Stands for "no time": NaN is unequal to every number, itself included, so an equality test
// against it always fails and an inequality test always passes.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

bool usableTime(double time) {
    return std::isfinite(time) && time >= 0;
}

// The file exact stills of the current item are decoded from: the source a seek proxy stands
// for, else the played file; none for a composition.
std::optional<QString> stillFile(const NativePlayerView::Inputs& inputs,
                                 const std::shared_ptr<av::PlayerItem>& current) {
    if (const auto& original = inputs.seekPreviewOriginalAsset)
        return original->isComposition() ? std::nullopt : std::optional(original->file);
    if (!current || current->isComposition())
        return std::nullopt;
    return current->path();
}

// The media compositor's drawing: every layer in stage order over the base, with the overlays'
// frames and pictures.
MediaRenderState::Renderer mediaRenderer(EffectLayers layers, std::optional<QSize> sourceSize,
                                         std::optional<VideoSpeedRenderContext> speed) {
    // The function carries its own layers, size and speed and does not capture the view, so
    // drawing does not depend on the view's fields changing or on its lifetime.
    return [layers = std::move(layers), sourceSize,
            speed = std::move(speed)](const QImage& base, const std::map<QUuid, QImage>& frames,
                                      const std::map<QUuid, QImage>& images, double time) {
        EffectFrame context;
        context.time = time;
        // A retimed composition's frame time is an output time.
        if (speed) {
            // The order matters: the object times are looked up by the source time, so the
            // conversion comes first.
            context.time = speed->sourceTime(time);
            context.objectTimes = speed->objectTimes(context.time);
        }
        context.sourceSize = sourceSize;
        context.mediaFrames = frames;
        context.mediaImages = images;
        return VideoBlurPreview::image(base, layers, context);
    };
}

// A composition without a known source size renders at the engine's default.
constexpr QSize fallbackRenderSize(1280, 720);

} // namespace

NativePlayerView::NativePlayerView(av::Player& source, QWidget* parent)
    : av::VideoSurface(parent), player(&source), still(new EffectStillImageView),
      held(new EffectStillImageView), mediaStillTime(notANumber), cachedTime(notANumber),
      rawFrameTime(notANumber) {
    setPlayer(&source);
    addOverlay(held);
    held->hide();
    addOverlay(still);
    still->hide();
    // The signal reports only later changes, so a picture the player already has is taken here;
    // without it a first swap would have nothing to hold.
    lastPicture = source.currentImage();
    connect(&source, &av::Player::frameChanged, this, &NativePlayerView::playerPictureChanged);
}

void NativePlayerView::setSurfaceReplacement(
    std::function<std::shared_ptr<av::PlayerItem>()> replacement) {
    surfaceReplacement = std::move(replacement);
}

bool NativePlayerView::holdsPicture() const {
    return !held->isHidden();
}

// Runs inside the player's item swap too (replaceCurrentItem empties its picture at once):
// a swap under the same surface keeps the last picture until the new item draws its first.
void NativePlayerView::playerPictureChanged() {
    if (!player)
        return;
    const QImage& picture = player->currentImage();
    if (!picture.isNull()) {
        // Any real picture ends the hold, and the held copy is dropped with it.
        lastPicture = picture;
        if (!held->isHidden()) {
            held->hide();
            held->setImage({});
        }
        return;
    }
    const std::shared_ptr<av::PlayerItem>& current = player->currentItem();
    // The picture is held only for the very item the replacement function names; a player emptied
    // for another item, or for none, goes without it.
    if (current && surfaceReplacement && surfaceReplacement() == current && !lastPicture.isNull()) {
        held->setImage(lastPicture);
        held->setGeometry(rect());
        held->show();
        // Lowered so that a visible still stays above the held picture.
        held->lower();
    } else if (!held->isHidden()) {
        held->hide();
        held->setImage({});
    }
}

// The view refers to the item only weakly and the item may live on, so the composition installed
// on it is taken off here.
NativePlayerView::~NativePlayerView() {
    clear();
}

bool NativePlayerView::isStillVisible() const {
    return !still->isHidden();
}

// Both conditions count: a transport reported as running is not at rest even while the rate is
// still 0. The flag is as fresh as the last update().
bool NativePlayerView::atRest() const {
    return !transportRunning && player && player->rate() == 0;
}

void NativePlayerView::hideStill() {
    stillDisplayItem.reset();
    still->hide();
    still->setImage({});
}

void NativePlayerView::discardFrame() {
    // A running frame task ends at its next step under a new generation; without one (every
    // update while playing) the generation stays.
    if (frameTaskRunning)
        generation = QUuid::createUuid();
    if (generator)
        generator->cancelAll();
    generator.reset();
    // An old task may still be suspended in its decode. It finds a new generation when it resumes
    // and leaves this flag alone, so another task can start at once.
    frameTaskRunning = false;
    rawFrame = QImage();
    rawFrameTime = notANumber;
    cachedItem.reset();
    cachedTime = notANumber;
    pendingFrameTime.reset();
}

void NativePlayerView::clearComposition() {
    // Only a composition this view installed is removed. This needs `item` and the flag as they
    // were, so both are reset afterwards.
    if (const auto stored = item.lock(); stored && installedComposition)
        stored->setVideoComposition({});
    installedComposition = false;
    layers.clear();
    sourceSize.reset();
    item.reset();
    media.reset();
    speed.reset();
    if (mediaState)
        mediaState->clearCachedSources();
    mediaState.reset();
    mediaRenderSize = QSize();
    mediaStillTime = notANumber;
}

void NativePlayerView::clear() {
    discardFrame();
    clearComposition();
    liveLayers.clear();
    hideStill();
}

void NativePlayerView::update(const Inputs& inputs) {
    transportRunning = inputs.transportRunning;
    const bool rest = atRest();
    const std::shared_ptr<av::PlayerItem> current = player ? player->currentItem() : nullptr;
    if (current && current->status() == av::PlayerItem::Status::failed) {
        discardFrame();
        hideStill();
        return;
    }
    // `liveLayers` are the newest settings and draw the stills, while `layers` are those the
    // composition was built from. The two differ while a setting is being adjusted.
    liveLayers = inputs.layers;
    liveSize = inputs.sourceSize;
    if (current && inputs.media) {
        updateMedia(current, inputs);
        return;
    }

    // An item that has been destroyed locks to null and so counts as changed. A set `media` means
    // the previous item went through updateMedia(), whose composition must go too.
    const std::shared_ptr<av::PlayerItem> stored = item.lock();
    const bool rebuild = stored != current || media || !sameSettings(inputs.layers, layers) ||
                         inputs.sourceSize != sourceSize;
    bool wantsEffects = inputs.editsEffects || inputs.isAdjusting;
    bool needsComposition = false;
    // A stage that plays through a composition of its own (a 9:16 layout) when no stage needs
    // the general one, drawn at the preview's canvas size.
    std::optional<av::VideoComposition> ownComposition;
    const QSize canvas =
        VideoBlurPreview::renderSize(inputs.sourceSize, maximumRenderDimension, inputs.layers)
            .value_or(QSize());
    for (const auto& layer : inputs.layers) {
        wantsEffects = wantsEffects || layer->wantsEffects();
        needsComposition = needsComposition || layer->needsComposition();
        if (!ownComposition)
            ownComposition = layer->ownComposition(canvas);
    }

    // The still the seek preview hands on covers the swap of items until the player rests on
    // the new item at the still's time; it stays on screen as long as nothing needs rebuilding.
    const std::optional<SeekPreviewStill>& handoff = inputs.seekPreviewHandoff;
    // The time is compared exactly: the handoff ends as soon as the preview asks for any other
    // time.
    const bool handsOff = handoff && rest && current && handoff->item.lock() == current &&
                          inputs.previewTime && *inputs.previewTime == handoff->time;
    if (handsOff) {
        if (!rebuild && isStillVisible())
            return;
        discardFrame();
    } else if (const std::optional<QString> file = stillFile(inputs, current);
               rest && (!inputs.transportSeeking || inputs.editsEffects || inputs.isAdjusting) &&
               (wantsEffects || installedComposition) && current && file) {
        // The exact paused frame.
        prepareFrame(current, *file,
                     inputs.previewTime.value_or(player ? player->currentTime() : 0.0));
        // This redraws a frame that is already decoded. Without one renderStill() changes nothing,
        // and runFrameTask() draws when the frame arrives.
        if (rebuild || !isStillVisible())
            renderStill();
    } else {
        discardFrame();
        hideStill();
    }

    // During an adjustment only the still follows the settings; the composition is left as it is.
    // `layers` keeps the old settings, so the first update after the adjustment sees the
    // difference and rebuilds.
    if (inputs.isAdjusting && stored == current) {
        renderStill();
        return;
    }
    if (!rebuild)
        return;

    // Worked out before clearComposition() resets installedComposition. A composition that is
    // merely removed counts as well, since the paused picture was drawn through it.
    const bool refresh = rest && (installedComposition || needsComposition || ownComposition);
    clearComposition();
    item = current;
    layers = inputs.layers;
    sourceSize = inputs.sourceSize;
    if (current && needsComposition) {
        current->setVideoComposition(VideoBlurPreview::composition(inputs.layers, inputs.sourceSize,
                                                                   maximumRenderDimension, 0));
        installedComposition = true;
    } else if (current && ownComposition) {
        current->setVideoComposition(std::move(*ownComposition));
        installedComposition = true;
    }

    // This has to wait until `item` is the current item, because showStill() refuses a still for
    // any other.
    if (handsOff) {
        showHandoff(*handoff);
        if (!refresh)
            return;
    } else if (!refresh) {
        hideStill();
        return;
    }
    // With a seek already under way no second one is started over it; the still is drawn directly
    // if the player is at rest.
    if (inputs.transportSeeking || !current) {
        afterSeek(current);
        return;
    }
    const std::weak_ptr<av::PlayerItem> taken = current;
    // The callback holds neither the view nor the item alive. It only queues afterSeek(), which
    // then runs from the view's event loop after the player's callback has returned, and both are
    // checked again there.
    const QPointer<NativePlayerView> self(this);
    player->seek(player->currentTime(), 0, 0, [self, taken](bool) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, taken] {
                if (self)
                    self->afterSeek(taken);
            },
            Qt::QueuedConnection);
    });
}

// A new item, media, source size or render size rebuilds the composition; changed layers only
// replace the renderer. Needs `inputs.media` and a player, which update() has checked by then.
void NativePlayerView::updateMedia(const std::shared_ptr<av::PlayerItem>& current,
                                   const Inputs& inputs) {
    const bool rest = atRest();
    const double time = player->currentTime();
    const QSize renderSize =
        VideoBlurPreview::renderSize(inputs.sourceSize, maximumRenderDimension, inputs.layers)
            .value_or(fallbackRenderSize);
    if (item.lock() != current || media != inputs.media || inputs.sourceSize != sourceSize ||
        renderSize != mediaRenderSize) {
        // The clearing comes first because it takes the composition off the old item through
        // `item` and empties the fields filled in below.
        discardFrame();
        hideStill();
        clearComposition();
        item = current;
        media = inputs.media;
        layers = inputs.layers;
        sourceSize = inputs.sourceSize;
        mediaRenderSize = renderSize;
        speed = inputs.speed;
        mediaState = std::make_shared<MediaRenderState>(mediaRenderer(layers, sourceSize, speed));
        try {
            current->setVideoComposition(media->videoComposition(renderSize, mediaState));
            installedComposition = true;
        } catch (const VideoMediaError&) {
            // A render size the compositor refuses: the plain composition plays.
        }
    } else if (!sameSettings(inputs.layers, layers)) {
        layers = inputs.layers;
        speed = inputs.speed;
        // The installed composition shares this state, so it draws with the new renderer without
        // being built again.
        mediaState->update(mediaRenderer(layers, sourceSize, speed));
        if (rest && installedComposition)
            redrawMedia(current, time);
    }
    // A still is good for one exact time only. With no still time set the comparison is true as
    // well, and the still is hidden.
    if (!rest || time != mediaStillTime)
        hideStill();
    mediaState->pinSources(rest ? std::optional(time) : std::nullopt);
}

void NativePlayerView::redrawMedia(const std::shared_ptr<av::PlayerItem>& current, double time) {
    // With frames of 0.04 s the limit is 0.02 s: at time 2.00 sources from 1.99 serve, while those
    // from 1.97 are too old and those from 2.01 too late.
    const double halfFrame = av::MediaTime::seconds(media->frameDuration) / 2;
    const std::optional<MediaRenderState::Sources> sources = mediaState->cachedSources(time);
    // Sources of a later frame never serve: while playing, the player makes pictures ahead of
    // the one on screen.
    if (sources && sources->time <= time && time - sources->time <= halfFrame) {
        const MediaRenderState::Renderer renderer = mediaState->renderer();
        showStill(renderer(sources->base, sources->frames, media->images, sources->time));
        // Remembers the player's time, not the sources' slightly earlier one, because
        // updateMedia() compares it with the player's time.
        mediaStillTime = time;
        return;
    }
    // The player draws its paused frame again through the compositor, exactly.
    hideStill();
    mediaStillTime = notANumber;
    current->setVideoComposition(current->videoComposition());
}

// The item may have been replaced between the request and this call, so a late answer for another
// item is dropped.
void NativePlayerView::afterSeek(const std::weak_ptr<av::PlayerItem>& taken) {
    const std::shared_ptr<av::PlayerItem> wanted = taken.lock();
    if (!wanted || item.lock() != wanted || !player || player->currentItem() != wanted)
        return;
    if (atRest())
        renderStill();
}

// One task serves all requests and the newest time wins: if 1.2 and then 1.4 are asked for while
// 1.0 is being decoded, 1.4 comes next and 1.2 is skipped.
void NativePlayerView::prepareFrame(const std::shared_ptr<av::PlayerItem>& frameItem,
                                    const QString& path, double time) {
    if (!usableTime(time))
        return;
    // Both are needed: showHandoff() sets cachedItem without making a generator.
    if (cachedItem == frameItem && generator) {
        if (time == cachedTime)
            return;
    } else {
        discardFrame();
        cachedItem = frameItem;
        generator = std::make_shared<av::ImageGenerator>(path);
        generator->setMaximumSize(QSize(maximumStillDimension, maximumStillDimension));
        generator->setAppliesPreferredTransform(true);
    }
    cachedTime = time;
    pendingFrameTime = time;
    if (frameTaskRunning)
        return;
    frameTaskRunning = true;
    runFrameTask(generation, generator, frameItem);
}

// The arguments are taken by value because the coroutine goes on after its caller has returned;
// `started` is the generation it compares against after each wait.
QCoro::Task<> NativePlayerView::runFrameTask(QUuid started,
                                             std::shared_ptr<av::ImageGenerator> decoder,
                                             std::weak_ptr<av::PlayerItem> frameItem) {
    const QPointer<NativePlayerView> self(this);
    const auto ownedItem = frameItem.lock();
    const double duration = ownedItem ? ownedItem->duration() : 0;
    while (self && generation == started && pendingFrameTime) {
        // Taking the time empties the request, so one that arrives during the decode is seen as
        // new by the next round.
        const double time = *std::exchange(pendingFrameTime, std::nullopt);
        try {
            const std::optional<double> before =
                duration > 0 ? std::optional(duration) : std::nullopt;
            const CancellationTokenPtr token;
            av::ImageGenerator::Image decoded = co_await decoder->imageAsync(time, before, token);
            // The view may have been destroyed during the wait, so `self` is tested before any
            // member is touched.
            if (!self || generation != started)
                co_return;
            if (cachedItem != frameItem.lock() || !atRest()) {
                // Played on meanwhile: the next rest decodes its frame again, even at this time.
                cachedTime = notANumber;
                frameTaskRunning = false;
                co_return;
            }
            rawFrame = std::move(decoded.image);
            rawFrameTime = time;
            renderStill();
        } catch (const CancelledError&) {
            // discardFrame() clears the running flag itself when it cancels, so nothing is reset
            // here.
            co_return;
        } catch (const std::exception&) {
            if (!self || generation != started)
                co_return;
            // After a failure a newer waiting time is still tried. Otherwise the cached time is
            // forgotten, so that asking for the same time decodes again instead of returning
            // early.
            if (!pendingFrameTime) {
                cachedTime = notANumber;
                break;
            }
        }
    }
    if (self && generation == started)
        frameTaskRunning = false;
}

void NativePlayerView::renderStill() {
    if (!atRest()) {
        hideStill();
        return;
    }
    // A frame decoded for a new item waits until update() has stored that item in `item`; the
    // still on screen is left as it is.
    if (rawFrame.isNull() || cachedItem != item.lock())
        return;
    EffectFrame context;
    // The effects are drawn for the time of the decoded frame, which can lag behind the player's
    // while a newer one is being decoded.
    context.time = rawFrameTime;
    context.sourceSize = liveSize;
    showStill(VideoBlurPreview::image(rawFrame, liveLayers, context));
}

void NativePlayerView::showHandoff(const SeekPreviewStill& handoff) {
    cachedItem = handoff.item.lock();
    cachedTime = handoff.time;
    // A composed image already contains its effects. rawFrame stays empty, so a later
    // renderStill() returns early and does not draw them a second time.
    if (handoff.isComposed) {
        showStill(handoff.image);
        return;
    }
    // A raw frame: the live effects are drawn on it like on any still.
    rawFrame = handoff.image;
    rawFrameTime = handoff.time;
    renderStill();
}

void NativePlayerView::showStill(const QImage& image) {
    const std::shared_ptr<av::PlayerItem> stored = item.lock();
    if (!stored || !player || player->currentItem() != stored ||
        stored->status() == av::PlayerItem::Status::failed || image.isNull())
        return;
    // The longer side is brought down to the limit and the proportions stay: with a limit of 2000,
    // 4000×3000 would become 2000×1500. Smaller images are not enlarged.
    const int longest = std::max(image.width(), image.height());
    QImage shown = image;
    if (longest > maximumStillDimension)
        shown = image.scaled(image.size() * (double(maximumStillDimension) / longest),
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    stillDisplayItem = stored;
    still->setImage(std::move(shown));
    still->setGeometry(rect());
    still->show();
    // The still stands for the picture: the layers drawn over the picture stay above it.
    still->lower();
}

} // namespace morvane
