#pragma once

#include "platform/av/AvHandles.h"
#include "platform/av/MediaError.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace morvane::av {

// A write that the file or the muxer refused. `errorNumber` is the system's errno value when
// the failure came from the file (ENOSPC on a full disk), else 0.
class AudioWriteError : public MediaError {
public:
    AudioWriteError(QString path, int code);

    int errorNumber() const { return number; }

private:
    int number = 0;
};

// Writes 48 kHz interleaved float stereo into a new file as 32-bit float PCM through
// libavformat's muxer of `formatName` ("caf"). Samples are appended in order; finish() writes
// the container's closing data. A writer destroyed unfinished leaves an incomplete file, which
// its owner removes. Used by one thread at a time.
class PcmAudioWriter {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // Creates (or truncates) `path`. Throws AudioWriteError.
    PcmAudioWriter(const QString& path, const char* formatName);
    PcmAudioWriter(const PcmAudioWriter&) = delete;
    PcmAudioWriter& operator=(const PcmAudioWriter&) = delete;

    // Appends `frameCount` stereo frames. Throws AudioWriteError.
    void write(const float* samples, std::int64_t frameCount);
    // Appends `frameCount` frames of digital silence. Throws AudioWriteError.
    void writeSilence(std::int64_t frameCount);
    // Writes the closing data and closes the file. Throws AudioWriteError.
    void finish();

    // The frames written so far.
    std::int64_t frames() const { return written; }

private:
    // Closes the file when open and frees the muxer.
    struct OutputDeleter {
        void operator()(AVFormatContext* context) const;
    };

    void check(int code) const;

    QString file;
    std::unique_ptr<AVFormatContext, OutputDeleter> format;
    PacketPtr packet;
    std::vector<float> silence;
    std::int64_t written = 0;
    bool finished = false;
};

} // namespace morvane::av
