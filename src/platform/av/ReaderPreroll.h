#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/VideoFrameReader.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace morvane::av {

// Makes a reader ready to play on from a frame while another reader plays: on its own thread it
// opens the file and decodes up to the frame before, so that reading on from the frame needs no
// seek and no decoding of the frames before it. Nothing is converted. A failure is kept quiet:
// the reader that takes over opens the file itself and meets it there.
class ReaderPreroll {
public:
    // The frame to play on from, given the reader's packet index (none: only open).
    using FirstFrame = std::function<std::optional<std::size_t>(const PacketIndex&)>;

    // Stops early when `token` (or the preroll's end) cancels it.
    ReaderPreroll(QString path, VideoFrameReader::Options options, FirstFrame first,
                  CancellationTokenPtr token);
    ~ReaderPreroll();
    ReaderPreroll(const ReaderPreroll&) = delete;
    ReaderPreroll& operator=(const ReaderPreroll&) = delete;

    const QString& path() const { return file; }
    int trackId() const { return settings.trackId.value_or(0); }

    // Waits for the preparation to end; the prepared reader, or null when it failed or was
    // cancelled.
    std::unique_ptr<VideoFrameReader> take();

private:
    void run();

    QString file;
    VideoFrameReader::Options settings;
    FirstFrame firstFrame;
    CancellationTokenPtr own = CancellationToken::create();
    CancellationToken::Subscription following;
    // Written by the worker only; read after it is joined.
    std::unique_ptr<VideoFrameReader> prepared;
    std::thread worker;
};

} // namespace morvane::av
