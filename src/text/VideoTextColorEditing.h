#pragma once

#include "core/VideoRGBA.h"

#include <QString>

#include <cstdint>

namespace morvane {

struct VideoTextOverlay;

// The per-range colours of a text as the user colours selections and types: offsets are UTF-16
// code units of the text (QString indexes), as the text editor reports its selection. The
// operations return a changed copy, or the text unchanged when the request cannot be honoured.
namespace VideoTextColorEditing {

// The colour drawn at an offset: the first range that holds it, else the style's text colour.
VideoRGBA color(const VideoTextOverlay& text, std::int64_t offset);

// The selection [location, location + length) coloured: ranges under it are cut back, and
// touching ranges of the same colour merge. Unchanged for an invalid colour, an empty
// selection, one outside the text or splitting a character, or a result over 2048 ranges.
VideoTextOverlay applyingTextColor(const VideoTextOverlay& text, const VideoRGBA& color,
                                   std::int64_t location, std::int64_t length);

// The text replaced by `replacement`, its colours kept on the characters they were given to.
// Characters typed strictly inside a coloured range, or in place of a stretch lying wholly
// inside one, take its colour; typed at a range's very start or end they take the text colour.
VideoTextOverlay replacingText(const VideoTextOverlay& text, const QString& replacement);

} // namespace VideoTextColorEditing

} // namespace morvane
