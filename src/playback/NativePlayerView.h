#pragma once

#include "media/render/MediaRenderState.h"
#include "media/render/VideoMediaPrepared.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/VideoSurface.h"
#include "playback/editing/SeekPreviewCache.h"
#include "render/EffectLayer.h"
#include "speed/VideoSpeedRenderContext.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace morvane {

namespace av {
class ImageGenerator;

} // namespace av

class EffectStillImageView;

// The one view of the editor's player: the player's pictures, and over them, while the player
// rests, the exact still of the paused frame drawn with every effect through the same stages as
// the played frames. On every update it decides which video composition the current item
// carries (the effect compositor when an enabled, valid effect needs it, else none) and installs
// it only when the item or an effect setting changed. While a seek proxy stands in for the
// source, exact stills are decoded from the source, and the still the seek preview hands on is
// shown while the proxy item settles on its time. One view per preview surface.
class NativePlayerView : public av::VideoSurface {
    Q_OBJECT
public:
    struct Inputs {
        // The effect layers of the editor's state, in stage order.
        EffectLayers layers;
        // The probed size of the source.
        std::optional<QSize> sourceSize;
        // An overlay editor is open / a drag of one of its values is in progress.
        bool editsEffects = false;
        bool isAdjusting = false;
        // The time a still is wanted for (the player's own time when absent).
        std::optional<double> previewTime;
        bool transportRunning = false;
        bool transportSeeking = false;
        // While a seek proxy plays: the asset it stands for, from which stills are decoded.
        std::optional<SeekPreviewCache::PlayedAsset> seekPreviewOriginalAsset;
        // Shown while the player rests on its item at its time.
        std::optional<SeekPreviewStill> seekPreviewHandoff;
        // The media composition the current item plays: its frames, played and paused, are
        // drawn by the media compositor with the layers. Null for any other item.
        std::shared_ptr<const VideoMediaComposition::Prepared> media;
        // While a retimed composition plays: its clock and the selection's timed objects. The
        // compositor's frames come on output time; the layers draw at the source time of each
        // frame, and an object that keeps normal speed at its own time.
        std::optional<VideoSpeedRenderContext> speed;
    };

    // The longest side of the frames the effect composition processes while playing.
    static constexpr int maximumRenderDimension = 1536;
    // The longest side of a paused still.
    static constexpr int maximumStillDimension = 1280;

    explicit NativePlayerView(av::Player& player, QWidget* parent = nullptr);
    ~NativePlayerView() override;

    void update(const Inputs& inputs);
    using QWidget::update;

    // The item the player takes in place of the one shown, under the same surface (none: no
    // swap). While it has no picture yet, the last picture of the item before stays on screen.
    void setSurfaceReplacement(std::function<std::shared_ptr<av::PlayerItem>()> replacement);
    // The previous item's picture is held over the swap.
    bool holdsPicture() const;

    EffectStillImageView& stillView() { return *still; }
    bool isStillVisible() const;
    // The time of the raw frame the still was drawn from (NaN without one).
    double stillTime() const { return rawFrameTime; }
    bool hasInstalledComposition() const { return installedComposition; }

private:
    bool atRest() const;
    void discardFrame();
    void clearComposition();
    void clear();
    void hideStill();
    void prepareFrame(const std::shared_ptr<av::PlayerItem>& item, const QString& path,
                      double time);
    QCoro::Task<> runFrameTask(QUuid generation, std::shared_ptr<av::ImageGenerator> generator,
                               std::weak_ptr<av::PlayerItem> item);
    void renderStill();
    void showStill(const QImage& image);
    void showHandoff(const SeekPreviewStill& handoff);
    void playerPictureChanged();
    void afterSeek(const std::weak_ptr<av::PlayerItem>& item);
    // The media composition's item: installs its compositor, or hands it the changed layers.
    void updateMedia(const std::shared_ptr<av::PlayerItem>& current, const Inputs& inputs);
    // After the layers changed at rest: the paused frame drawn again from its cached sources
    // when they lie within half a frame of the paused time, else by the player's compositor.
    void redrawMedia(const std::shared_ptr<av::PlayerItem>& current, double time);

    QPointer<av::Player> player;
    EffectStillImageView* still;
    // The last picture shown, and the view that holds it while a swapped-in item has none.
    QImage lastPicture;
    EffectStillImageView* held;
    std::function<std::shared_ptr<av::PlayerItem>()> surfaceReplacement;

    // The state the installed composition was built from.
    std::weak_ptr<av::PlayerItem> item;
    bool installedComposition = false;
    EffectLayers layers;
    std::optional<QSize> sourceSize;
    std::optional<VideoSpeedRenderContext> speed;
    // The media composition installed, and the render state its compositor shares with this
    // view.
    std::shared_ptr<const VideoMediaComposition::Prepared> media;
    std::shared_ptr<MediaRenderState> mediaState;
    QSize mediaRenderSize;
    // The paused time a still of the media composition was drawn for (NaN without one).
    double mediaStillTime;

    // The inputs of the latest update: stills are drawn with them.
    EffectLayers liveLayers;
    std::optional<QSize> liveSize;
    bool transportRunning = false;

    // The exact raw frame of the still.
    std::weak_ptr<av::PlayerItem> stillDisplayItem;
    std::shared_ptr<av::PlayerItem> cachedItem;
    double cachedTime;
    QImage rawFrame;
    double rawFrameTime;
    std::optional<double> pendingFrameTime;
    bool frameTaskRunning = false;
    std::shared_ptr<av::ImageGenerator> generator;
    // Every piece of still work carries the generation it started under; a new one makes all
    // running work stale.
    QUuid generation = QUuid::createUuid();
};

} // namespace morvane
