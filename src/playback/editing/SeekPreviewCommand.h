#pragma once

#include "playback/editing/SeekPreviewProbe.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace morvane {

struct SeekPreviewWindow;

// The command lines of the seek-preview proxies (arguments after the program).
namespace SeekPreviewCommand {

// ffprobe over the first video stream of `file`: its facts and every packet's time, duration
// and flags as JSON; with `interval`, only the packets ffprobe's "-read_intervals" names.
QStringList probe(const QString& file, const std::optional<QString>& interval);

// The interval a range probe reads: 960 packets from a quarter second before the grid start.
QString probeInterval(int anchor);

// ffmpeg re-encoding the whole first video stream of `source` into `output`: every frame a key
// frame at `size`, with the stream's own timestamps, time base and colour tags, and no more
// than `sizeLimit` bytes.
QStringList sourceProxy(const QString& source, const SeekPreviewCache::Probe::Stream& stream,
                        QSize size, std::int64_t sizeLimit, const QString& output);

// The same for the frames of one window only, shifted to start at 0; the last frame lasts up to
// the window's end. The input is read only from just before the window to just after it.
QStringList rangeProxy(const QString& source, const SeekPreviewCache::Probe::Stream& stream,
                       const SeekPreviewWindow& window, QSize size, std::int64_t sizeLimit,
                       const QString& output);

} // namespace SeekPreviewCommand

} // namespace morvane
