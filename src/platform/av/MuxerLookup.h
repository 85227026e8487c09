#pragma once

#include <QString>

namespace morvane::av {

// Whether the ffmpeg program can write a file named with `extension` (without its full stop)
// without being told the format: libavformat, the same library the program is built on, knows
// a muxer for it, as the program finds one from the output's name. Case does not matter. An
// empty extension, or one no muxer claims (".dat", a Cyrillic one), has none.
bool hasMuxerFor(const QString& extension);

} // namespace morvane::av
