#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/EdgePackets.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace morvane {

// Where a source's data really ends, for the runs that read it: a file whose header promises
// more than its bytes hold (an interrupted download) is read by ffmpeg up to its last whole
// packet without an error, and a run then pads or shortens what it writes in silence. Each run
// checks the part it reads first, so that such a file fails with the time it ends at.
namespace SourceDataEnd {

// The end of the last sound or picture packet of `path`, in seconds from the file's start (the
// time ffmpeg's input seek counts from), read from the packets at both ends of the file
// (av::EdgePackets; the whole file where its end cannot be sought); none for a file the engine
// cannot read and anything but a regular file: the run meets such a file itself. Throws
// CancelledError.
std::optional<double> read(const QString& path, const CancellationTokenPtr& token);

// Throws TruncatedSourceError when the data of `path` ends before `needed` (seconds from its
// start, as ffprobe's duration gives them) by more than a frame and a quarter of a second: a loss
// that small is left to the runs' own length checks. Returns the packets it read
// (av::EdgePackets::readMedia), which answer a run's other questions of the file without reading
// it again (SoundInputSeek::pictureStartIn). Throws CancelledError.
std::optional<av::EdgePackets> checkNow(const QString& path, double needed,
                                        const CancellationTokenPtr& token);

// checkNow() on a worker.
QCoro::Task<std::optional<av::EdgePackets>> check(QString path, double needed,
                                                  CancellationTokenPtr token);

} // namespace SourceDataEnd

} // namespace morvane
