#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane::av {

// Failures of the media engine. invalidRange and frameUnavailable carry the editor's own
// sentences for a time outside the video and a frame that cannot be had, pictureTooLarge its
// sentence for a picture FFmpeg cannot hold; the others name the file and what FFmpeg said.
class MediaError : public DescribedError {
public:
    enum class Case {
        cannotOpen,
        noVideoTrack,
        noAudioTrack,
        decodingFailed,
        invalidRange,
        frameUnavailable,
        writingFailed,
        // The detail is the refused size ("16384 × 16384").
        pictureTooLarge,
    };

    MediaError(Case errorCase, QString path = {}, QString detail = {});

    Case errorCase() const { return which; }
    const QString& path() const { return file; }
    const QString& detail() const { return reason; }

    QString errorDescription() const override;

    // FFmpeg's text for one of its error codes.
    static QString ffmpegText(int code);

private:
    Case which;
    QString file;
    QString reason;
};

} // namespace morvane::av
