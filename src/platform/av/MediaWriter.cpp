#include "platform/av/MediaWriter.h"

#include "platform/av/MediaError.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane::av {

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
    if (settings.hasVideo)
        arguments += {QStringLiteral("-f"),
                      QStringLiteral("rawvideo"),
                      QStringLiteral("-pix_fmt"),
                      QStringLiteral("rgba"),
                      QStringLiteral("-s"),
                      QStringLiteral("%1x%2")
                          .arg(settings.frameSize.width())
                          .arg(settings.frameSize.height()),
                      QStringLiteral("-framerate"),
                      QStringLiteral("%1/%2")
                          .arg(settings.frameRateNumerator)
                          .arg(settings.frameRateDenominator),
                      QStringLiteral("-thread_queue_size"),
                      QStringLiteral("1024"),
                      QStringLiteral("-i"),
                      QStringLiteral("pipe:0")};
    // A socket rather than a pipe: writing to it after ffmpeg has gone gives an error, not
    // SIGPIPE.
    int sockets[2] = {-1, -1};
    if (settings.hasAudio) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            throw MediaError(MediaError::Case::writingFailed, settings.destination,
                             QString::fromLocal8Bit(strerror(errno)));
        audioSocket = sockets[0];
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
    const int childEnd = sockets[1];
    if (childEnd >= 0)
        process->setChildProcessModifier([childEnd] { ::dup2(childEnd, 3); });
    process->start(settings.ffmpeg, arguments);
    const bool started = process->waitForStarted(-1);
    if (childEnd >= 0)
        ::close(childEnd);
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
    if (audioSocket >= 0) {
        ::close(audioSocket);
        audioSocket = -1;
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

void MediaWriter::writeVideoFrame(const QImage& frame) {
    if (token && token->isCancelled())
        fail({});
    QImage rgba = frame.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.size() != settings.frameSize)
        rgba = rgba.scaled(settings.frameSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const qsizetype rowBytes = qsizetype(settings.frameSize.width()) * 4;
    for (int row = 0; row < rgba.height(); ++row)
        process->write(reinterpret_cast<const char*>(rgba.constScanLine(row)), rowBytes);
    while (process->bytesToWrite() > 0)
        if (!process->waitForBytesWritten(-1) || (token && token->isCancelled()))
            fail(QStringLiteral("ffmpeg stopped reading the frames"));
}

void MediaWriter::writeAudio(const float* samples, std::size_t frameCount) {
    if (token && token->isCancelled())
        fail({});
    if (audioSocket < 0)
        fail(QStringLiteral("the writer has no sound input"));
    const char* data = reinterpret_cast<const char*>(samples);
    std::size_t left = frameCount * 2 * sizeof(float);
    while (left > 0) {
        const ssize_t written = ::send(audioSocket, data, left, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0 || (token && token->isCancelled()))
            fail(QStringLiteral("ffmpeg stopped reading the sound"));
        data += written;
        left -= std::size_t(written);
    }
}

void MediaWriter::finish() {
    if (finished)
        return;
    if (audioSocket >= 0) {
        ::close(audioSocket);
        audioSocket = -1;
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
