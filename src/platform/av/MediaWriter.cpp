#include "platform/av/MediaWriter.h"

#include "platform/av/FrameConverter.h"
#include "platform/av/MediaError.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QUuid>

#include <algorithm>
#include <array>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace morvane::av {
namespace {

// A connected pair of local sockets: writing to one after ffmpeg has gone gives an error, not
// SIGPIPE. The first end is ours, the second the child's.
std::pair<int, int> socketPair(const QString& destination) {
    int sockets[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        throw MediaError(MediaError::Case::writingFailed, destination,
                         QString::fromLocal8Bit(strerror(errno)));
    return {sockets[0], sockets[1]};
}

// The pipe the pictures go through, its write end first (ours). vmsplice(2) hands the pages of a
// picture to it instead of copying them, so each picture is copied once, by ffmpeg's read.
std::pair<int, int> framePipe(const QString& destination) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw MediaError(MediaError::Case::writingFailed, destination,
                         QString::fromLocal8Bit(strerror(errno)));
    return {ends[1], ends[0]};
}

// SIGPIPE held back while this thread writes to the frame pipe: a write after ffmpeg has gone
// fails with EPIPE and is reported, instead of ending the program. A SIGPIPE the failed write
// raised is taken back before the thread's mask is restored.
class QuietBrokenPipe {
public:
    QuietBrokenPipe() {
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
    }
    ~QuietBrokenPipe() {
        if (raised) {
            const timespec none{0, 0};
            sigtimedwait(&brokenPipe, nullptr, &none);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    QuietBrokenPipe(const QuietBrokenPipe&) = delete;
    QuietBrokenPipe& operator=(const QuietBrokenPipe&) = delete;
    // After a write that failed with EPIPE.
    void noteRaised() { raised = true; }

private:
    sigset_t brokenPipe{};
    sigset_t previous{};
    bool raised = false;
};

// An opaque four-byte picture as BT.709 limited-range 4:2:0 planes: each luma sample from its
// pixel, each chroma sample from the mean of its 2 × 2 pixels (centred between them, where
// libswscale puts 4:2:0 chroma); a last odd row or column stands for its missing neighbour.
// Red lies at bit `redShift` of a little-endian pixel word, green at 8, blue at `blueShift`.
// Plain loops the compiler vectorises: a few times faster than libswscale's way from RGB.
template <int redShift, int blueShift>
[[gnu::always_inline]] inline void toYuv420(const QImage& image, uint8_t* luma, uint8_t* cb,
                                            uint8_t* cr) {
    constexpr double kr = 0.2126;
    constexpr double kb = 0.0722;
    constexpr double kg = 1 - kr - kb;
    constexpr double lumaScale = 219.0 / 255;
    constexpr float yr = float(lumaScale * kr);
    constexpr float yg = float(lumaScale * kg);
    constexpr float yb = float(lumaScale * kb);
    // Applied to sums of four pixels.
    constexpr double chromaScale = 224.0 / 255 / 4;
    constexpr float ur = float(-chromaScale * kr / (2 * (1 - kb)));
    constexpr float ug = float(-chromaScale * kg / (2 * (1 - kb)));
    constexpr float ub = float(chromaScale / 2);
    constexpr float vr = float(chromaScale / 2);
    constexpr float vg = float(-chromaScale * kg / (2 * (1 - kr)));
    constexpr float vb = float(-chromaScale * kb / (2 * (1 - kr)));
    const auto red = [](quint32 pixel) { return int((pixel >> redShift) & 0xff); };
    const auto green = [](quint32 pixel) { return int((pixel >> 8) & 0xff); };
    const auto blue = [](quint32 pixel) { return int((pixel >> blueShift) & 0xff); };
    const int width = image.width();
    const int height = image.height();
    const int pairs = width / 2;
    const int chromaWidth = (width + 1) / 2;
    const auto row = [&image](int y) {
        return reinterpret_cast<const quint32*>(image.constScanLine(y));
    };
    for (int y = 0; y < height; y += 2) {
        const quint32* top = row(y);
        const quint32* bottom = y + 1 < height ? row(y + 1) : top;
        for (int line = y; line < std::min(y + 2, height); ++line) {
            const quint32* pixels = line == y ? top : bottom;
            uint8_t* out = luma + std::ptrdiff_t(line) * width;
            for (int x = 0; x < width; ++x) {
                const quint32 p = pixels[x];
                out[x] = uint8_t(
                    int(yr * float(red(p)) + yg * float(green(p)) + yb * float(blue(p)) + 16.5f));
            }
        }
        uint8_t* u = cb + std::ptrdiff_t(y / 2) * chromaWidth;
        uint8_t* v = cr + std::ptrdiff_t(y / 2) * chromaWidth;
        const auto chroma = [&](int x, quint32 a, quint32 b, quint32 c, quint32 d) {
            const float r = float(red(a) + red(b) + red(c) + red(d));
            const float g = float(green(a) + green(b) + green(c) + green(d));
            const float bl = float(blue(a) + blue(b) + blue(c) + blue(d));
            u[x] = uint8_t(int(ur * r + ug * g + ub * bl + 128.5f));
            v[x] = uint8_t(int(vr * r + vg * g + vb * bl + 128.5f));
        };
        for (int x = 0; x < pairs; ++x)
            chroma(x, top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
        if (pairs < chromaWidth)
            chroma(pairs, top[width - 1], top[width - 1], bottom[width - 1], bottom[width - 1]);
    }
}

// The conversion built for AVX2: the same operations in the same order (no fused
// multiply-adds), so the same samples, twice as many a step.
template <int redShift, int blueShift>
[[gnu::target("avx2")]] void toYuv420WithAvx2(const QImage& image, uint8_t* luma, uint8_t* cb,
                                              uint8_t* cr) {
    toYuv420<redShift, blueShift>(image, luma, cb, cr);
}

// The conversion for a byte order, with AVX2 where the processor has it. The processor is asked
// at the first call rather than through an indirect function, whose resolver would run while the
// library loads, before a sanitizer's runtime is ready for it.
template <int redShift, int blueShift>
void convertToYuv420(const QImage& image, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        toYuv420WithAvx2<redShift, blueShift>(image, luma, cb, cr);
    else
        toYuv420<redShift, blueShift>(image, luma, cb, cr);
}

// The encoder child's environment. ffmpeg takes a new buffer of megabytes for every raw picture
// it reads; with glibc's default thresholds each one is mapped afresh and its pages zeroed by the
// kernel, which costs about as much as reading the picture. Kept in the heap, the same memory
// serves picture after picture. The heap is the main one for every thread: ffmpeg reads each of
// its two inputs on a thread of its own, and a thread's own arena gives back a whole sub-heap
// of its 64 MiB ones whenever the encoder's queue drains it, so that a picture's worth of pages
// was mapped and zeroed afresh every second or so.
QProcessEnvironment childEnvironment() {
    const QString name = QStringLiteral("GLIBC_TUNABLES");
    const QString reused = QStringLiteral("glibc.malloc.mmap_threshold=33554432:glibc.malloc."
                                          "trim_threshold=268435456:glibc.malloc.arena_max=1");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString set = environment.value(name);
    environment.insert(name, set.isEmpty() ? reused : set + u':' + reused);
    return environment;
}

// The first of `parts` from `next` on that a write of `written` bytes has not wholly taken,
// moved past the bytes it took of it.
std::size_t pastWritten(std::span<iovec> parts, std::size_t next, std::size_t written) {
    while (next < parts.size() && written >= parts[next].iov_len)
        written -= parts[next++].iov_len;
    if (written > 0) {
        parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + written;
        parts[next].iov_len -= written;
    }
    return next;
}

// The bytes of one 4:2:0 picture.
std::size_t pictureBytes(QSize size) {
    const std::size_t chroma =
        std::size_t((size.width() + 1) / 2) * std::size_t((size.height() + 1) / 2);
    return std::size_t(size.width()) * std::size_t(size.height()) + 2 * chroma;
}

} // namespace

MediaWriter::MediaWriter(Settings settings_, CancellationTokenPtr token_)
    : settings(std::move(settings_)), token(std::move(token_)) {
    checkCancellation(token);
    const QFileInfo destination(settings.destination);
    staged = !settings.stagedPath.isEmpty()
                 ? settings.stagedPath
                 : destination.absolutePath() + QStringLiteral("/.Morvane-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' +
                       destination.suffix();

    QStringList arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-nostdin"),
                             QStringLiteral("-y")};
    std::pair<int, int> video{-1, -1};
    if (settings.hasVideo) {
        video = framePipe(settings.destination);
        videoPipe = video.first;
        // As large as the system lets anyone make it (a megabyte): fewer wake-ups per picture.
        ::fcntl(videoPipe, F_SETPIPE_SZ, 1 << 20);
        const int capacity = ::fcntl(videoPipe, F_GETPIPE_SZ);
        if (capacity <= 0) {
            const QString reason = QString::fromLocal8Bit(strerror(errno));
            ::close(video.first);
            ::close(video.second);
            throw MediaError(MediaError::Case::writingFailed, settings.destination, reason);
        }
        pipeCapacity = std::size_t(capacity);
        arguments +=
            {QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p"), QStringLiteral("-color_range"), QStringLiteral("tv"),
             QStringLiteral("-colorspace"), QStringLiteral("bt709"), QStringLiteral("-s"),
             QStringLiteral("%1x%2")
                 .arg(settings.frameSize.width())
                 .arg(settings.frameSize.height()),
             QStringLiteral("-framerate"),
             QStringLiteral("%1/%2")
                 .arg(settings.frameRateNumerator)
                 .arg(settings.frameRateDenominator),
             // A few pictures ahead of the encoder at most: each is megabytes, and
             // ffmpeg would otherwise hold a thousand of them when it encodes slower
             // than they come.
             QStringLiteral("-thread_queue_size"), QStringLiteral("8"), QStringLiteral("-i"),
             QStringLiteral("pipe:4")};
    }
    std::pair<int, int> audio{-1, -1};
    if (settings.hasAudio) {
        try {
            audio = socketPair(settings.destination);
        } catch (...) {
            for (const int end : {video.first, video.second})
                if (end >= 0)
                    ::close(end);
            throw;
        }
        audioSocket = audio.first;
        arguments += {QStringLiteral("-probesize"),
                      QStringLiteral("32"),
                      QStringLiteral("-analyzeduration"),
                      QStringLiteral("0"),
                      QStringLiteral("-f"),
                      QStringLiteral("f32le"),
                      QStringLiteral("-ar"),
                      QStringLiteral("48000"),
                      QStringLiteral("-ac"),
                      QStringLiteral("2"),
                      QStringLiteral("-thread_queue_size"),
                      QStringLiteral("1024"),
                      QStringLiteral("-i"),
                      QStringLiteral("pipe:3")};
    }
    arguments += settings.encoderArguments;
    arguments += staged;

    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessEnvironment(childEnvironment());
    const int audioEnd = audio.second;
    const int videoEnd = video.second;
    process->setChildProcessModifier([audioEnd, videoEnd] {
        // Both ends go above 3 and 4 first, so that neither move overwrites the other.
        const int sound = audioEnd >= 0 ? ::fcntl(audioEnd, F_DUPFD, 10) : -1;
        const int frames = videoEnd >= 0 ? ::fcntl(videoEnd, F_DUPFD, 10) : -1;
        if (sound >= 0)
            ::dup2(sound, 3);
        if (frames >= 0)
            ::dup2(frames, 4);
    });
    process->start(settings.ffmpeg, arguments);
    const bool started = process->waitForStarted(-1);
    for (const int end : {audioEnd, videoEnd})
        if (end >= 0)
            ::close(end);
    if (!started)
        fail(process->errorString());
    childId = process->processId();
    if (token)
        cancelling = token->onCancel([this] {
            if (const qint64 id = childId.load(); id > 0)
                ::kill(pid_t(id), SIGTERM);
        });
}

MediaWriter::~MediaWriter() {
    if (!finished)
        stop();
}

void MediaWriter::stop() {
    cancelling = {};
    for (int* end : {&audioSocket, &videoPipe})
        if (*end >= 0) {
            ::close(*end);
            *end = -1;
        }
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(2000)) {
            process->kill();
            process->waitForFinished(-1);
        }
    }
    handed.clear();
    childId = 0;
    QFile::remove(staged);
    finished = true;
}

void MediaWriter::fail(const QString& reason) {
    const bool cancelled = token && token->isCancelled();
    QString detail = reason;
    if (process)
        detail +=
            QStringLiteral(" ") + QString::fromUtf8(process->readAllStandardError()).trimmed();
    stop();
    if (cancelled)
        throw CancelledError();
    throw MediaError(MediaError::Case::writingFailed, settings.destination, detail.trimmed());
}

void MediaWriter::checkFrameWrite() {
    if (token && token->isCancelled())
        fail({});
    if (videoPipe < 0)
        fail(QStringLiteral("the writer has no video input"));
}

void MediaWriter::writeVideoFrame(const QImage& frame) {
    checkFrameWrite();
    QImage image = frame;
    AVPixelFormat format = AV_PIX_FMT_RGBA;
    switch (image.format()) {
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888_Premultiplied:
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // B, G, R, A in memory on the little-endian machines here.
        static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
        format = AV_PIX_FMT_BGRA;
        break;
    default:
        image = image.convertToFormat(QImage::Format_RGBA8888);
        break;
    }
    if (image.size() == settings.frameSize) {
        const QSize size = settings.frameSize;
        const std::size_t luma = std::size_t(size.width()) * std::size_t(size.height());
        const std::size_t chroma =
            std::size_t((size.width() + 1) / 2) * std::size_t((size.height() + 1) / 2);
        std::vector<uint8_t> buffer = pictureBuffer();
        uint8_t* planes = buffer.data();
        if (format == AV_PIX_FMT_RGBA)
            convertToYuv420<0, 16>(image, planes, planes + luma, planes + luma + chroma);
        else
            convertToYuv420<16, 0>(image, planes, planes + luma, planes + luma + chroma);
        iovec whole{buffer.data(), buffer.size()};
        sendPicture(std::span(&whole, 1), nullptr, std::move(buffer));
        return;
    }
    const uint8_t* planes[4] = {image.constBits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    convertAndSend(planes, strides, image.width(), image.height(), format, SWS_CS_ITU709, true);
}

void MediaWriter::writeVideoPicture(const AVFrame& frame) {
    checkFrameWrite();
    const QSize size = settings.frameSize;
    const int matrix = FrameConverter::colorMatrix(frame);
    const bool fullRange = FrameConverter::isFullRange(frame);
    if (frame.format != AV_PIX_FMT_YUV420P || frame.width != size.width() ||
        frame.height != size.height() || matrix != SWS_CS_ITU709 || fullRange) {
        // libswscale changes no matrix between two YCbCr formats: through RGB, as shown.
        writeVideoFrame(pictures.convert(frame, {}, 0));
        return;
    }
    // The rows go from the decoder's planes as they are: no copy of ours on the way. The
    // picture is held until ffmpeg has read them.
    FramePtr held(av_frame_clone(&frame));
    if (!held)
        fail(QStringLiteral("out of memory"));
    std::vector<iovec> rows;
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? size.width() : (size.width() + 1) / 2;
        const int height = plane == 0 ? size.height() : (size.height() + 1) / 2;
        const bool packed = held->linesize[plane] == width;
        for (int row = 0; row < (packed ? 1 : height); ++row)
            rows.push_back({held->data[plane] + std::ptrdiff_t(row) * held->linesize[plane],
                            std::size_t(width) * std::size_t(packed ? height : 1)});
    }
    sendPicture(rows, std::move(held), {});
}

void MediaWriter::convertAndSend(const uint8_t* const planes[], const int strides[], int width,
                                 int height, int format, int matrix, bool fullRange) {
    const QSize size = settings.frameSize;
    if (width <= 0 || height <= 0)
        fail(QStringLiteral("an empty frame"));
    const std::array<int, 5> source{width, height, format, matrix, fullRange ? 1 : 0};
    if (!scaler || source != scaledFrom) {
        scaler.reset(sws_getContext(width, height, AVPixelFormat(format), size.width(),
                                    size.height(), AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                    nullptr, nullptr));
        if (!scaler)
            fail(QStringLiteral("unsupported picture format"));
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
        scaledFrom = source;
    }
    const int chromaWidth = (size.width() + 1) / 2;
    const std::size_t luma = std::size_t(size.width()) * std::size_t(size.height());
    const std::size_t chroma = std::size_t(chromaWidth) * std::size_t((size.height() + 1) / 2);
    std::vector<uint8_t> buffer = pictureBuffer();
    uint8_t* targets[4] = {buffer.data(), buffer.data() + luma, buffer.data() + luma + chroma,
                           nullptr};
    const int targetStrides[4] = {size.width(), chromaWidth, chromaWidth, 0};
    sws_scale(scaler.get(), planes, strides, 0, height, targets, targetStrides);
    iovec whole{buffer.data(), buffer.size()};
    sendPicture(std::span(&whole, 1), nullptr, std::move(buffer));
}

std::vector<uint8_t> MediaWriter::pictureBuffer() {
    if (spareBuffers.empty())
        return std::vector<uint8_t>(pictureBytes(settings.frameSize));
    std::vector<uint8_t> buffer = std::move(spareBuffers.back());
    spareBuffers.pop_back();
    return buffer;
}

void MediaWriter::sendPicture(std::span<iovec> parts, FramePtr held, std::vector<uint8_t> buffer) {
    std::size_t bytes = 0;
    for (const iovec& part : parts)
        bytes += part.iov_len;
    {
        QuietBrokenPipe quiet;
        std::size_t next = 0;
        while (next < parts.size()) {
            const int count = int(std::min<std::size_t>(parts.size() - next, IOV_MAX));
            const ssize_t written = ::vmsplice(videoPipe, parts.data() + next, count, 0);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno == EPIPE)
                quiet.noteRaised();
            if (written <= 0 || (token && token->isCancelled()))
                fail(QStringLiteral("ffmpeg stopped reading the frames"));
            next = pastWritten(parts, next, std::size_t(written));
        }
    }
    handed.push_back({std::move(held), std::move(buffer), bytes});
    // The pipe holds at most its capacity: a picture that lies wholly further back than that
    // from the end of what went in has been read, and so have those before it.
    std::size_t behind = 0;
    auto read = handed.end();
    while (read != handed.begin() && behind < pipeCapacity) {
        --read;
        behind += read->bytes;
    }
    for (auto picture = handed.begin(); picture != read; ++picture)
        if (!picture->buffer.empty() && spareBuffers.size() < 2)
            spareBuffers.push_back(std::move(picture->buffer));
    handed.erase(handed.begin(), read);
}

