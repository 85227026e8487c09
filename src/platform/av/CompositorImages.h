#pragma once

#include "platform/av/VideoComposition.h"

#include <QImage>
#include <QSize>

namespace morvane::av::CompositorImages {

// A black picture in the preview colour space.
QImage black(QSize size);
// The frame of the first track that has one; none for an empty stretch.
const QImage* firstFrame(const CompositorRequest& request);
// What a composition without a compositor shows: the first track that has a frame, fitted
// into the render size over black.
QImage firstFrameOverBlack(const CompositorRequest& request);
// The compositor's picture, or the one above without a compositor, in the composition's
// colour space when it names one.
QImage render(const VideoComposition& video, const CompositorRequest& request);

} // namespace morvane::av::CompositorImages
