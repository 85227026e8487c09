#include "platform/av/ReaderPreroll.h"

#include <exception>

namespace morvane::av {

ReaderPreroll::ReaderPreroll(QString path, VideoFrameReader::Options options, FirstFrame first,
                             CancellationTokenPtr token)
    : file(std::move(path)), settings(std::move(options)), firstFrame(std::move(first)) {
    if (token)
        following = token->onCancel([own = own] { own->cancel(); });
    worker = std::thread([this] { run(); });
}

ReaderPreroll::~ReaderPreroll() {
    own->cancel();
    if (worker.joinable())
        worker.join();
}

std::unique_ptr<VideoFrameReader> ReaderPreroll::take() {
    if (worker.joinable())
        worker.join();
    return std::move(prepared);
}

void ReaderPreroll::run() {
    try {
        auto reader = std::make_unique<VideoFrameReader>(file, settings);
        const PacketIndex& index = reader->index();
        if (const std::optional<std::size_t> frame = firstFrame(index);
            frame && *frame < index.size()) {
            // From its key frame the frame is reached without a seek; after the frame before it,
            // the decoder goes on from where it stands.
            if (index.keyFrameAtOrBefore(*frame) != *frame)
                reader->readPictureOn(*frame - 1, false, own);
        }
        reader->openDecoder();
        own->checkCancellation();
        prepared = std::move(reader);
    } catch (const std::exception&) {
        // Cancelled or failed: the reader that takes over starts from nothing.
    }
}

} // namespace morvane::av
