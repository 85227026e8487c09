#pragma once

#include "platform/CancellationToken.h"

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <memory>

namespace morvane::av {

// Feeds rendered frames (raw RGBA on standard input) and sound (48 kHz float stereo on file
// descriptor 3) to an ffmpeg child process that encodes them into a hidden staged file beside
// the destination; finish() renames it into place. Cancelling the token asks ffmpeg to end
// (SIGTERM, SIGKILL 2 s later); a cancelled or failed writer leaves no file behind. All calls
// come from one thread, which is never the GUI thread.
class MediaWriter {
public:
    struct Settings {
        QString destination;
        QSize frameSize;
        int frameRateNumerator = 30;
        int frameRateDenominator = 1;
        bool hasAudio = false;
        // False: sound only (an M4A), no frames are written.
        bool hasVideo = true;
        // The staged file; empty: a hidden name beside the destination.
        QString stagedPath;
        // False: finish() leaves the complete staged file for the caller to check and publish
        // (or remove); the writer still removes it when it fails or is destroyed unfinished.
        bool publishes = true;
        // Codec options put before the output, e.g. "-c:v", "libx264", "-c:a", "aac".
        QStringList encoderArguments;
        QString ffmpeg = QStringLiteral("ffmpeg");
    };

    // Starts ffmpeg. Throws MediaError(writingFailed), CancelledError.
    MediaWriter(Settings settings, CancellationTokenPtr token);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // A frame of any format, converted to RGBA and to the frame size when it differs.
    void writeVideoFrame(const QImage& frame);
    // Interleaved stereo frames.
    void writeAudio(const float* samples, std::size_t frameCount);
    // Ends the inputs, waits for ffmpeg and publishes the file (when `publishes`). Throws
    // MediaError, CancelledError.
    void finish();

    const QString& stagedPath() const { return staged; }

private:
    [[noreturn]] void fail(const QString& reason);
    void stop();

    Settings settings;
    CancellationTokenPtr token;
    QString staged;
    std::unique_ptr<QProcess> process;
    int audioSocket = -1;
    std::atomic<qint64> childId{0};
    CancellationToken::Subscription cancelling;
    bool finished = false;
};

} // namespace morvane::av
