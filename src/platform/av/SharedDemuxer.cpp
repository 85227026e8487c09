/*
 * Runs an FFmpeg demuxer on custom I/O whose callbacks copy bytes out of the input with peek().
 * Both callbacks get this object as their opaque pointer and share one position, which starts at 0
 * and advances with reads and seeks.
 */
#include "platform/av/SharedDemuxer.h"

#include "platform/av/AvioSeek.h"
#include "platform/av/MediaError.h"
#include "platform/av/PayloadSkippingInput.h"

#include <QFile>

#include <cstring>

namespace morvane::av {
namespace {

constexpr int bufferSize = 64 * 1024;

} // namespace

SharedDemuxer::SharedDemuxer(const PayloadSkippingInput& input) : input(input) {
    io = avio_alloc_context(static_cast<unsigned char*>(av_malloc(bufferSize)), bufferSize, 0, this,
                            &SharedDemuxer::read, nullptr, &SharedDemuxer::seek);
    AVFormatContext* raw = avformat_alloc_context();
    raw->pb = io;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    // avformat_open_input frees the context when it fails.
    const QByteArray name = QFile::encodeName(input.path());
    if (const int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr); code < 0) {
        // With custom I/O a failed open leaves io to the caller. The buffer is freed through io
        // because FFmpeg may have replaced the one allocated above.
        av_freep(&io->buffer);
        avio_context_free(&io);
        throw MediaError(MediaError::Case::cannotOpen, input.path(), MediaError::ffmpegText(code));
    }
    demuxer.reset(raw);
}

SharedDemuxer::~SharedDemuxer() {
    // The demuxer still points at io through pb, so it must close before io is freed.
    demuxer.reset();
    av_freep(&io->buffer);
    avio_context_free(&io);
}

int SharedDemuxer::read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<SharedDemuxer*>(opaque);
    const QByteArray bytes = self->input.peek(self->position, size);
    if (bytes.isEmpty())
        return AVERROR_EOF;
    std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()));
    self->position += bytes.size();
    return int(bytes.size());
}

std::int64_t SharedDemuxer::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<SharedDemuxer*>(opaque);
    const std::int64_t target =
        AvioSeek::target(self->position, self->input.size(), offset, whence);
    // A size query or a negative target is only returned; the next read goes on from the old
    // position.
    if (target >= 0 && !AvioSeek::asksSize(whence))
        self->position = target;
    return target;
}

} // namespace morvane::av
