/*
 * Hands the opened input over under a lock: the move leaves null behind, which later callers of
 * take() get.
 */
#include "platform/av/OpenedFile.h"

#include <utility>

namespace morvane::av {

OpenedFile::OpenedFile(MediaAsset asset, std::unique_ptr<PayloadSkippingInput> input)
    : media(std::move(asset)), input(std::move(input)) {}

OpenedFile::~OpenedFile() = default;

std::unique_ptr<PayloadSkippingInput> OpenedFile::take() {
    std::lock_guard lock(mutex);
    return std::move(input);
}

} // namespace morvane::av
