#pragma once

#include "platform/CancellationToken.h"
#include "platform/av/AvHandles.h"
#include "platform/av/FrameConverter.h"

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace morvane::av {

// Feeds frames (raw 4:2:0 BT.709 limited-range pictures on file descriptor 4, the format the
// H.264 encoder takes, so that ffmpeg converts nothing) and sound (48 kHz float stereo on file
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

    // A frame of any format (an opaque picture: premultiplied or not is the same), converted to
    // the encoder's pictures (each chroma sample the mean of its 2 × 2 pixels), scaled to the
    // frame size when it differs.
    void writeVideoFrame(const QImage& frame);
    // A decoded picture (unturned): one in 4:2:0 at the frame size in BT.709 limited range goes
    // as it is; any other is converted as FrameConverter converts it for the preview and then
    // as writeVideoFrame converts, scaled to the frame size.
    void writeVideoPicture(const AVFrame& picture);
    // Interleaved stereo frames.
    void writeAudio(const float* samples, std::size_t frameCount);
    // Ends the inputs, waits for ffmpeg and publishes the file (when `publishes`). Throws
    // MediaError, CancelledError.
    void finish();

    const QString& stagedPath() const { return staged; }

private:
    [[noreturn]] void fail(const QString& reason);
    void stop();
    void checkFrameWrite();
    // Converts a picture of `planes`/`strides` into `picture` and sends it.
    void convertAndSend(const uint8_t* const planes[], const int strides[], int width, int height,
                        int format, int matrix, bool fullRange);
    void send(int socket, const char* data, std::size_t bytes, const QString& failure);
    // Sends the parts one after another; `parts` is used up on the way.
    void send(int socket, std::span<iovec> parts, const QString& failure);

    Settings settings;
    CancellationTokenPtr token;
    QString staged;
    std::unique_ptr<QProcess> process;
    int audioSocket = -1;
    int videoSocket = -1;
    // One encoder picture, reused for every converted frame.
    std::vector<uint8_t> picture;
    ScaleContextPtr scaler;
    // Decoded pictures the encoder cannot take as they are become images here first.
    FrameConverter pictures;
    // What the scaler converts from: width, height, pixel format, matrix, full range.
    std::array<int, 5> scaledFrom{};
    std::atomic<qint64> childId{0};
    CancellationToken::Subscription cancelling;
    bool finished = false;
};

} // namespace morvane::av
