#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/EdgePackets.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace morvane {

// Where an ffmpeg read of a file's sound begins: the input options that go before its "-i", for
// an output that drops what comes before its time 0 ("-ss 0").
//
// ffmpeg seeks a file by its picture. Where the picture begins after `start` (a camera's often
// begins after its sound), the seek lands on the picture's first packet and puts the sound there
// too: the sound up to it is lost and the rest is written early by as much. Such a file is read
// from its start instead, which holds no more than the sound before that picture, with its
// timeline moved to begin at `start`. Every other read seeks to `start`.
namespace SoundInputSeek {

// When the file's picture begins, in seconds on its timeline, read from its first packets; none
// for a file without a picture (cover pictures do not count), one the engine cannot read and
// anything but a regular file.
// Throws CancelledError.
std::optional<double> pictureStart(const QString& path, const CancellationTokenPtr& token);
// pictureStart() of packets read already.
std::optional<double> pictureStartIn(const av::EdgePackets& packets);
// pictureStart() read on a worker, for a read from `start`: none without reading for a read from
// the file's start, which seeks nothing. Throws CancelledError.
QCoro::Task<std::optional<double>> pictureStartFor(QString path, double start,
                                                   CancellationTokenPtr token);

QStringList options(double start, std::optional<double> pictureStart);

} // namespace SoundInputSeek

} // namespace morvane
