/*
 * Reads and writes interleaved float frames through libsndfile, with one PcmFile owning one open
 * handle. The factory functions open the handle and pass it to the private constructor, which
 * reads the stream's parameters back from the library. Failures leave as Error, carrying the path,
 * the library's text and whether the file was being written. Call close() after writing to learn
 * whether closing succeeded, since the destructor does not report it.
 */
#include "platform/PcmFile.h"

#include "platform/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <cstring>
#include <utility>

namespace morvane {

namespace {

QString reasonOf(SNDFILE* file) {
    return QString::fromUtf8(sf_strerror(file));
}

PcmFile::Error openError(const QString& path, bool writing) {
    // There is no handle after a failed open; libsndfile gives the reason for a null one, so it
    // must be fetched before another open.
    return PcmFile::Error(path, reasonOf(nullptr), writing);
}

SNDFILE* openFile(const QString& path, int mode, SF_INFO& info) {
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), mode, &info);
    if (!file)
        throw openError(path, mode != SFM_READ);
    return file;
}

int bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        // Zero means the sample size is not fixed or not listed here, and isCutShort() then makes
        // no judgement.
        return 0;
    }
}

// Whether the sound data ends before the length its header gives. libsndfile then quietly reads
// what is there, so a file cut short by a crash or a full disk would pass for a whole shorter
// one. The data chunk's declared size is checked for CAF (whose data chunk begins with a 4-byte
// edit count) and WAV, when it is known and below 4 GiB.
bool isCutShort(SNDFILE* file, const SF_INFO& info) {
    const int container = info.format & SF_FORMAT_TYPEMASK;
    const int sampleBytes = bytesPerSample(info.format);
    if ((container != SF_FORMAT_CAF && container != SF_FORMAT_WAV) || sampleBytes == 0 ||
        info.channels < 1)
        return false;
    SF_CHUNK_INFO wanted{};
    std::strcpy(wanted.id, "data");
    wanted.id_size = 4;
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
    SF_CHUNK_INFO found{};
    // Without a usable declared size there is nothing to compare, so the file counts as whole.
    if (!chunk || sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR ||
        found.datalen == 0xFFFFFFFFu)
        return false;
    const std::int64_t header = container == SF_FORMAT_CAF ? 4 : 0;
    // For a stereo float CAF with a data chunk of 8004 bytes, (8004 - 4) / (4 * 2) declares 1000
    // frames; if the library finds only 600, the file is cut short. The division drops an
    // incomplete last frame.
    const std::int64_t declared =
        (std::int64_t(found.datalen) - header) / (std::int64_t(sampleBytes) * info.channels);
    return declared > std::int64_t(info.frames);
}

} // namespace

PcmFile::Error::Error(QString path, QString reason, bool writing)
    : path(std::move(path)), reason(std::move(reason)), writing(writing) {}

QString PcmFile::Error::errorDescription() const {
    const QString name = QFileInfo(path).fileName();
    return (writing ? QStringLiteral("Не удалось записать звуковой файл «")
                    : QStringLiteral("Не удалось прочитать звуковой файл «")) +
           name + QStringLiteral("»: ") + reason;
}

int PcmFile::Error::refusedWrite() const {
    // libsndfile passes on the C library's words.
    return writing ? refusedWriteNamed(reason) : 0;
}

PcmFile PcmFile::open(const QString& path) {
    SF_INFO info{};
    // The object owns the handle from here, so the throw below also closes the file.
    PcmFile file(openFile(path, SFM_READ, info), path, false);
    if (isCutShort(file.handle, info))
        throw Error(path, QStringLiteral("данные короче, чем указано в заголовке файла"), false);
    return file;
}

PcmFile PcmFile::createFloatCaf(const QString& path, int sampleRate, int channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    return PcmFile(openFile(path, SFM_WRITE, info), path, true);
}

PcmFile PcmFile::createFloatWav(const QString& path, int sampleRate, int channels) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
    PcmFile file(openFile(path, SFM_WRITE, info), path, true);
    // Before the first frame: the header is chosen when the file is closed.
    sf_command(file.handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    return file;
}

// Takes the rate, the channels and the whole format value from the model, so container and sample
// type match whatever the path's extension says.
PcmFile PcmFile::createLike(const QString& path, const PcmFile& model) {
    SF_INFO info{};
    info.samplerate = model.rate;
    info.channels = model.channelCount;
    info.format = model.format;
    return PcmFile(openFile(path, SFM_WRITE, info), path, true);
}

PcmFile::PcmFile(SNDFILE* file, QString path, bool writing)
    : handle(file), filePath(std::move(path)), writing(writing) {
    SF_INFO info{};
    // Asking the handle fills the fields the same way for opened and created files.
    sf_command(handle, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    rate = info.samplerate;
    channelCount = info.channels;
    format = info.format;
    // A file being written starts at zero and write() adds to it; a file being read has its full
    // length at once.
    frames = writing ? 0 : std::int64_t(info.frames);
}

bool PcmFile::isFloatCaf() const {
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF &&
           (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
}

// Leaves the other object with a null handle, so its destructor closes nothing.
PcmFile::PcmFile(PcmFile&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), filePath(std::move(other.filePath)),
      writing(other.writing), rate(other.rate), channelCount(other.channelCount),
      format(other.format), frames(other.frames) {}

PcmFile& PcmFile::operator=(PcmFile&& other) noexcept {
    // Moving onto itself would otherwise close the handle and then keep it.
    if (this != &other) {
        if (handle)
            sf_close(handle);
        handle = std::exchange(other.handle, nullptr);
        filePath = std::move(other.filePath);
        writing = other.writing;
        rate = other.rate;
        channelCount = other.channelCount;
        format = other.format;
        frames = other.frames;
    }
    return *this;
}

PcmFile::~PcmFile() {
    if (handle)
        sf_close(handle);
}

void PcmFile::fail() const {
    throw Error(filePath, reasonOf(handle), writing);
}

std::int64_t PcmFile::read(float* interleaved, std::int64_t count) {
    const sf_count_t got = sf_readf_float(handle, interleaved, count);
    // A short count alone is the normal end of the file; only together with a library error is it
    // a failure.
    if (got < count && sf_error(handle) != SF_ERR_NO_ERROR)
        fail();
    return got;
}

void PcmFile::seek(std::int64_t frame) {
    // The position is in frames from the start of the file, not in samples.
    if (sf_seek(handle, frame, SEEK_SET) < 0)
        fail();
}

// The count is in frames: 480 frames of stereo take 960 floats from the buffer.
void PcmFile::write(const float* interleaved, std::int64_t count) {
    if (sf_writef_float(handle, interleaved, count) != count)
        fail();
    // Reached only after a complete write, so a failed one adds nothing to the length.
    frames += count;
}

void PcmFile::close() {
    // A second call, or a call on a moved-from object, does nothing.
    if (!handle)
        return;
    // Flushes the written data to disk while the handle still exists.
    if (writing)
        sf_write_sync(handle);
    // The handle is nulled before the status is checked, so the destructor cannot close it again
    // after the throw. The message comes from the status number because the handle can no longer
    // be asked.
    const int status = sf_close(std::exchange(handle, nullptr));
    if (status != 0)
        throw Error(filePath, QString::fromUtf8(sf_error_number(status)), writing);
}

} // namespace morvane
