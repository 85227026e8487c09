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
#include <deque>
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
    // Hands a picture's parts to the frame pipe and keeps `held` (what owns their memory) until
    // ffmpeg has surely read them; `parts` is used up on the way.
    void sendPicture(std::span<iovec> parts, FramePtr held, std::vector<uint8_t> buffer);
    // A buffer for one converted picture: one whose picture ffmpeg has read, or a new one.
    std::vector<uint8_t> pictureBuffer();

    Settings settings;
    CancellationTokenPtr token;
    QString staged;
    std::unique_ptr<QProcess> process;
    int audioSocket = -1;
    // Our end of the frame pipe.
    int videoPipe = -1;
    // The bytes the frame pipe holds at most.
    std::size_t pipeCapacity = 0;
    // A picture handed to the pipe: its pages are in it until ffmpeg reads them, so the memory
    // (a decoder's picture or one of our buffers) stays as it is until then.
    struct HandedPicture {
        FramePtr frame;
        std::vector<uint8_t> buffer;
        std::size_t bytes = 0;
    };
    // The latest pictures, oldest first, as long as one of them may not have been read yet.
    std::deque<HandedPicture> handed;
    // Buffers of pictures ffmpeg has read, for the next converted frames.
    std::vector<std::vector<uint8_t>> spareBuffers;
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
