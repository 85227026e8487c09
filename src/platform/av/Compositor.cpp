/*
 * Turns requests into pictures on a render thread and hands each to its delivery callback. Public
 * calls stamp a job with the current generation and queue it; render compares that stamp under the
 * mutex before and after the slow work. The sources of the last picture are kept so that it can be
 * made again with changed settings.
 */
#include "platform/av/Compositor.h"

#include "platform/av/CompositorImages.h"

namespace morvane::av {

Compositor::Compositor()
    : thread([this](Job job, const CancellationTokenPtr&) { render(std::move(job)); }) {}

void Compositor::setVideoComposition(VideoComposition composition, QSize pictureSize) {
    std::lock_guard lock(mutex);
    video = std::move(composition);
    shownSize = pictureSize;
}

bool Compositor::startRequest(CompositorRequest request, Delivery delivery) {
    return thread.replace(Job{std::move(request), std::move(delivery), generation()}, false);
}

bool Compositor::prepare(CompositorRequest request, Delivery delivery) {
    // The false in the job keeps render from storing these sources.
    return thread.replace(Job{std::move(request), std::move(delivery), generation(), false}, false);
}

void Compositor::shown(CompositorRequest request) {
    std::lock_guard lock(mutex);
    lastSources = std::move(request);
}

bool Compositor::repeatLastRequest(Delivery delivery) {
    std::optional<Job> job;
    {
        std::lock_guard lock(mutex);
        if (!lastSources)
            return false;
        // Sources and generation are read under one lock, so they belong together. Calling
        // generation() here would lock the same non-recursive mutex twice.
        job = Job{*lastSources, std::move(delivery), currentGeneration};
    }
    thread.offer(std::move(*job));
    return true;
}

std::uint64_t Compositor::cancelAllPending() {
    thread.clear(false);
    std::lock_guard lock(mutex);
    return ++currentGeneration;
}

void Compositor::reset() {
    thread.clear(false);
    // Forgetting the sources and moving the generation on happen under one lock, so a render still
    // running cannot store its old sources afterwards.
    std::lock_guard lock(mutex);
    lastSources.reset();
    ++currentGeneration;
}

std::uint64_t Compositor::generation() const {
    std::lock_guard lock(mutex);
    return currentGeneration;
}

void Compositor::render(Job job) {
    VideoComposition composition;
    QSize pictureSize;
    {
        std::lock_guard lock(mutex);
        if (job.generation != currentGeneration)
            return;
        // Copied so that settings can change during rendering; the change then applies from the
        // next job.
        composition = video;
        pictureSize = shownSize;
    }
    QImage image = CompositorImages::render(composition, job.request);
    // A compositor that could not make a usable picture leaves the last one on screen.
    if (image.isNull())
        return;
    // The aspect ratio is kept, so the result can be smaller than asked: 1600x900 for 800x800
    // becomes 800x450.
    if (!pictureSize.isEmpty() && !image.isNull() && image.size() != pictureSize)
        image = image.scaled(pictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        std::lock_guard lock(mutex);
        if (job.generation != currentGeneration)
            return;
        if (job.keepsSources)
            lastSources = job.request;
    }
    // Called with the mutex released, so the callback may call back into this class.
    job.delivery(std::move(image), job.request.time, job.generation);
}

} // namespace morvane::av
