#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/PacketIndex.h"
#include "platform/av/PayloadSkippingInput.h"

#include <QString>

#include <memory>
#include <optional>

namespace morvane::av {

// Reads the packet index of one video stream of a file in one pass over its packets. MP4 and
// QuickTime files say in their sample tables where every packet lies and when it is shown, so
// of their H.264, HEVC and ProRes pictures only the headers libavformat looks at are read. Of a
// Matroska file only the heads of its elements and blocks are read (MatroskaBlocks), checked
// against the demuxer's first and last packets. A file that ends early
// (a cut download) gives the index of what it holds.
class PacketIndexReader {
public:
    // Throws MediaError, CancelledError (checked between packets).
    static std::shared_ptr<const PacketIndex> read(const QString& path, int streamIndex,
                                                   const CancellationTokenPtr& token);
    // The same through `input`, opened on the file and not read from since: it reads to the end
    // of the file, and then hands out every byte again, for whoever decodes through it next.
    static std::shared_ptr<const PacketIndex> read(PayloadSkippingInput& input, int streamIndex,
                                                   const CancellationTokenPtr& token);
    // The readable end (PacketIndex::readable) that read() would give, found without reading
    // every packet where the file allows: an MP4 or QuickTime file whose sample tables read()
    // walks tells it when they lie whole inside the file, and a Matroska file in its last
    // packets (read through an input of its own), sought through its seek index or, without one,
    // through the key frames its blocks' heads name. None otherwise. `input` is only looked at.
    // Throws MediaError, CancelledError.
    static std::optional<PacketIndex::ReadableEnd>
    readableEndAtHand(const PayloadSkippingInput& input, int streamIndex,
                      const CancellationTokenPtr& token);
};

} // namespace morvane::av