void MediaWriter::send(int socket, const char* data, std::size_t bytes, const QString& failure) {
    iovec whole{const_cast<char*>(data), bytes};
    send(socket, std::span(&whole, 1), failure);
}

void MediaWriter::send(int socket, std::span<iovec> parts, const QString& failure) {
    std::size_t next = 0;
    while (next < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + next;
        message.msg_iovlen = std::min<std::size_t>(parts.size() - next, IOV_MAX);
        const ssize_t written = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0 || (token && token->isCancelled()))
            fail(failure);
        next = pastWritten(parts, next, std::size_t(written));
    }
}

void MediaWriter::writeAudio(const float* samples, std::size_t frameCount) {
    if (token && token->isCancelled())
        fail({});
    if (audioSocket < 0)
        fail(QStringLiteral("the writer has no sound input"));
    send(audioSocket, reinterpret_cast<const char*>(samples), frameCount * 2 * sizeof(float),
         QStringLiteral("ffmpeg stopped reading the sound"));
}

void MediaWriter::finish() {
    if (finished)
        return;
    for (int* end : {&audioSocket, &videoPipe})
        if (*end >= 0) {
            ::close(*end);
            *end = -1;
        }
    process->closeWriteChannel();
    while (!process->waitForFinished(100))
        if (process->state() == QProcess::NotRunning || (token && token->isCancelled()))
            break;
    if (token && token->isCancelled())
        fail({});
    // ffmpeg has read every picture.
    handed.clear();
    spareBuffers.clear();
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        fail(QStringLiteral("ffmpeg ended with status %1").arg(process->exitCode()));
    if (QFileInfo(staged).size() < 1)
        fail(QStringLiteral("ffmpeg wrote nothing"));
    if (settings.publishes) {
        const QByteArray from = QFile::encodeName(staged);
        const QByteArray to = QFile::encodeName(settings.destination);
        if (std::rename(from.constData(), to.constData()) != 0)
            fail(QString::fromLocal8Bit(strerror(errno)));
    }
    cancelling = {};
    childId = 0;
    finished = true;
}

} // namespace morvane::av
