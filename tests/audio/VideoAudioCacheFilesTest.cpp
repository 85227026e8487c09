/*
 * Checks how cache files are made, published and pruned by VideoAudioMixService. The ducking and
 * slicing tests write a ramp, wait for the service's task and compare the samples read back with
 * values computed here. The publication and pruning tests work with files of chosen sizes and
 * dates and look at which ones remain. Every test has its own temporary folder, so no files pass
 * from one to another.
 */
#include "AudioTestValues.h"
#include "audio/VideoAudioDuckingEnvelope.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioPreviewError.h"
#include "platform/PcmFile.h"
#include "support/AwaitTask.h"
#include "support/ProcessTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using namespace morvane::test;

namespace {

// A 48 kHz stereo float CAF whose frame f holds (f / frames, -f / frames).
QString writeRamp(const QString& path, std::int64_t frames) {
    PcmFile file = PcmFile::createFloatCaf(path, 48'000, 2);
    std::vector<float> samples(std::size_t(frames * 2));
    for (std::int64_t f = 0; f < frames; ++f) {
        // The value changes with every frame and the channels differ in sign, so a shifted frame
        // or swapped channels would show. With 0 frames the loop is skipped and nothing is divided
        // by zero.
        samples[std::size_t(2 * f)] = float(f) / float(frames);
        samples[std::size_t(2 * f + 1)] = -float(f) / float(frames);
    }
    file.write(samples.data(), frames);
    file.close();
    return path;
}

// Samples come back interleaved: in a stereo file, frame f is at 2f (left) and 2f + 1 (right).
std::vector<float> readAll(const QString& path) {
    PcmFile file = PcmFile::open(path);
    std::vector<float> samples(std::size_t(file.frameCount() * file.channels()));
    EXPECT_EQ(file.read(samples.data(), file.frameCount()), file.frameCount());
    return samples;
}

// The folder and its contents are deleted with this object. path() only builds a name and creates
// no file.
struct Files {
    QTemporaryDir folder;
    QString path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }
};

// Waits for the task to end, so the progress vector only has to outlive this call. A failure of
// the task reaches the caller as an exception, which the test of the cut file relies on.
void duck(const QString& raw, const QString& output, const VideoAudioClip& clip,
          std::optional<VideoAudioRMS> reference, std::vector<double>* progress = nullptr) {
    waitForTask(VideoAudioMixService::duck(
        raw, output, clip, std::move(reference), {}, std::nullopt,
        [progress](double p) {
            if (progress)
                progress->push_back(p);
        },
        CancellationToken::create()));
}

TEST(VideoAudioDuckedFile, EveryFrameTimesTheEnvelopeAtItsLocalFrameInBlocks) {
    Files files;
    const QString raw = writeRamp(files.path("raw.caf"), 70'000);
    // Loud side chain from 0.5 s on: the gain falls there and stays down.
    VideoAudioClip clip = makeClip(clipA, 0, 70'000 / 48'000.0);
    clip.ducking.enabled = true;
    clip.ducking.attack = 0.01;
    // 100 levels of 0.02 s cover 2 s, longer than the clip's 1.46 s. Level 25 begins at 25 * 0.02
    // = 0.5 s.
    VideoAudioRMS reference{0.02, 2, std::vector<float>(100, 0.0f)};
    std::fill(reference.levels.begin() + 25, reference.levels.end(), 0.5f);
    std::vector<double> progress;
    duck(raw, files.path("duck.caf"), clip, reference, &progress);
    // Progress comes once per block of 32,768 frames: two full blocks, then the remaining 4,464
    // frames bring it to 1.
    EXPECT_EQ(progress, (std::vector<double>{32'768 / 70'000.0, 65'536 / 70'000.0, 1.0}));

    const VideoAudioDuckingEnvelope envelope(clip, &reference);
    const std::vector<float> in = readAll(raw);
    const std::vector<float> out = readAll(files.path("duck.caf"));
    ASSERT_EQ(out.size(), in.size());
    for (std::int64_t f = 0; f < 70'000; ++f) {
        // Both channels of a frame share one gain. The comparison is exact, so the service has to
        // form the same float product, also across block borders.
        const float gain = envelope.gain(f, 48'000);
        ASSERT_EQ(out[std::size_t(2 * f)], in[std::size_t(2 * f)] * gain) << f;
        ASSERT_EQ(out[std::size_t(2 * f + 1)], in[std::size_t(2 * f + 1)] * gain) << f;
    }
    // Without a real drop in gain, the loop above would also pass for a plain copy.
    EXPECT_LT(envelope.gain(69'999, 48'000), 0.5f);

    // Ducking off: unity gain, the samples are copied.
    clip.ducking.enabled = false;
    duck(raw, files.path("copy.caf"), clip, reference);
    EXPECT_EQ(readAll(files.path("copy.caf")), in);
}

TEST(VideoAudioDuckedFile, EmptyInputAndInputCutShort) {
    Files files;
    const QString empty = writeRamp(files.path("empty.caf"), 0);
    std::vector<double> progress;
    duck(empty, files.path("out.caf"), makeClip(clipA, 0, 1), std::nullopt, &progress);
    // No block is processed, so no progress is reported, yet a readable file of 0 frames is still
    // written.
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(PcmFile::open(files.path("out.caf")).frameCount(), 0);

    // A raw file whose header promises more frames than it holds is never taken for a whole
    // shorter one.
    const QString cut = writeRamp(files.path("cut.caf"), 70'000);
    // At 8 bytes per stereo float frame, 4,000 bytes are 500 frames; the header is left as it was.
    QFile(cut).resize(QFileInfo(cut).size() - 4'000);
    EXPECT_THROW(duck(cut, files.path("cut-out.caf"), makeClip(clipA, 0, 1), std::nullopt),
                 PcmFile::Error);
}

TEST(VideoAudioSlicedFile, RangeFromTheSourceWithTheSilenceTolerance) {
    Files files;
    constexpr std::int64_t sourceFrames = 96'000;
    const QString source = writeRamp(files.path("source.caf"), sourceFrames);
    const std::vector<float> whole = readAll(source);
    // One second (48,000 frames, two blocks) ending `past` frames after the source.
    const auto clipEndingPast = [](std::int64_t past) {
        VideoAudioClip clip = makeClip(clipA, 0, 1);
        clip.name = QStringLiteral("Гитара");
        // With past = 0 the range starts at frame 48,000, or 1 s; with past = 30 it starts at
        // frame 48,030, or 1.000625 s.
        clip.sourceOffset = double(sourceFrames - 48'000 + past) / 48'000;
        return clip;
    };
    const auto slice = [&](const VideoAudioClip& clip, const QString& output) {
        waitForTask(VideoAudioMixService::slice(source, output, clip, CancellationToken::create()));
    };
    for (const std::int64_t past : {std::int64_t(0), std::int64_t(30)}) {
        // Both rounds use the same output path, so the second slice has to replace the first one's
        // file.
        const QString output = files.path("slice.caf");
        slice(clipEndingPast(past), output);
        const std::vector<float> sliced = readAll(output);
        ASSERT_EQ(sliced.size(), 2u * 48'000) << past;
        const std::int64_t offset = sourceFrames - 48'000 + past;
        for (std::int64_t f = 0; f < 48'000; ++f) {
            // For past = 30, frames 47,970 to 47,999 must be silent. Frame 47,969 takes the last
            // source frame, 95,999, so the lookup stays inside the ramp.
            const bool silent = f >= 48'000 - past;
            const float expected = silent ? 0.0f : whole[std::size_t(2 * (offset + f))];
            ASSERT_EQ(sliced[std::size_t(2 * f)], expected) << past << " " << f;
        }
    }
    try {
        // 30 missing frames are filled with silence, but 100 are refused. The test leaves open
        // where between them the limit lies.
        slice(clipEndingPast(100), files.path("short.caf"));
        ADD_FAILURE() << "a range 100 frames past the source was sliced";
    } catch (const VideoAudioPreviewError& error) {
        EXPECT_EQ(error.errorCase(), VideoAudioPreviewError::Case::incompleteAudio);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Подготовленный звук «Гитара» не покрывает выбранный диапазон. "
                                 "Повторите подготовку."));
    }
}

// A file of `size` bytes (sparse: no disk is used) modified at `seconds` since 1970.
void makeFile(const QString& path, qint64 size, qint64 seconds) {
    // ASSERT macros need a function returning void, and a failed one ends only this helper, not
    // the calling test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
    // The date is set after the resize, because changing the size would update the modification
    // time again.
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds),
                                 QFileDevice::FileModificationTime));
}

// Hidden entries and folders are included, and sorting makes two listings comparable whatever
// order the file system returns.
QStringList names(const QString& folder) {
    QStringList list =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

// The size limit is tested on both sides: 64 bytes are refused with both files left as they were,
// while 65 bytes replace the destination and the work file disappears.
TEST(VideoAudioCachePublication, OnlyUsableFilesReplaceTheirDestination) {
    Files files;
    const QString destination = files.path("raw-k.caf");
    writeFile(destination, QByteArray(100, 'o'));
    const QString small = files.path(".raw-small.caf");
    writeFile(small, QByteArray(64, 'n'));
    try {
        VideoAudioMixService::publish(small, destination, CancellationToken::create());
        ADD_FAILURE() << "64 bytes were published";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Не удалось сохранить подготовленный звук."));
    }
    EXPECT_TRUE(QFile::exists(small));
    EXPECT_EQ(readFile(destination), QByteArray(100, 'o'));

    const QString work = files.path(".raw-work.caf");
    writeFile(work, QByteArray(65, 'n'));
    VideoAudioMixService::publish(work, destination, CancellationToken::create());
    EXPECT_EQ(readFile(destination), QByteArray(65, 'n'));
    EXPECT_FALSE(QFile::exists(work));
}

TEST(VideoAudioCachePruning, OldestUnretainedFilesGoUntilTheTotalFits) {
    constexpr qint64 gib = 1LL << 30;
    struct Case {
        const char* what;
        qint64 extraBytes;
        QStringList removed;
    };
    for (const Case& c : std::vector<Case>{
             {"exactly the budget", 0, {}},
             {"one byte over", 1, {QStringLiteral("rms-old.json")}},
         }) {
        Files files;
        const QString cache = files.folder.path();
        // The four counted files total 8 GiB plus extraBytes. One byte over, raw-kept.caf is the
        // oldest but retained, so rms-old.json is next in age, and removing it is enough.
        makeFile(files.path("rms-old.json"), 2 * gib + c.extraBytes, 1'000);
        makeFile(files.path("raw-kept.caf"), 2 * gib, 500);
        makeFile(files.path("duck-new.caf"), 2 * gib, 3'000);
        makeFile(files.path("base-reference-b.caf"), 2 * gib, 2'000);
        // Neither counted nor touched, however large or old.
        makeFile(files.path("raw-x.wav"), 50 * gib, 1);
        makeFile(files.path("clock48-480000.caf"), 50 * gib, 1);
        makeFile(files.path(".raw-ABC.caf"), 50 * gib, 1);
        // A folder whose name looks like a cache file has to survive as well.
        QDir(cache).mkdir(QStringLiteral("duck-folder.caf"));
        // Taken before the link and "sub" exist, so both are added to the expected names below.
        const QStringList before = names(cache);
        // The retained file given through a link and through "..".
        QDir(cache).mkdir(QStringLiteral("sub"));
        QFile::link(files.path("raw-kept.caf"), files.path("link.caf"));
        // If these paths were not resolved to raw-kept.caf, that file would be deleted first as
        // the oldest.
        VideoAudioMixService::pruneCache(
            cache, {files.path("link.caf"), files.path("sub/../raw-kept.caf")});
        QStringList expected = before;
        for (const QString& name : c.removed)
            expected.removeAll(name);
        expected << QStringLiteral("link.caf") << QStringLiteral("sub");
        expected.sort();
        EXPECT_EQ(names(cache), expected) << c.what;
    }
}

TEST(VideoAudioCachePruning, EqualDatesGoInListingOrderAndRetainedFilesAloneFail) {
    Files files;
    const QString cache = files.folder.path();
    makeFile(files.path("raw-a.caf"), 100, 1'000);
    makeFile(files.path("raw-b.caf"), 100, 1'000);
    makeFile(files.path("raw-c.caf"), 100, 1'000);
    // The dates are equal, so the unsorted listing decides which file goes, and it has to be read
    // before pruning. Removing one file takes 300 bytes down to exactly the budget of 200.
    const QStringList listed = QDir(cache).entryList(QDir::Files, QDir::Unsorted);
    VideoAudioMixService::pruneCache(cache, {}, 200);
    EXPECT_FALSE(QFile::exists(files.path(listed.front().toUtf8().constData())));
    EXPECT_EQ(names(cache).size(), 2);

    const QStringList left = names(cache);
    try {
        // Both remaining files are retained and total 200 bytes, so nothing may be deleted to
        // reach 150 and the call has to throw.
        VideoAudioMixService::pruneCache(
            cache,
            {files.path(left[0].toUtf8().constData()), files.path(left[1].toUtf8().constData())},
            150);
        ADD_FAILURE() << "retained files over the budget passed";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Активный кеш звука превышает 8 ГБ. Уменьшите "
                                                  "длительность добавленных дорожек."));
    }
    // The failed call must not have removed either retained file.
    EXPECT_EQ(names(cache), left);
}

} // namespace
