/*
 * Finds where a file's picture begins and chooses ffmpeg's input options from it.
 * pictureStartFor() does the file reading on a worker, pictureStartIn() searches the packets, and
 * options() weighs the result against the wanted start.
 */
#include "tools/SoundInputSeek.h"

#include "platform/WorkerTask.h"
#include "tools/FFmpegExporter.h"

#include <algorithm>

namespace morvane {

std::optional<double> SoundInputSeek::pictureStart(const QString& path,
                                                   const CancellationTokenPtr& token) {
    const std::optional<av::EdgePackets> packets = av::EdgePackets::readMedia(path, token);
    return packets ? pictureStartIn(*packets) : std::nullopt;
}

std::optional<double> SoundInputSeek::pictureStartIn(const av::EdgePackets& packets) {
    if (packets.runs.empty())
        return std::nullopt;
    std::optional<double> first;
    // Packets may be stored in decoding order, so the first need not be shown first: times 0.08,
    // 0, 0.04 give 0. Packets without a time are passed over.
    for (const av::EdgePackets::Packet& packet : packets.runs.front())
        if (packets.pictures.contains(packet.stream) && packet.pts)
            first = std::min(first.value_or(*packet.pts), *packet.pts);
    return first;
}

QCoro::Task<std::optional<double>> SoundInputSeek::pictureStartFor(QString path, double start,
                                                                   CancellationTokenPtr token) {
    if (start <= 0)
        co_return std::nullopt;
    QCoro::Task<std::optional<double>> reading =
        runOnWorker([path, token] { return pictureStart(path, token); });
    const std::optional<double> found = co_await std::move(reading);
    // A cancellation during the read ends the call here, even when a start was found.
    token->checkCancellation();
    co_return found;
}

// For a start of 5, a picture that begins at 7 gives "-itsoffset" with -5; one that begins at 3,
// or none, gives "-ss" with 5.
QStringList SoundInputSeek::options(double start, std::optional<double> pictureStart) {
    if (start <= 0)
        return {};
    // A microsecond, as the written numbers are rounded to.
    if (pictureStart && *pictureStart > start + 0.000001)
        return {QStringLiteral("-itsoffset"), FFmpegExporter::number(-start)};
    return {QStringLiteral("-ss"), FFmpegExporter::number(start)};
}

} // namespace morvane
