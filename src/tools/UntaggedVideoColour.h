#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace morvane {

// The colour convention of video that carries no colour tags. The preview reads such frames
// with BT.601 below 720 lines (DV, DVD, webcams) and BT.709 from 720 lines up, as players do,
// while ffmpeg's filters read them as BT.601 whatever their size. Exports and preview proxies
// pass these rules to ffmpeg, so that what they write looks as the preview showed it and is
// tagged with the matrix it was read with.
namespace UntaggedVideoColour {

// The matrix ffmpeg's scale filter takes ("bt601" or "bt709") for a picture `height` lines
// tall.
QString matrix(std::int64_t height);

// The tags of a picture `height` lines tall as ffmpeg options ("-colorspace",
// "-color_primaries", "-color_trc"). Before an input they reach its decoder: frames without tags
// take these, tagged frames keep their own, so the filters convert with the matrix the preview
// reads and a re-encoded file carries the frames' tags. Among the output options they tag the
// file written.
QStringList tagOptions(std::int64_t height);

// Filters that turn an RGB(A) layer into YUV with alpha in `matrix` (as matrix() gives it), the
// matrix of the picture it is laid over; left alone, ffmpeg would convert with BT.601.
QString layerToVideo(const QString& matrix);

} // namespace UntaggedVideoColour

} // namespace morvane
