#pragma once

#include "platform/DescribedError.h"

#include <QString>

#include <cstdint>

struct sf_private_tag;

namespace morvane {

// A sound file read or written as 32-bit float frames (channels interleaved): CAF, WAV, RF64 and
// the other containers libsndfile knows. Files the engine writes are CAF with little-endian float
// samples, whose 64-bit chunk sizes let them grow past 4 GiB. Move-only; one thread at a time.
class PcmFile {
public:
    // A file that cannot be opened, read or written: its name and libsndfile's reason.
    class Error : public DescribedError {
    public:
        Error(QString path, QString reason, bool writing);
        QString errorDescription() const override;
        int refusedWrite() const override;

    private:
        QString path;
        QString reason;
        bool writing;
    };

    // Opens an existing file for reading. Throws Error, also for a CAF or WAV file whose sound
    // data ends before its header says.
    static PcmFile open(const QString& path);
    // Creates (or truncates) a 32-bit float little-endian CAF file. Throws Error.
    static PcmFile createFloatCaf(const QString& path, int sampleRate, int channels);
    // Creates (or truncates) a 32-bit float WAV file that becomes RF64 (64-bit sizes) when it
    // grows past the 4 GiB a WAV header can count, and stays an ordinary WAV below. Throws Error.
    static PcmFile createFloatWav(const QString& path, int sampleRate, int channels);
    // Creates (or truncates) a file with the container, sample format, rate and channels of
    // `model`. Throws Error.
    static PcmFile createLike(const QString& path, const PcmFile& model);

    PcmFile(PcmFile&& other) noexcept;
    PcmFile& operator=(PcmFile&& other) noexcept;
    PcmFile(const PcmFile&) = delete;
    PcmFile& operator=(const PcmFile&) = delete;
    ~PcmFile();

    int sampleRate() const { return rate; }
    int channels() const { return channelCount; }
    // The frames the file holds (for a file being written, as opened: 0).
    std::int64_t frameCount() const { return frames; }
    // Whether the file is a CAF file of 32-bit float samples, as the engine writes them.
    bool isFloatCaf() const;

    // Reads up to `count` frames at the read position into `interleaved` (count × channels
    // floats) and returns how many were read: fewer only at the end of the file. Throws Error.
    std::int64_t read(float* interleaved, std::int64_t count);
    // Moves the read position to `frame` (at most frameCount()). Throws Error.
    void seek(std::int64_t frame);
    // Appends `count` frames. Throws Error when not all of them could be written.
    void write(const float* interleaved, std::int64_t count);
    // Completes the header and closes the file; a file written to is only whole after this.
    // Throws Error. The destructor closes too, ignoring errors.
    void close();

private:
    PcmFile(sf_private_tag* file, QString path, bool writing);
    [[noreturn]] void fail() const;

    sf_private_tag* handle = nullptr;
    QString filePath;
    bool writing = false;
    int rate = 0;
    int channelCount = 0;
    int format = 0;
    std::int64_t frames = 0;
};

} // namespace morvane
