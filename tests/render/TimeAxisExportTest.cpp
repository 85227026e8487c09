/*
 * Checks on real video files that an exported cut opens on the right picture. A precise cut must
 * open on the frame shown at IN, a lossless one on the key frame at or before that frame. The
 * expected pictures and times come from decoding the source with ffmpeg, apart from the exporter,
 * and are compared with the first frame of each written file by luma PSNR. The test runs once per
 * listed file and is skipped where the file is not installed.
 */
#include "render/FragmentExporter.h"

#include "editor/assembly/StandardExportStages.h"
#include "platform/av/MediaAsset.h"
#include "render/WrittenLengthError.h"
#include "support/AwaitTask.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/PrivateTemporaryFolder.h"
#include "support/TimeAxisFiles.h"
#include "tools/ToolLocator.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace morvane {
namespace {

namespace Reference = test::FfmpegReference;

using Fixture = test::TimeAxisFile;

// The first frame ffmpeg decodes from a file.
QImage firstFrame(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map"),
                  QStringLiteral("0:v:0"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                  QStringLiteral("-f"), QStringLiteral("image2pipe"), QStringLiteral("-c:v"),
                  QStringLiteral("png"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                  QStringLiteral("-")});
    ffmpeg.waitForFinished(120000);
    QImage image;
    image.loadFromData(ffmpeg.readAllStandardOutput(), "PNG");
    // The colour space is dropped and the format fixed, so the comparison rests on plain pixel
    // values.
    image.setColorSpace(QColorSpace());
    return image.convertToFormat(QImage::Format_RGB888);
}

// When the last key frame ffmpeg decodes at or before `seconds` is shown.
double keyFrameBefore(const QString& path, double seconds) {
    // Times are counted from the media's start, so with a start of 0.5 a key frame stamped 2.5 is
    // at 2.0. The 1e-6 lets a key frame exactly at `seconds` count despite rounding, and the
    // result stays 0 if none qualifies.
    const double start = Reference::mediaStart(path);
    double key = 0;
    for (const double time : Reference::decodedKeyFrameTimes(path))
        if (time - start <= seconds + 1e-6)
            key = std::max(key, time - start);
    return key;
}

class TimeAxisExport : public testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        source = GetParam().path();
        // This comes before the assertions so that a missing sample skips the test instead of
        // failing it.
        if (!QFile::exists(source))
            GTEST_SKIP() << source.toStdString() << " is missing (the opencv-doc package)";
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
    }

    FragmentExportRequest request(ExportMode mode, const QString& name, double start,
                                  double duration) const {
        FragmentExportRequest r;
        r.stages = standardExportStages();
        r.executable = ffmpeg;
        r.input = source;
        r.output = folder.filePath(name);
        r.mode = mode;
        r.startTime = start;
        r.duration = duration;
        return r;
    }

    test::PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    QString source;
};

TEST_P(TimeAxisExport, CutsStartOnTheFrameShownAtIn) {
    // What the editor takes for the length: the engine's.
    const double length = av::MediaAsset::open(source).readableEnd();
    // IN between two frames' starts, a little before the middle.
    const double in = std::floor(length * 0.45) + 0.013;
    // For a length of 10 s IN is 4 + 0.013 = 4.013; at 25 fps, with frames starting at 4.00 and
    // 4.04, the one from 4.00 is expected.
    const Reference::ShownFrame atIn = Reference::frameShownAt(source, in);
    ASSERT_FALSE(atIn.image.isNull());

    const auto token = CancellationToken::create();
    // Files marked this way leave out the precise cut, but the lossless one below still runs.
    if (!GetParam().lengthCheckFails) {
        const FragmentExportRequest precise =
            request(ExportMode::precise, QStringLiteral("precise.mp4"), in, 1.0);
        test::waitForTask(FragmentExporter::exportFragment(precise, token));
        EXPECT_GE(test::lumaPsnr(firstFrame(precise.output), atIn.image), 35);
    }

    // A lossless cut to the end of what the file holds, into the source's own container,
    // starts on the key frame before.
    const FragmentExportRequest lossless =
        request(ExportMode::lossless, QStringLiteral("lossless.") + QFileInfo(source).suffix(), in,
                length - in);
    // A length error is turned into a test failure that carries its own description.
    try {
        test::waitForTask(FragmentExporter::exportFragment(lossless, token));
    } catch (const WrittenLengthError& error) {
        FAIL() << error.errorDescription().toStdString();
    }
    // ffprobe writes times to a microsecond, rounded: half a millisecond on is inside the frame.
    const Reference::ShownFrame key =
        Reference::frameShownAt(source, keyFrameBefore(source, atIn.time) + 0.0005);
    // The key frame is sought from the shown frame's time, not from IN. With IN at 4.013, a frame
    // at 4.00 and key frames at 3.2 and 4.8, the reference is read at 3.2005.
    EXPECT_GE(test::lumaPsnr(firstFrame(lossless.output), key.image), 35);
}

INSTANTIATE_TEST_SUITE_P(Files, TimeAxisExport, testing::ValuesIn(test::timeAxisFiles()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // among the files and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace morvane
