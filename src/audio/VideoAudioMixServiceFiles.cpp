// The files of the added-audio cache: ducked and sliced PCM, publication and pruning.

#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPreviewError.h"
#include "core/MorvaneError.h"
#include "platform/PcmFile.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/StagedOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::VideoAudioMixService {

namespace {

// A slice may end this many frames (1 ms) past its prepared source; the rest is silence.
constexpr std::int64_t sliceToleranceFrames = 48;

// One block of interleaved frames; `failure` is thrown when it cannot be had.
template <class Failure> std::vector<float> blockBuffer(int channels, const Failure& failure) {
    try {
        return std::vector<float>(std::size_t(blockFrames * channels));
    } catch (const std::bad_alloc&) {
        // The callable is invoked only here, so the error is built only when it is needed. Only
        // std::bad_alloc is translated; any other exception from the vector passes through
        // unchanged.
        throw failure();
    }
}

// One regular file as it stood when the folder was listed. pruneCache does its sums with these
// sizes and does not ask the file system again.
struct PruneEntry {
    QString path;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
};

// A name needs both a known prefix and a known extension: "raw-ab.caf" qualifies, "notes.json"
// does not. Files that fail the test are neither counted towards the limit nor deleted.
bool isPrunable(const QString& name) {
    static const QStringList prefixes{QStringLiteral("raw-"), QStringLiteral("duck-"),
                                      QStringLiteral("rms-"), QStringLiteral("base-reference-")};
    const QString extension = StagedOutput::pathExtension(name);
    return (extension == u"caf" || extension == u"json") &&
           std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& prefix) { return name.startsWith(prefix); });
}

// The path with links and "." or ".." resolved as far as it exists.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    // Qt gives an empty string here for a path that does not exist. The fallback then only tidies
    // the text and follows no links.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The folder's candidates in listing order. Throws FileSystemError when it cannot be listed.
std::vector<PruneEntry> prunableEntries(const QString& directory) {
    const QByteArray folder = QFile::encodeName(directory);
    // The smart pointer closes the listing on every way out, including the throws below.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.constData()), ::closedir);
    if (!listing)
        throw FileSystemError(directory, errno, FileSystemError::Operation::read);
    std::vector<PruneEntry> entries;
    errno = 0;
    while (const dirent* item = ::readdir(listing.get())) {
        const QString name = QFile::decodeName(item->d_name);
        if (!isPrunable(name))
            continue;
        const QString path = QDir(directory).filePath(name);
        struct stat facts {};
        // lstat does not follow links, so a symbolic link is not a regular file here and stays out
        // of the entries.
        if (::lstat(QFile::encodeName(path).constData(), &facts) != 0 || !S_ISREG(facts.st_mode))
            continue;
        // Seconds and nanoseconds are folded into one number, so files written within the same
        // second still sort by age: 2 s and 5 ns become 2'000'000'005.
        entries.push_back(
            {path, std::int64_t(facts.st_size),
             std::int64_t(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec});
        errno = 0;
    }
    if (errno != 0)
        throw FileSystemError(directory, errno, FileSystemError::Operation::read);
    return entries;
}

} // namespace

// Multiplies every frame of the raw file by the envelope's gain, one block at a time, and writes
// the result at the same rate and channel count. The output is a staged path: writeDucked
// publishes it only after this returns, and removes it when this throws.
QCoro::Task<> duck(QString raw, QString output, VideoAudioClip clip,
                   std::optional<VideoAudioRMS> rms,
                   std::map<VideoAudioDuckingSource, VideoAudioRMS> references,
                   std::optional<VideoAudioRMS> originalReference,
                   std::function<void(double)> onProgress, CancellationTokenPtr token) {
    PcmFile input = PcmFile::open(raw);
    PcmFile ducked = PcmFile::createFloatCaf(output, input.sampleRate(), input.channels());
    const int channels = input.channels();
    std::vector<float> buffer = blockBuffer(channels, [] {
        return VideoAudioMixError(QStringLiteral("Не удалось выделить буфер приглушения."));
    });
    const double sampleRate = input.sampleRate();
    // The pointers lead into this coroutine's own parameters, which live in its frame and so
    // outlast every suspension below.
    const VideoAudioDuckingEnvelope envelope(clip, rms ? &*rms : nullptr, references,
                                             originalReference ? &*originalReference : nullptr);
    const std::int64_t length = input.frameCount();
    std::int64_t written = 0;
    while (written < length) {
        token->checkCancellation();
        const std::int64_t got = input.read(buffer.data(), blockFrames);
        if (got == 0)
            break;
        float* sample = buffer.data();
        for (std::int64_t i = 0; i < got; ++i) {
            // The envelope is asked by position in the whole file, not in the block: with 1000
            // frames written, i = 5 is frame 1005. All channels of a frame share one gain, which
            // keeps the stereo balance.
            const float gain = envelope.gain(written + i, sampleRate);
            for (int c = 0; c < channels; ++c)
                *sample++ *= gain;
        }
        ducked.write(buffer.data(), got);
        written += got;
        if (onProgress)
            onProgress(double(written) / double(std::max<std::int64_t>(length, 1)));
        co_await yieldToOthers();
    }
    ducked.close();
    // A file that ends before its header says must never be published as the whole clip.
    if (written != length)
        throw VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteAudio, clip.name);
}

