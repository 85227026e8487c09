#pragma once

#include "transcript/TranscriptTrackFixture.h"

#include <QString>

#include <vector>

namespace morvane::test {

// A video `duration` seconds long, made once and kept with the other fixtures under `name`:
// testsrc2 at 320x240 (H.264, 30 fps, a key frame every 12 frames) with AAC sound in which
// espeak-ng's Russian voice says each word of `placements` from its start, silence filling the
// rest of its slot up to its end and the gaps between slots. The placements are sorted and lie
// inside the video.
QString spokenWords(const QString& name, const std::vector<TimedWord>& placements, double duration);

} // namespace morvane::test
