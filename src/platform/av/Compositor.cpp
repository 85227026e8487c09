#include "platform/av/Compositor.h"

#include "platform/av/CompositorImages.h"

namespace morvane::av {

Compositor::Compositor() : worker([this] { run(); }) {}

Compositor::~Compositor() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

void Compositor::setVideoComposition(VideoComposition composition, QSize pictureSize) {
    std::lock_guard lock(mutex);
    video = std::move(composition);
    shownSize = pictureSize;
}

bool Compositor::startRequest(CompositorRequest request, Delivery delivery) {
    bool replaced = false;
    {
        std::lock_guard lock(mutex);
        replaced = waiting.has_value();
        waiting = Job{std::move(request), std::move(delivery), currentGeneration};
    }
    wake.notify_all();
    return replaced;
}

bool Compositor::repeatLastRequest(Delivery delivery) {
    {
        std::lock_guard lock(mutex);
        if (!lastSources)
            return false;
        if (!waiting)
            waiting = Job{*lastSources, std::move(delivery), currentGeneration};
    }
    wake.notify_all();
    return true;
}

std::uint64_t Compositor::cancelAllPending() {
    std::lock_guard lock(mutex);
    waiting.reset();
    return ++currentGeneration;
}

void Compositor::reset() {
    std::lock_guard lock(mutex);
    waiting.reset();
    lastSources.reset();
    ++currentGeneration;
}

std::uint64_t Compositor::generation() const {
    std::lock_guard lock(mutex);
    return currentGeneration;
}

void Compositor::run() {
    for (;;) {
        Job job;
        VideoComposition composition;
        QSize pictureSize;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || waiting.has_value(); });
            if (stopping)
                return;
            job = std::move(*waiting);
            waiting.reset();
            if (job.generation != currentGeneration)
                continue;
            composition = video;
            pictureSize = shownSize;
        }
        if (generation() != job.generation)
            continue;
        QImage image = CompositorImages::render(composition, job.request);
        if (!pictureSize.isEmpty() && !image.isNull() && image.size() != pictureSize)
            image = image.scaled(pictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        {
            std::lock_guard lock(mutex);
            if (job.generation != currentGeneration)
                continue;
            lastSources = job.request;
        }
        job.delivery(std::move(image), job.request.time, job.generation);
    }
}

} // namespace morvane::av
