#pragma once

#include "subtitles/SubtitleDisplayContent.h"
#include "subtitles/SubtitleStyle.h"
#include "subtitles/SubtitleTypographyFrame.h"

#include <optional>

namespace morvane {

// Everything the subtitle renderer needs for one frame: what the line shows, its look, the
// pixel size of the frame and, for a line with typography, its laid-out blocks.
struct SubtitleRenderFrame {
    SubtitleDisplayContent content;
    SubtitleStyle style;
    int width = 0;
    int height = 0;
    std::optional<SubtitleTypographyFrame> typography;

    bool operator==(const SubtitleRenderFrame&) const = default;
};

} // namespace morvane
