#pragma once

#include <QImage>
#include <QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace morvane {

// What the media compositor and its owner (the player view) share: the current drawing, the
// sources of the last drawn frame and at most one pending capture of a chosen frame's sources,
// so that a paused frame can be drawn again exactly. Every operation takes the one mutex for its
// whole body; the renderer is copied out and called with no lock held. Any thread.
class MediaRenderState {
public:
    // The upright base frame, the frame of each video overlay by overlay id, and the composition
    // time (seconds) they belong to.
    struct Sources {
        QImage base;
        std::map<QUuid, QImage> frames;
        double time = 0;
    };
    // (base, overlay frames, overlay pictures, time) → the drawn frame; called from the render
    // thread, so it must be callable from any thread.
    using Renderer = std::function<QImage(const QImage& base, const std::map<QUuid, QImage>& frames,
                                          const std::map<QUuid, QImage>& images, double time)>;

    // How far from the wanted time cached or captured sources may lie, in seconds.
    static constexpr double sourceTolerance = 0.05;

    explicit MediaRenderState(Renderer renderer);

    // Replaces the drawing; frames already being drawn finish with the old one.
    void update(Renderer renderer);
    Renderer renderer() const;

    // Forgets the last sources, the pinned time and any pending capture.
    void clearCachedSources();
    // Starts a capture of the frame nearest `time`, replacing a pending one; its id.
    QUuid beginSourceCapture(double time);
    // The captured sources when `id` is the pending capture (which then ends) and they lie
    // within sourceTolerance of its time; a capture of another id stays pending.
    std::optional<Sources> finishSourceCapture(const QUuid& id);
    // Sets (or with none clears) the time of the paused frame: while it is set, the cached
    // sources nearest it are kept.
    void pinSources(std::optional<double> time);
    // The last sources when they lie within sourceTolerance of `time`.
    std::optional<Sources> cachedSources(double time) const;
    // The compositor's record of the sources of a frame it has just assembled.
    void cache(QImage base, std::map<QUuid, QImage> frames, double time);

private:
    struct Capture {
        QUuid id;
        double time = 0;
        std::optional<Sources> sources;
    };
    // Everything below `mutex` is guarded by it.
    mutable std::mutex mutex;
    Renderer drawing;
    std::optional<Sources> lastSources;
    std::optional<double> pausedTime;
    std::optional<Capture> sourceCapture;
};

} // namespace morvane
