#pragma once

#include "platform/av/Composition.h"

#include <QString>

namespace morvane::AudioExtractionPreviewComposition {

// What the extraction window plays: the video's first picture track and the audio stream
// `audioStreamIndex` (its index in the file) only, each at its own time in the file and padded
// with empty time to the file's duration, so that composition time is the video's own time
// and a seek near the end stays inside the composition. Reads the file's header; call it on a
// worker. Throws MediaError (not media), MorvaneError noAudioTrack (no such stream) or
// invalidRange (no positive finite duration).
av::Composition make(const QString& path, int audioStreamIndex);

} // namespace morvane::AudioExtractionPreviewComposition