// Copies the clip's window out of its source, in the source's own format. The output has exactly
// the clip's frame count or the call throws.
QCoro::Task<> slice(QString source, QString output, VideoAudioClip clip,
                    CancellationTokenPtr token) {
    PcmFile input = PcmFile::open(source);
    PcmFile sliced = PcmFile::createLike(output, input);
    const int channels = input.channels();
    std::vector<float> buffer =
        blockBuffer(channels, [] { return MorvaneError(MorvaneError::Case::noAudioTrack); });
    const std::int64_t offset = clip.sourceOffsetFrame();
    // A window that begins at or after the end is neither sought nor read. Each block then counts
    // as silence, which the tolerance below accepts only for a clip of at most 48 frames.
    const bool pastEnd = offset >= input.frameCount();
    if (!pastEnd)
        input.seek(offset);
    std::int64_t remaining = clip.audioFrameCount();
    // A zero or negative count skips the loop and leaves an empty file, which the last check
    // accepts by clamping the expected count to 0.
    while (remaining >= 1) {
        token->checkCancellation();
        const std::int64_t n = std::min(remaining, blockFrames);
        const std::int64_t got = pastEnd ? 0 : input.read(buffer.data(), n);
        // The shortfall is measured against everything still to come, not just this block. With
        // 100 frames left, reading 60 leaves 40 missing, which become silence; reading 40 leaves
        // 60 missing and throws.
        if (got != n && remaining - got > sliceToleranceFrames)
            throw VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteAudio, clip.name);
        // Overwrites what the previous block left in the buffer. Positions are in samples, hence
        // the channel factor; a full read makes the range empty.
        std::fill(buffer.begin() + got * channels, buffer.begin() + n * channels, 0.0f);
        sliced.write(buffer.data(), n);
        co_await yieldToOthers();
        remaining -= n;
    }
    sliced.close();
    if (sliced.frameCount() != std::max<std::int64_t>(clip.audioFrameCount(), 0))
        throw VideoAudioPreviewError(VideoAudioPreviewError::Case::incompleteAudio, clip.name);
}

// Tells whether the file exists and has exactly this many frames. A PcmFile::Error counts as a no;
// other exceptions reach the caller.
bool holdsFrames(const QString& path, std::int64_t frames) {
    if (!QFileInfo::exists(path))
        return false;
    try {
        return PcmFile::open(path).frameCount() == frames;
    } catch (const PcmFile::Error&) {
        return false;
    }
}

// Rate, channel count, sample format and length must all match, because isRenderedInCache lets
// such a file stand in for a decoded one without conversion.
bool isRawRendering(const QString& path, std::int64_t frames) {
    try {
        const PcmFile file = PcmFile::open(path);
        return file.isFloatCaf() && file.sampleRate() == VideoAudioClip::sampleRate &&
               file.channels() == 2 && file.frameCount() == frames;
    } catch (const PcmFile::Error&) {
        return false;
    }
}

// Cancellation is checked first, so a cancelled job leaves the destination alone. A refused
// outcome and a FileSystemError both end in the same message to the user.
void publish(const QString& work, const QString& destination, const CancellationTokenPtr& token) {
    token->checkCancellation();
    try {
        if (publishFile(work, destination, usableFileMinimumBytes, Replace::yes) ==
            PublishOutcome::published)
            return;
    } catch (const FileSystemError&) {
    }
    throw VideoAudioMixError(QStringLiteral("Не удалось сохранить подготовленный звук."));
}

// Deletes the oldest files until the total fits. Retained files count towards the total but are
// kept: with sizes 3, 4 and 5 from oldest to newest and a limit of 8, 12 falls to 9 and then 5; if
// the 4 is retained, the 5 goes instead.
void pruneCache(const QString& directory, const std::vector<QString>& retaining,
                std::int64_t maximumBytes) {
    // Both sides of the later comparison are resolved, so a retained path spelled differently or
    // reached through a link still protects its file.
    std::set<QString> retained;
    for (const QString& path : retaining)
        retained.insert(resolvedPath(path));
    std::vector<PruneEntry> entries = prunableEntries(directory);
    std::int64_t total = 0;
    for (const PruneEntry& entry : entries)
        total += entry.size;
    // Stable, so files with equal times keep their listing order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.modifiedNanoseconds < b.modifiedNanoseconds;
    });
    for (const PruneEntry& entry : entries) {
        if (total <= maximumBytes)
            break;
        if (retained.contains(resolvedPath(entry.path)))
            continue;
        // A failed deletion ends the pruning at once; files deleted before it stay deleted.
        if (::unlink(QFile::encodeName(entry.path).constData()) != 0)
            throw FileSystemError(entry.path, errno);
        total -= entry.size;
    }
    // Reached with too large a total only when everything deletable is gone, so the retained files
    // alone exceed the limit.
    if (total > maximumBytes)
        throw VideoAudioMixError(QStringLiteral(
            "Активный кеш звука превышает 8 ГБ. Уменьшите длительность добавленных дорожек."));
}

} // namespace morvane::VideoAudioMixService
