#pragma once

#include "platform/NewestRequestThread.h"
#include "platform/av/VideoComposition.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace morvane::av {

// Makes the player's pictures on one serial render thread. `startRequest` returns at once; a
// request that has not started when a newer one comes is replaced. A generation counter marks
// stale requests: `cancelAllPending` moves it on, and a request checks it before rendering and
// after rendering, so a cancelled picture is never delivered. The render state (the video
// composition and the last sources) is guarded by one mutex that is never held while the
// compositor runs.
class Compositor {
public:
    // Called on the render thread with the picture, the request's time and its generation.
    using Delivery = std::function<void(QImage image, std::int64_t time, std::uint64_t generation)>;

    Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // How pictures are made from now on, and the size they are shown at: a picture rendered at
    // another size is scaled to it here, off the GUI thread (empty: as rendered).
    void setVideoComposition(VideoComposition video, QSize pictureSize = {});

    // Returns true when it replaced a request that had not started.
    bool startRequest(CompositorRequest request, Delivery delivery);
    // Makes a picture ahead of its time, like startRequest (true when it replaced a request that
    // had not started); its sources become the last ones only once `shown` reports it on screen
    // (a picture made ahead may never be shown).
    bool prepare(CompositorRequest request, Delivery delivery);
    // The sources of a picture made by `prepare` that went on screen.
    void shown(CompositorRequest request);
    // Makes the last sources again with the current video composition (a paused picture after
    // the compositor changed); false when nothing was rendered yet.
    bool repeatLastRequest(Delivery delivery);
    // Every request made so far becomes stale. Returns the new generation.
    std::uint64_t cancelAllPending();
    // cancelAllPending, and the last sources are forgotten (another item comes).
    void reset();
    std::uint64_t generation() const;

private:
    struct Job {
        CompositorRequest request;
        Delivery delivery;
        std::uint64_t generation = 0;
        bool keepsSources = true;
    };
    void render(Job job);

    mutable std::mutex mutex;
    VideoComposition video;
    QSize shownSize;
    std::optional<CompositorRequest> lastSources;
    std::uint64_t currentGeneration = 0;
    // Last: the thread stops before the state it renders from goes.
    NewestRequestThread<Job> thread;
};

} // namespace morvane::av
