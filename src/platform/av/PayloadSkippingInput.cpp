#include "platform/av/PayloadSkippingInput.h"

#include "platform/av/AvioSeek.h"
#include "platform/av/MediaError.h"
#include "platform/av/RefusedPictureSize.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::av {
namespace {

constexpr int bufferSize = 64 * 1024;

} // namespace

PayloadSkippingInput::PayloadSkippingInput(const QString& path) : file(path) {
    const QByteArray name = QFile::encodeName(path);
    descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    struct stat facts = {};
    if (descriptor < 0 || ::fstat(descriptor, &facts) != 0) {
        const int code = AVERROR(errno);
        if (descriptor >= 0)
            ::close(descriptor);
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    }
    fileSize = facts.st_size;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    input = avio_alloc_context(buffer, bufferSize, 0, this, &readPacket, nullptr, &seek);
    AVFormatContext* raw = avformat_alloc_context();
    raw->pb = input;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    const RefusedPictureSize refused;
    // avformat_open_input frees the context when it fails.
    if (const int code = avformat_open_input(&raw, name.constData(), nullptr, nullptr); code < 0) {
        release();
        refused.check(path);
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    }
    demuxer.reset(raw);
    if (const int code = avformat_find_stream_info(raw, nullptr); code < 0) {
        release();
        refused.check(path);
        throw MediaError(MediaError::Case::cannotOpen, path, MediaError::ffmpegText(code));
    }
}

PayloadSkippingInput::~PayloadSkippingInput() {
    release();
}

void PayloadSkippingInput::release() {
    // The demuxer reads through the input until it is closed.
    demuxer.reset();
    if (input) {
        av_freep(&input->buffer);
        avio_context_free(&input);
    }
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

void PayloadSkippingInput::skipPayloads(std::vector<std::pair<std::int64_t, std::int64_t>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    skipped.clear();
    // A packet's read then reaches this input whole instead of being copied out of the buffer
    // after it; seeks drop the buffer.
    input->direct = ranges.empty() ? 0 : 1;
    for (const auto& [begin, end] : ranges) {
        if (begin >= end || begin < 0)
            continue;
        if (!skipped.empty() && begin <= skipped.back().second)
            skipped.back().second = std::max(skipped.back().second, end);
        else
            skipped.emplace_back(begin, end);
    }
}

QByteArray PayloadSkippingInput::peek(std::int64_t at, int size) const {
    QByteArray bytes(size, Qt::Uninitialized);
    ssize_t got = 0;
    do
        got = ::pread(descriptor, bytes.data(), std::size_t(size), at);
    while (got < 0 && errno == EINTR);
    bytes.truncate(int(std::max<ssize_t>(got, 0)));
    return bytes;
}

int PayloadSkippingInput::readPacket(void* opaque, std::uint8_t* buffer, int size) {
    return static_cast<PayloadSkippingInput*>(opaque)->read(buffer, size);
}

int PayloadSkippingInput::read(std::uint8_t* buffer, int size) {
    if (position >= fileSize)
        return AVERROR_EOF;
    std::int64_t wanted = std::min<std::int64_t>(size, fileSize - position);
    const auto range =
        std::upper_bound(skipped.begin(), skipped.end(), position,
                         [](std::int64_t at, const std::pair<std::int64_t, std::int64_t>& skip) {
                             return at < skip.second;
                         });
    if (range != skipped.end() && range->first <= position) {
        const std::int64_t zeros = std::min(wanted, range->second - position);
        std::memset(buffer, 0, std::size_t(zeros));
        position += zeros;
        return int(zeros);
    }
    if (range != skipped.end())
        wanted = std::min(wanted, range->first - position);
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer, std::size_t(wanted), position);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return AVERROR(errno);
        if (got == 0)
            return AVERROR_EOF;
        position += got;
        return int(got);
    }
}

std::int64_t PayloadSkippingInput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<PayloadSkippingInput*>(opaque);
    const std::int64_t target = AvioSeek::target(self->position, self->fileSize, offset, whence);
    if (target >= 0 && !AvioSeek::asksSize(whence))
        self->position = target;
    return target;
}

} // namespace morvane::av
