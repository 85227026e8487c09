#include "platform/av/MediaWriter.h"

#include "platform/av/FrameConverter.h"
#include "platform/av/MediaError.h"

#include <QFileInfo>
#include <QUuid>

#include <array>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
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

// The bytes of one 4:2:0 picture.
std::size_t pictureBytes(QSize size) {
    const std::size_t chroma =
        std::size_t((size.width() + 1) / 2) * std::size_t((size.height() + 1) / 2);
    return std::size_t(size.width()) * std::size_t(size.height()) + 2 * chroma;
}

} // namespace

MediaWriter::MediaWriter(Settings settings_, CancellationTokenPtr token_)
    : settings(std::move(settings_)), token(std::move(token_)) {
    if (token)
        token->checkCancellation();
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
        video = socketPair(settings.destination);
        videoSocket = video.first;
        picture.resize(pictureBytes(settings.frameSize));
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
    for (int* socket : {&audioSocket, &videoSocket})
        if (*socket >= 0) {
            ::close(*socket);
            *socket = -1;
        }
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(2000)) {
            process->kill();
            process->waitForFinished(-1);
        }
    }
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
    if (videoSocket < 0)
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
    uint8_t* out = picture.data();
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? size.width() : (size.width() + 1) / 2;
        const int height = plane == 0 ? size.height() : (size.height() + 1) / 2;
        for (int row = 0; row < height; ++row) {
            std::memcpy(out, frame.data[plane] + std::ptrdiff_t(row) * frame.linesize[plane],
                        std::size_t(width));
            out += width;
        }
    }
    send(videoSocket, reinterpret_cast<const char*>(picture.data()), picture.size(),
         QStringLiteral("ffmpeg stopped reading the frames"));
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
    uint8_t* targets[4] = {picture.data(), picture.data() + luma, picture.data() + luma + chroma,
                           nullptr};
    const int targetStrides[4] = {size.width(), chromaWidth, chromaWidth, 0};
    sws_scale(scaler.get(), planes, strides, 0, height, targets, targetStrides);
    send(videoSocket, reinterpret_cast<const char*>(picture.data()), picture.size(),
         QStringLiteral("ffmpeg stopped reading the frames"));
}

void MediaWriter::send(int socket, const char* data, std::size_t bytes, const QString& failure) {
    while (bytes > 0) {
        const ssize_t written = ::send(socket, data, bytes, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0 || (token && token->isCancelled()))
            fail(failure);
        data += written;
        bytes -= std::size_t(written);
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
    for (int* socket : {&audioSocket, &videoSocket})
        if (*socket >= 0) {
            ::close(*socket);
            *socket = -1;
        }
    process->closeWriteChannel();
    while (!process->waitForFinished(100))
        if (process->state() == QProcess::NotRunning || (token && token->isCancelled()))
            break;
    if (token && token->isCancelled())
        fail({});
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
