#pragma once

#include "platform/av/MediaAsset.h"
#include "platform/av/PayloadSkippingInput.h"

#include <memory>
#include <mutex>

namespace morvane::av {

// A file that a player item opened, described and read the packet index through, kept for the
// first reader of that file, which decodes through it instead of opening and probing the file
// again. The input is taken once, by whichever thread comes first.
class OpenedFile {
public:
    OpenedFile(MediaAsset asset, std::unique_ptr<PayloadSkippingInput> input);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    const MediaAsset& asset() const { return media; }
    // The opened input, or null once it is taken.
    std::unique_ptr<PayloadSkippingInput> take();

private:
    const MediaAsset media;
    std::mutex mutex;
    // Guarded by `mutex`.
    std::unique_ptr<PayloadSkippingInput> input;
};

} // namespace morvane::av
