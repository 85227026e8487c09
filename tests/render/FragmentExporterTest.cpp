/*
 * Exports fragments with the real ffmpeg and checks both the argument lists and the files that
 * come out. A typical test fills a request through the fixture, reads the arguments from
 * FragmentExporter::command, then exports the same request with run() and probes the result. Smart
 * scenes and mixed sound have no single command, so there the empty answer is expected. The
 * failure tests check the error case, that an existing destination keeps its content, and that no
 * staged or work file is left. Source files are generated by ffmpeg with known times and pictures,
 * which is where the expected numbers come from.
 */
#include "render/FragmentExporter.h"

#include "core/FragmentExportError.h"
#include "core/KeyframeMath.h"
#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "editor/assembly/StandardExportStages.h"
#include "platform/CancelledError.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/PacketIndex.h"
#include "reframe/VerticalReframe.h"
#include "render/WrittenLengthError.h"
#include "support/ExportTestSupport.h"
#include "support/FfmpegReference.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/ProcessTestSupport.h"
#include "tools/FFprobeService.h"
#include "tools/SourceDataEnd.h"
#include "tools/ToolLocator.h"
#include "tools/TruncatedSourceError.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <unistd.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// One frame at 30 fps, about 33 ms, the unit of many tolerances below. It fits only sources
// generated at that rate.
constexpr double frame = 1.0 / 30;

// Gives each test its own output folder, temporary folder and cancellation token, and the two
// located tools. The helpers share the one token, so once a test cancels it, each later call in
// that test is cancelled too.
class FragmentExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const auto tools = ToolLocator::locateMediaTools();
        // A fatal failure in SetUp keeps the test's body from running, so the tests may use both
        // paths without checking them; they are dereferenced only after this line.
        ASSERT_TRUE(tools.isComplete());
        ffmpeg = *tools.ffmpeg;
        ffprobe = *tools.ffprobe;
    }

    FragmentExportRequest request(const QString& input, const QString& output, double start,
                                  double duration) const {
        // The mode stays at the request's default, which copies the streams where nothing has to
        // be drawn. A test of the encoder has to set ExportMode::precise itself.
        FragmentExportRequest r;
        r.stages = standardExportStages();
        r.executable = ffmpeg;
        r.input = input;
        r.output = output;
        r.startTime = start;
        r.duration = duration;
        return r;
    }

    QStringList arguments(const FragmentExportRequest& r) {
        const std::optional<FragmentCommand> command =
            waitForTask(FragmentExporter::command(r, token));
        // Having no single command counts as a failure here, and the empty list only lets the test
        // go on. Requests that take several commands must call FragmentExporter::command directly.
        // Exceptions pass through to the caller, which the refusal tests rely on.
        EXPECT_TRUE(command.has_value());
        return command ? command->arguments : QStringList();
    }

    // Waits for the export to end and lets its exception out, so the tests can catch the error
    // that the task ended with.
    void run(FragmentExportRequest r) { waitForTask(FragmentExporter::exportFragment(r, token)); }

    QString path(const QString& name) const { return folder.filePath(name); }

    // The work files that may exist in the private temporary folder after an export.
    QStringList workLeftovers() const {
        return temporary.entries().filter(QStringLiteral("Morvane-"));
    }
    QStringList stagedLeftovers() const {
        // The staged file's name begins with a dot, which makes it hidden on Unix. Without
        // QDir::Hidden the list would be empty even if such a file were left.
        return QDir(folder.path())
            .entryList({QStringLiteral(".Morvane-*")}, QDir::Files | QDir::Hidden);
    }

    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    QString ffprobe;
    CancellationTokenPtr token = CancellationToken::create();
};

// These eight arguments open the command, so index 8 is the first one that depends on the request:
// "-ss" for a seek of the input, or "-i" without one.
const QStringList head = {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"),    QStringLiteral("error"),
                          QStringLiteral("-y"),           QStringLiteral("-progress"),
                          QStringLiteral("pipe:1"),       QStringLiteral("-nostats")};

// A 9:16 plan over [start, end] of a 640×360 source whose crop centre moves from x0 to x1.
VerticalReframe cropPath(double start, double end, double x0, double x1) {
    VerticalReframe plan;
    plan.start = start;
    plan.end = end;
    plan.sourceWidth = 640;
    plan.sourceHeight = 360;
    plan.subject = SubjectBox{0.4, 0.3, 0.2, 0.4};
    plan.outputWidth = 720;
    // Two samples are enough, as the centre between them is interpolated. From 0.2 to 0.8 over 0
    // to 3 s it stands at 0.3 at 0.5 s: 0.2 + 0.6 × 0.5 / 3. The vertical centre stays in the
    // middle.
    plan.samples = CowVector<ReframeSample>{{start, x0, 0.5, true, std::nullopt},
                                            {end, x1, 0.5, true, std::nullopt}};
    return plan;
}

SmartPanel panel(SubjectBox source, SubjectBox destination) {
    // Both boxes are x, y, width and height as parts of the whole picture: {0, 0.5, 1, 0.5} as a
    // destination is the lower half of the output.
    SmartPanel p;
    p.source = source;
    p.destination = destination;
    return p;
}

TEST_F(FragmentExporterTest, LosslessCutStartsOnTheKeyFrameAndKeepsEveryStream) {
    const QString source = MediaFixtures::twoAudioStreams();
    const QString output = path(QStringLiteral("cut.mkv"));
    FragmentExportRequest r = request(source, output, 1.0, 1.0);
    const QStringList args = arguments(r);
    EXPECT_EQ(args.mid(0, 8), head);
    // The copy seeks the key frame before IN and lasts to OUT: 0.821 s, as Matroska moved the
    // file by the sound's priming.
    EXPECT_EQ(args.mid(8, 2), (QStringList{QStringLiteral("-ss"), QStringLiteral("0.821000")}));
    // The length is counted from the seek and not from IN: 1.0 + 1.0 − 0.821 = 1.179, so the copy
    // still ends at OUT. Mapping all of input 0 is what keeps both sounds. The last argument is
    // the staged file, whose name changes from run to run, so it is taken from the list itself.
    EXPECT_EQ(
        args.mid(12, 11),
        (QStringList{QStringLiteral("-t"), QStringLiteral("1.179000"), QStringLiteral("-map"),
                     QStringLiteral("0"), QStringLiteral("-map_metadata"), QStringLiteral("0"),
                     QStringLiteral("-map_chapters"), QStringLiteral("0"), QStringLiteral("-c"),
                     QStringLiteral("copy"), args.back()}));

    // Starts outside the range of progress, so an export that reports nothing at all fails the
    // check for 1.0.
    double last = -1;
    r.onProgress = [&](double p) { last = p; };
    run(r);
    EXPECT_EQ(last, 1.0);
    const QJsonObject answer = probe(output);
    EXPECT_EQ(streamTypes(answer), streamTypes(probe(source)));
    // Key frames every 0.4 s: the copy begins on the key frame at 0.8 s, before IN, so the
    // picture holds at least the 1.2 s up to OUT (with the encoder's reordering delay on top).
    EXPECT_GE(formatDuration(answer), 1.2 - frame);
    // A copy that began one key frame earlier, at 0.4 s, would last at least 1.6 s and so fail
    // here.
    EXPECT_LE(formatDuration(answer), 1.5);
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

TEST_F(FragmentExporterTest, LosslessCopiesStartOnTheAnnouncedKeyFrameInEveryContainer) {
    // Seeking the input lands a key frame early in AVI and Matroska when frames are reordered;
    // the copy must still begin with the key frame the editor announces for IN.
    std::mt19937 random(20240611);
    // The fixed seed above makes a failing IN point come up again on the next run. The range
    // leaves room on both sides of each IN, for a key frame before it and for a cut of 1.5 s after
    // it.
    std::uniform_real_distribution<double> inPoint(0.5, 5.5);
    for (const QString& source : {packedAvi(), reorderedMp4(), reorderedMkv()}) {
        SCOPED_TRACE(QFileInfo(source).fileName().toStdString());
        const MediaInfo info = waitForTask(FFprobeService::mediaInfo(source, ffprobe, token));
        // The key frames the editor announces: those of the media engine's packet index.
        const av::MediaAsset asset = av::MediaAsset::open(source);
        std::vector<double> keyframes =
            asset.packetIndex(asset.firstVideoTrack()->id)->keyFrameTimes();
        // The packet index counts in the file's own times, while requests count from the start of
        // the timeline. Without this shift the key frames of a file that does not start at zero
        // would be asked for at the wrong place.
        for (double& time : keyframes)
            time -= info.timelineStart;
        const QStringList sourcePictures = keyPictures(source);
        // The loop below uses a key frame's index in one list to find its picture in the other, so
        // the lists must match one to one.
        ASSERT_EQ(sourcePictures.size(), qsizetype(keyframes.size()));
        for (int i = 0; i < 4; ++i) {
            const double in = inPoint(random);
            // The dereference needs a key frame at or before IN. The search for it below compares
            // doubles exactly, which works because the value is taken from the same list.
            const double keyframe = *KeyframeMath::previousKeyframe(in, keyframes);
            const double out = in + 1.5;
            const QString output =
                path(QStringLiteral("copy-%1.").arg(i) + QFileInfo(source).suffix());
            // The request starts on the key frame and not on IN, so the length grows by the
            // distance between them and OUT stays where it was.
            run(request(source, output, keyframe, out - keyframe));
            const auto announced =
                std::find(keyframes.begin(), keyframes.end(), keyframe) - keyframes.begin();
            const QStringList written = keyPictures(output);
            ASSERT_FALSE(written.isEmpty());
            // Compares the pictures and not their times: a container may shift the times, but the
            // wrong key frame shows another picture.
            EXPECT_EQ(written.front(), sourcePictures[announced])
                << "IN " << in << ", announced key frame " << keyframe;
            // A key frame early or late adds or takes away 0.96 s; reordered frames and sound
            // reach up to about 0.3 s past the picture's end.
            EXPECT_NEAR(formatDuration(probe(output)), out - keyframe, 0.48) << "IN " << in;
        }
    }
    EXPECT_TRUE(stagedLeftovers().isEmpty());
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
}

TEST_F(FragmentExporterTest, ACutOffSourceIsAnErrorAndNothingIsPublished) {
    // A download cut to 30 % still promises 10 s; ffmpeg copies or encodes what is there and
    // ends without an error. The source's data is found to end early before anything runs, and
    // the written file's length check behind it refuses what is short all the same.
    const QString source = cutOffDownload(0.3);
    const QString output = path(QStringLiteral("kept.mp4"));
    {
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Stands in the destination before the exports run, so that the read at the end shows
        // whether a refused export touched it.
        file.write("the user's old file");
    }
    for (const ExportMode mode : {ExportMode::lossless, ExportMode::precise}) {
        // The fragment runs from 1.2 to 8.0 s. That is inside the 10 s the file promises but far
        // beyond the roughly 3 s it holds, so it passes as a range and fails only on the data.
        FragmentExportRequest r = request(source, output, 1.2, 6.8);
        r.mode = mode;
        try {
            run(r);
            ADD_FAILURE() << "published a file that ends early";
        } catch (const TruncatedSourceError& error) {
            // 30 % of the bytes of a 10 s file hold about 3 s. The bounds leave half a second on
            // each side, as bytes and time do not run exactly in step.
            EXPECT_GT(error.dataEnd(), 2.5);
            EXPECT_LT(error.dataEnd(), 3.5);
            EXPECT_TRUE(
                error.errorDescription().contains(TimecodeFormatter::string(error.dataEnd())));
        }
        try {
            // This entry goes on without the check of the source's end that stopped run() above,
            // so the length check of the written file is reached and can be tested by itself.
            waitForTask(FragmentExporter::exportReachedFragment(r, token));
            ADD_FAILURE() << "published a file that ends early";
        } catch (const WrittenLengthError& error) {
            EXPECT_EQ(error.errorCase(), WrittenLengthError::Case::shorter);
            EXPECT_NEAR(error.expectedLength(), 6.8, 0.001);
            // From 1.2 s to the data's end near 3 s there are about 1.8 s to write, well under the
            // 6.8 s expected.
            EXPECT_LT(error.writtenLength(), 3.0);
            // The compared text stops in the middle of the time, so the message is fixed but not
            // the exact length that ffmpeg managed to write.
            EXPECT_TRUE(error.errorDescription().startsWith(
                QStringLiteral("Записанный файл короче фрагмента: 00:00:0")))
                << error.errorDescription().toStdString();
        }
    }
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the user's old file"));
    EXPECT_TRUE(stagedLeftovers().isEmpty());
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();

    // What the cut-off file holds exports as usual.
    run(request(source, output, 0.4, 1.2));
    // The fragment ends at 1.6 s, before the data does. This shows that the refusal above depends
    // on the range asked for and not on the file being cut off.
    EXPECT_NEAR(formatDuration(probe(output)), 1.2, 0.2);
}

// 6 s of 320×240 testsrc2 at 30 fps, H.264 with two B-frames (so the first picture decodes
// before it is shown) and a key frame every second, with a 1 kHz tone as AAC at 44.1 kHz (whose
// priming the MP4 edit list hides): in MP4, or stream-copied into Matroska.
QString reorderedWithPriming(const QString& extension) {
    // The Matroska file is a stream copy of this MP4, so both hold the same packets and a
    // difference between the two runs comes from how the containers store times.
    const QString mp4 =
        MediaFixtures::make(QStringLiteral("primed-6s.mp4"),
                            {QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("testsrc2=size=320x240:rate=30:duration=6"),
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=1000:sample_rate=44100:duration=6"),
                             QStringLiteral("-c:v"),
                             QStringLiteral("libx264"),
                             QStringLiteral("-preset"),
                             QStringLiteral("veryfast"),
                             QStringLiteral("-bf"),
                             QStringLiteral("2"),
                             QStringLiteral("-g"),
                             QStringLiteral("30"),
                             QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"),
                             QStringLiteral("-c:a"),
                             QStringLiteral("aac")});
    if (extension == u"mp4")
        return mp4;
    return MediaFixtures::make(QStringLiteral("primed-6s.") + extension,
                               {QStringLiteral("-i"), mp4, QStringLiteral("-map"),
                                QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy")});
}

TEST_F(FragmentExporterTest, ALosslessCopyLastsItsFragmentWithPictureAndSoundStartingTogether) {
    for (const QString& extension : {QStringLiteral("mp4"), QStringLiteral("mkv")}) {
        const QString source = reorderedWithPriming(extension);
        const MediaInfo info = waitForTask(FFprobeService::mediaInfo(source, ffprobe, token));
        const av::MediaAsset asset = av::MediaAsset::open(source);
        std::vector<double> keyframes =
            asset.packetIndex(asset.firstVideoTrack()->id)->keyFrameTimes();
        for (double& time : keyframes)
            time -= info.timelineStart;
        // The middle cut below starts at the third key frame and needs one after it. With a key
        // frame every second, 6 s give more than enough.
        ASSERT_GE(keyframes.size(), 4u);
        const double end = formatDuration(probe(source));
        struct Cut {
            const char* name;
            double start;
            double end;
        };
        // The editor starts a lossless fragment on the key frame at or before IN. A Matroska
        // source seeks a key frame early and is cut again with the seek on the output side,
        // whose picture begins a reordering delay after the sound (not covered here).
        std::vector<Cut> cuts{{"whole clip", 0, end}};
        if (extension == u"mp4")
            cuts.push_back({"middle", keyframes[2], 4.5});
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(extension.toStdString() + ", " + cut.name);
            const QString output = path(QStringLiteral("lossless.") + extension);
            run(request(source, output, cut.start, cut.end - cut.start));
            const QJsonObject answer = probe(output);
            const double picture = streamStart(answer, QStringLiteral("video"));
            const double sound = streamStart(answer, QStringLiteral("audio"));
            // This is not implied by the two checks that follow: two starts that each lie within a
            // frame of zero may still be almost two frames apart.
            EXPECT_NEAR(picture, sound, frame);
            EXPECT_NEAR(picture, 0, frame);
            EXPECT_NEAR(sound, 0, frame);
            // A copy ends on the packets decoded before OUT: the last of them may be shown up
            // to the reordering delay and the B-frames' span after OUT.
            const double length = formatDuration(answer) - std::min(picture, sound);
            // The whole clip has no packets after OUT, so its length is held to one frame. The
            // middle cut may run over: for one from 2 to 4.5 s, between 2.467 and 2.634 s are
            // accepted.
            if (cut.start == 0) {
                EXPECT_NEAR(length, cut.end - cut.start, frame);
            } else {
                EXPECT_GE(length, cut.end - cut.start - frame);
                EXPECT_LE(length, cut.end - cut.start + 4 * frame + 0.001);
            }
        }
    }
}

// 20 s of noisy 320×240 testsrc2 (nearly 1 MB a second) with a 1 kHz tone, H.264 with a key
// frame every second and AAC, its index first, cut to its first half: a download that stopped.
QString noisyCutOffDownload() {
    const QString whole =
        MediaFixtures::make(QStringLiteral("noisy-download-20s.mp4"),
                            {QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("testsrc2=size=320x240:rate=30:duration=20"),
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=20"),
                             QStringLiteral("-vf"),
                             QStringLiteral("noise=alls=30:allf=t"),
                             QStringLiteral("-c:v"),
                             QStringLiteral("libx264"),
                             QStringLiteral("-preset"),
                             QStringLiteral("veryfast"),
                             QStringLiteral("-g"),
                             QStringLiteral("30"),
                             QStringLiteral("-pix_fmt"),
                             QStringLiteral("yuv420p"),
                             QStringLiteral("-c:a"),
                             QStringLiteral("aac"),
                             QStringLiteral("-movflags"),
                             QStringLiteral("+faststart")});
    const QString cut = MediaFixtures::folder() + QStringLiteral("/noisy-download-20s-50pc.mp4");
    // The half is written under a name with the process number and then renamed, so another test
    // process sees either no file or a finished one. QFile::rename does not replace an existing
    // file, so the first one to finish stays.
    if (!QFile::exists(cut)) {
        QFile from(whole);
        const QString part = cut + QStringLiteral(".part-") + QString::number(getpid());
        QFile to(part);
        EXPECT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly));
        to.write(from.read(from.size() / 2));
        to.close();
        QFile::rename(part, cut);
    }
    return cut;
}

TEST_F(FragmentExporterTest, ACutOffSourceIsRefusedWithoutReadingTheWrittenFileAgain) {
    // The bytes read by the export (its ffmpeg run and every check) against those read by the
    // same ffmpeg command alone: the difference is what the checks read. Reading the written
    // file once more would add its whole size.
    const QString source = noisyCutOffDownload();
    // The fragment ends at 19.5 s, within the 20 s that the index promises, while the data stops
    // around the middle.
    FragmentExportRequest r = request(source, path(QStringLiteral("refused.mp4")), 0.5, 19.0);
    r.mode = ExportMode::precise;
    std::int64_t written = 0;
    std::int64_t bare = 0;
    {
        const std::optional<FragmentCommand> command =
            waitForTask(FragmentExporter::command(r, token));
        ASSERT_TRUE(command);
        // The counter only grows, so a run is measured by a difference. It is read again after
        // ffmpeg has ended, which puts the whole run between the two readings.
        const std::int64_t before = bytesRead();
        QProcess ffmpegRun;
        ffmpegRun.start(ffmpeg, command->arguments);
        ASSERT_TRUE(ffmpegRun.waitForFinished(120000));
        ASSERT_EQ(ffmpegRun.exitCode(), 0);
        bare = bytesRead() - before;
        // The size is taken from the staged file that this bare run wrote. It is the yardstick for
        // the export's run below, which has the same arguments apart from the file's name.
        written = QFileInfo(command->staged).size();
    }
    // A large file keeps the comparison below meaningful: half of it is over 500 000 bytes, far
    // more than a look at an index or at a file's ends.
    ASSERT_GT(written, 1'000'000);

    const std::int64_t before = bytesRead();
    try {
        // The written file's length check, behind the check of where the source's data ends.
        waitForTask(FragmentExporter::exportReachedFragment(r, token));
        ADD_FAILURE() << "published a file that ends early";
    } catch (const WrittenLengthError& error) {
        EXPECT_EQ(error.errorCase(), WrittenLengthError::Case::shorter);
        EXPECT_TRUE(
            error.errorDescription().startsWith(QStringLiteral("Записанный файл короче фрагмента")))
            << error.errorDescription().toStdString();
    }
    // The export's total less the bare run leaves what the checks read. Half the file is the
    // limit, so one more full reading would fail even if the two ffmpeg runs differed a little.
    const std::int64_t checks = bytesRead() - before - bare;
    EXPECT_LT(checks, written / 2) << "the written file has " << written << " bytes";
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

// 12 s of a 640×360 picture under heavy noise whose brightness climbs with time, at 30 fps, with
// a 1 kHz tone: H.264 with one key frame, at the start, so a frame late in it decodes only from
// there.
QString climbingBrightness() {
    // The brightness runs from −0.4 at 0 s to 0.4 at 12 s, evaluated anew for each frame, so two
    // moments can be told apart by the picture: 5 s and 7 s differ by 2/15, about 0.13. A key
    // frame distance of 1000 exceeds the 360 frames, and a scene threshold of 0 keeps the encoder
    // from adding key frames at changes of the picture.
    return MediaFixtures::make(
        QStringLiteral("climbing-brightness-12s.mp4"),
        {QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=640x360:rate=30:duration=12,"
                        "eq=brightness='t/15-0.4':eval=frame,noise=alls=20:allf=t"),
         QStringLiteral("-f"),
         QStringLiteral("lavfi"),
         QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=12"),
         QStringLiteral("-c:v"),
         QStringLiteral("libx264"),
         QStringLiteral("-preset"),
         QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"),
         QStringLiteral("-g"),
         QStringLiteral("1000"),
         QStringLiteral("-sc_threshold"),
         QStringLiteral("0"),
         QStringLiteral("-c:a"),
         QStringLiteral("aac")});
}

// ffmpeg's "framemd5" lines of one stream of a file: each frame's time, length and MD5.
QStringList frameDigests(const QString& file, const QString& stream) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                  QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-map"),
                  stream, QStringLiteral("-f"), QStringLiteral("framemd5"), QStringLiteral("-")});
    EXPECT_TRUE(ffmpeg.waitForFinished(120000));
    QStringList lines;
    // Lines with "#" are the format's header. Without them the list has one line for each frame,
    // so its size is a frame count.
    for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << QString::fromUtf8(line);
    return lines;
}

TEST_F(FragmentExporterTest, APreciseCutWritesTheFramesOfTheBareEncode) {
    // What the export adds to its encode (the frame log, the options and the checks) changes
    // no frame: picture and sound match the same encode typed by hand, frame by frame, in
    // content and in time.
    const QString source = climbingBrightness();
    FragmentExportRequest r = request(source, path(QStringLiteral("ours.mp4")), 5.0, 2.0);
    r.mode = ExportMode::precise;
    run(r);
    const QString bare = path(QStringLiteral("bare.mp4"));
    QProcess typed;
    // These options have to follow those of the exporter's precise encode. A changed preset,
    // quality or sound rate there needs the same change here, or the digests differ although the
    // export is right.
    typed.start(ffmpeg, {QStringLiteral("-hide_banner"),
                         QStringLiteral("-loglevel"),
                         QStringLiteral("error"),
                         QStringLiteral("-ss"),
                         QStringLiteral("5"),
                         QStringLiteral("-i"),
                         source,
                         QStringLiteral("-t"),
                         QStringLiteral("2"),
                         QStringLiteral("-map"),
                         QStringLiteral("0:0"),
                         QStringLiteral("-map"),
                         QStringLiteral("0:a?"),
                         QStringLiteral("-c:v"),
                         QStringLiteral("libx264"),
                         QStringLiteral("-preset"),
                         QStringLiteral("fast"),
                         QStringLiteral("-crf"),
                         QStringLiteral("18"),
                         QStringLiteral("-pix_fmt"),
                         QStringLiteral("yuv420p"),
                         QStringLiteral("-c:a"),
                         QStringLiteral("aac"),
                         QStringLiteral("-b:a"),
                         QStringLiteral("192k"),
                         QStringLiteral("-movflags"),
                         QStringLiteral("+faststart"),
                         bare});
    ASSERT_TRUE(typed.waitForFinished(120000));
    ASSERT_EQ(typed.exitCode(), 0) << typed.readAllStandardError().toStdString();
    for (const QString& stream : {QStringLiteral("0:v"), QStringLiteral("0:a")}) {
        const QStringList ours = frameDigests(r.output, stream);
        if (stream == u"0:v") {
            // 2 s at 30 fps are 60 frames. The sound is cut into frames of another length, so for
            // it only a list with something in it is asked for.
            EXPECT_EQ(ours.size(), 60);
        }
        EXPECT_FALSE(ours.isEmpty()) << stream.toStdString();
        // Each line holds the time as well as the digest, so a frame that is right but shifted
        // fails too.
        EXPECT_EQ(ours, frameDigests(bare, stream)) << stream.toStdString();
    }
}

TEST_F(FragmentExporterTest, APreciseCutsFirstFrameIsMatchedWithoutDecodingTheSourceAgain) {
    // The frame at 9 s decodes from the key frame at 0: the old check read three quarters of
    // the source again. Beside the bytes that its own ffmpeg run reads, the export now reads
    // only the source's index and the written file's ends.
    const QString source = climbingBrightness();
    const std::int64_t size = QFileInfo(source).size();
    // The limits below are a fifth of this size, at least 800 000 bytes, which leaves room for
    // reading an index but not for decoding up to 9 s.
    ASSERT_GT(size, 4'000'000);
    FragmentExportRequest r = request(source, path(QStringLiteral("late.mp4")), 9.0, 1.0);
    r.mode = ExportMode::precise;
    std::int64_t bare = 0;
    {
        const std::optional<FragmentCommand> command =
            waitForTask(FragmentExporter::command(r, token));
        ASSERT_TRUE(command);
        // The first-frame check matches the packet position that ffmpeg logs. Without an expected
        // position the test would measure an export that has nothing to match.
        ASSERT_TRUE(command->firstFramePosition);
        const std::int64_t before = bytesRead();
        QProcess ffmpegRun;
        ffmpegRun.start(ffmpeg, command->arguments);
        ASSERT_TRUE(ffmpegRun.waitForFinished(120000));
        ASSERT_EQ(ffmpegRun.exitCode(), 0);
        bare = bytesRead() - before;
    }
    // Where the source's data ends is read from its end packets before the run: about its last
    // second, whatever the fragment.
    const std::int64_t beforeEnds = bytesRead();
    // Reading the data's end is measured by itself, so that its share can be taken off below and
    // the last limit covers only the remaining checks.
    ASSERT_TRUE(SourceDataEnd::read(source, token));
    const std::int64_t ends = bytesRead() - beforeEnds;
    EXPECT_LT(ends, size / 5);
    const std::int64_t before = bytesRead();
    run(r);
    // The export's total, less ffmpeg's own reading and less the look at the data's end. The old
    // way of decoding from 0 to 9 s would add about three quarters of the source.
    const std::int64_t checks = bytesRead() - before - bare - ends;
    EXPECT_LT(checks, size / 5) << "the source has " << size << " bytes";
    EXPECT_TRUE(QFileInfo::exists(r.output));
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
}

TEST_F(FragmentExporterTest, APreciseCutThatStartsOnAnotherFrameIsRefused) {
    // An ffmpeg that seeks two seconds past what it is told: its log names another packet, and
    // the pictures then show another moment (two seconds brighter).
    const QString wrapper = path(QStringLiteral("ffmpeg-late"));
    {
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Adds 2 to the value after each "-ss" and hands on the other arguments untouched. The
        // quoted array keeps paths with spaces whole, and exec lets ffmpeg take the script's
        // place, so its exit code and output reach the exporter directly.
        script.write("#!/bin/bash\n"
                     "args=(\"$@\")\n"
                     "for i in \"${!args[@]}\"; do\n"
                     "  if [ \"${args[$i]}\" = -ss ]; then\n"
                     "    args[$((i+1))]=$(awk \"BEGIN { print ${args[$((i+1))]} + 2 }\")\n"
                     "  fi\n"
                     "done\n"
                     "exec \"" +
                     ffmpeg.toUtf8() + "\" \"${args[@]}\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString source = climbingBrightness();
    // The wrapper makes this cut begin at 7 s. The source lasts 12 s, so the written file still
    // has its full second: the length check has nothing to object to, and only the first frame
    // gives the shift away.
    FragmentExportRequest r = request(source, path(QStringLiteral("moved.mp4")), 5.0, 1.0);
    r.mode = ExportMode::precise;
    r.executable = wrapper;
    try {
        run(r);
        ADD_FAILURE() << "published a cut that starts two seconds late";
    } catch (const WrittenLengthError& error) {
        // The case matters as much as the type: the same error type also reports a file that is
        // too short.
        EXPECT_EQ(error.errorCase(), WrittenLengthError::Case::startsElsewhere)
            << error.errorDescription().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(r.output));
    EXPECT_TRUE(stagedLeftovers().isEmpty());
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
}

TEST_F(FragmentExporterTest, AnOddSizedPictureIsPaddedToEvenSides) {
    // The odd sides need yuv444p, as yuv420p halves the colour planes in both directions and
    // libx264 takes only even sides for it. The export writes yuv420p, hence the padding.
    const QString source = MediaFixtures::make(
        QStringLiteral("odd-sides-321x241.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=2,scale=321:241"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv444p")});
    const QString output = path(QStringLiteral("odd.mp4"));
    FragmentExportRequest r = request(source, output, 0.5, 1.0);
    r.mode = ExportMode::precise;
    const QStringList args = arguments(r);
    const qsizetype vf = args.indexOf(QStringLiteral("-vf"));
    ASSERT_GE(vf, 0);
    // Rounds each side up to the next even number: ceil(321 / 2) × 2 = 322 and ceil(241 / 2) × 2 =
    // 242. It stands at the end of the encoded branch, after the split, so the branch that logs
    // the first frame is not padded.
    EXPECT_TRUE(args[vf + 1].endsWith(QStringLiteral("[encoded]pad=ceil(iw/2)*2:ceil(ih/2)*2")))
        << args[vf + 1].toStdString();
    run(r);
    const QJsonObject video = firstStream(probe(output), QStringLiteral("video"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 322);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 242);
}

TEST_F(FragmentExporterTest, PreciseCutLastsItsDurationWithinOneFrame) {
    const QString output = path(QStringLiteral("precise.mp4"));
    FragmentExportRequest r = request(MediaFixtures::standard(), output, 1.0, 2.0);
    r.mode = ExportMode::precise;
    const QStringList args = arguments(r);
    const qsizetype vf = args.indexOf(QStringLiteral("-vf"));
    ASSERT_GE(vf, 0);
    // A branch logs the first frame's packet position for the first-frame check; the picture's
    // sides are even, so it is not padded.
    EXPECT_EQ(args[vf + 1], QStringLiteral("split[encoded][logged];[logged]trim=end_frame=1,"
                                           "showinfo=checksum=0,nullsink;[encoded]null"));
    // Index 12 follows the head, the seek and the input. The question mark in "0:a?" lets a source
    // without sound through. Chapters are dropped here with −1, while a lossless copy keeps them.
    EXPECT_EQ(args.mid(12, 24), (QStringList{QStringLiteral("-t"),
                                             QStringLiteral("2.000000"),
                                             QStringLiteral("-map"),
                                             QStringLiteral("0:0"),
                                             QStringLiteral("-map"),
                                             QStringLiteral("0:a?"),
                                             QStringLiteral("-map_metadata"),
                                             QStringLiteral("0"),
                                             QStringLiteral("-map_chapters"),
                                             QStringLiteral("-1"),
                                             QStringLiteral("-c:v"),
                                             QStringLiteral("libx264"),
                                             QStringLiteral("-preset"),
                                             QStringLiteral("fast"),
                                             QStringLiteral("-crf"),
                                             QStringLiteral("18"),
                                             QStringLiteral("-pix_fmt"),
                                             QStringLiteral("yuv420p"),
                                             QStringLiteral("-c:a"),
                                             QStringLiteral("aac"),
                                             QStringLiteral("-b:a"),
                                             QStringLiteral("192k"),
                                             QStringLiteral("-movflags"),
                                             QStringLiteral("+faststart")}));

    run(r);
    const QJsonObject answer = probe(output);
    const double video = firstStream(answer, QStringLiteral("video"))
                             .value(QStringLiteral("duration"))
                             .toString()
                             .toDouble();
    EXPECT_NEAR(video, 2.0, frame);
    EXPECT_EQ(streamTypes(answer), (QStringList{QStringLiteral("video"), QStringLiteral("audio")}));
}

TEST_F(FragmentExporterTest, NoSeekAtTheStartAndAnExplicitSourceStart) {
    FragmentExportRequest r =
        request(MediaFixtures::standard(), path(QStringLiteral("a.mp4")), 0, 1);
    // At index 8 the input follows the head at once: a fragment from 0 needs no seek.
    EXPECT_EQ(arguments(r)[8], QStringLiteral("-i"));
    // An explicit source start decides the seek by itself, even though the fragment's start is
    // still 0.
    r.sourceStartTime = 12.5;
    const QStringList args = arguments(r);
    EXPECT_EQ(args.mid(8, 2), (QStringList{QStringLiteral("-ss"), QStringLiteral("12.500000")}));
}

TEST_F(FragmentExporterTest, AudioOnlyExportCopiesTheChosenStream) {
    const QString output = path(QStringLiteral("voice.mka"));
    FragmentExportRequest r = request(MediaFixtures::twoAudioStreams(), output, 0.5, 1.5);
    r.audioOnly = true;
    r.audioStreamIndex = 2;
    const QStringList args = arguments(r);
    // Starts after the shared head and leaves out the last argument, the staged file, which is
    // checked by its parts below. Only stream 2 is mapped, and make_zero moves the copied times so
    // that the first one is 0.
    EXPECT_EQ(args.mid(8, args.size() - 9),
              (QStringList{QStringLiteral("-ss"),      QStringLiteral("0.500000"),
                           QStringLiteral("-i"),       QFileInfo(r.input).absoluteFilePath(),
                           QStringLiteral("-ss"),      QStringLiteral("0"),
                           QStringLiteral("-t"),       QStringLiteral("1.500000"),
                           QStringLiteral("-map"),     QStringLiteral("0:2"),
                           QStringLiteral("-vn"),      QStringLiteral("-sn"),
                           QStringLiteral("-dn"),      QStringLiteral("-map_metadata"),
                           QStringLiteral("0"),        QStringLiteral("-map_chapters"),
                           QStringLiteral("-1"),       QStringLiteral("-c:a"),
                           QStringLiteral("copy"),     QStringLiteral("-avoid_negative_ts"),
                           QStringLiteral("make_zero")}));
    EXPECT_TRUE(QFileInfo(args.back()).fileName().startsWith(QStringLiteral(".Morvane-")));
    // The staged file keeps the output's suffix because ffmpeg chooses the container by it.
    EXPECT_TRUE(args.back().endsWith(QStringLiteral(".mka")));
    run(r);
    const QJsonObject answer = probe(output);
    EXPECT_EQ(streamTypes(answer), QStringList{QStringLiteral("audio")});
    // A copy can cut only between whole packets, so the length is held less tightly than that of
    // the decoded intermediate.
    EXPECT_NEAR(formatDuration(answer), 1.5, 0.1);

    // A sound-only export without a chosen stream is an error while the command is being built,
    // before any program runs, so arguments() is enough to see it.
    r.audioStreamIndex.reset();
    try {
        arguments(r);
        ADD_FAILURE() << "exported without an audio stream";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::noAudioTrack);
    }
}

TEST_F(FragmentExporterTest, AudioOnlyIntermediateIsStereoFloatPcmOfTheExactLength) {
    const QString output = path(QStringLiteral("sound.mkv"));
    FragmentExportRequest r = request(wideSource(3), output, 1, 1.25);
    r.audioOnly = true;
    r.audioStreamIndex = 1;
    r.intermediateAudio = true;
    const QStringList args = arguments(r);
    // The chain makes the length exact in three steps: resampling with first_pts=0 starts the
    // sound at zero, apad adds silence without end, and atrim cuts at 1.25 s. A source that is too
    // short is thereby filled up, and without the trim the padding would not stop.
    const qsizetype af = args.indexOf(QStringLiteral("-af"));
    ASSERT_GE(af, 0);
    // The source is mono.
    EXPECT_EQ(args[af + 1], QStringLiteral("pan=stereo|c0=c0|c1=c0,aresample=48000:first_pts=0,"
                                           "apad,atrim=duration=1.250000"));
    run(r);
    const QJsonObject audio = firstStream(probe(output), QStringLiteral("audio"));
    EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("pcm_f32le"));
    EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
    EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    EXPECT_NEAR(formatDuration(probe(output)), 1.25, 0.03);
}

TEST_F(FragmentExporterTest, VerticalCropFollowsItsPath) {
    const QString output = path(QStringLiteral("vertical.mp4"));
    FragmentExportRequest r = request(wideSource(3), output, 0.5, 2);
    // The plan covers the whole source while the fragment starts at 0.5 s, so the first crop
    // position has to be read from inside the path and not from its first sample.
    r.verticalReframe = cropPath(0, 3, 0.2, 0.8);
    const QStringList args = arguments(r);
    const qsizetype vf = args.indexOf(QStringLiteral("-vf"));
    ASSERT_GE(vf, 0);
    // Window 198×352 (g = 11); centre 0.3 at 0.5 s: x = 0.3 × 640 − 99 = 93.
    const QRegularExpression chain(
        QStringLiteral("^setpts=PTS,sendcmd=f=(.*/"
                       "Morvane-Crop-p[0-9]+-[0-9A-F-]{36}\\.txt),crop@vertical="
                       "198:352:93:4:exact=1,scale=720:1280:flags=lanczos,setsar=1$"));
    // The crop's own arguments hold the first position; the later ones come from the file that
    // sendcmd reads. The top edge is 0.5 × 360 − 176 = 4. The file's name carries the process
    // number and a UUID, so exports running side by side do not share one.
    const auto match = chain.match(args[vf + 1]);
    ASSERT_TRUE(match.hasMatch()) << args[vf + 1].toStdString();
    EXPECT_EQ(args[args.indexOf(QStringLiteral("-map")) + 1], QStringLiteral("0:0"));

    run(r);
    const QJsonObject video = firstStream(probe(output), QStringLiteral("video"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 720);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 1280);
    EXPECT_NEAR(formatDuration(probe(output)), 2.0, 0.1);
    saveFrame(output, 1.0, QStringLiteral("vertical-crop.png"));
    // This includes the file of crop commands, which ffmpeg needs until it ends and which must be
    // gone afterwards.
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
}

TEST_F(FragmentExporterTest, APictureThatBeginsAfterItsSoundIsWrittenCompleteAndInPlace) {
    // The recording's picture begins 0.5 s after its sound, with clicks in the sound. A fragment
    // from inside that lead holds all of its sound from IN on (an input seek would put the sound
    // on the picture's first packet), and every 9:16 layout keeps the picture where the source
    // has it: a crop, two stacked halves, and smart scenes exported one by one and joined.
    const QString late = MediaFixturesRecordings::latePicture();
    VerticalReframe crop = cropPath(0, 5, 0.3, 0.7);
    // cropPath() describes a 640×360 source. The recording is 320×240, and the window is worked
    // out from the plan's size.
    crop.sourceWidth = 320;
    crop.sourceHeight = 240;
    const VerticalReframe halves = VerticalReframe::stacked(0, 5, 320, 240, 720, StackedLayout{});
    // The scenes meet at 1.5 s, which a fragment from 0.2 s reaches after 1.3 s. Both are
    // therefore exported: first one full panel, then two halves.
    SmartScene first;
    first.start = 0;
    first.end = 1.5;
    first.panels = {panel({0.25, 0, 0.5, 1}, {0, 0, 1, 1})};
    SmartScene second;
    second.start = 1.5;
    second.end = 5;
    second.panels = {panel({0, 0, 0.5, 1}, {0, 0, 1, 0.5}),
                     panel({0.5, 0, 0.5, 1}, {0, 0.5, 1, 0.5})};
    VerticalReframe scenes = halves;
    StackedLayout smart;
    smart.smart = SmartLayout::make({}, std::vector<SmartScene>{first, second});
    scenes.stackedLayout = smart;
    struct Case {
        const char* name;
        double in;
        const VerticalReframe* layout;
    };
    // The cases point at the plans above and copy nothing. The scenes case is recognised below by
    // this address, so it has to go on pointing at that very object.
    const Case cases[] = {
        {"plain, from inside the lead", 0.2, nullptr},
        {"crop, from the start", 0, &crop},
        {"crop, from inside the lead", 0.2, &crop},
        {"crop, from after the lead", 1, &crop},
        {"halves, from inside the lead", 0.2, &halves},
        {"smart scenes, from inside the lead", 0.2, &scenes},
    };
    constexpr double duration = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index is its distance from the start of the array, which works only because
        // the loop takes each case by reference. It keeps the outputs apart.
        FragmentExportRequest r =
            request(late, path(QStringLiteral("late-%1.mp4").arg(&c - cases)), c.in, duration);
        r.mode = ExportMode::precise;
        r.sourceWidth = 320;
        r.sourceHeight = 240;
        if (c.layout)
            r.verticalReframe = *c.layout;
        // A fragment after the lead still seeks its input. Smart scenes are exported by commands
        // of their own, one for each scene.
        if (c.layout != &scenes) {
            const QStringList args = arguments(r);
            // Index 8 lies before "-i", where "-ss" seeks the input; further back it would drop
            // what was already read. From 0 there is no "-ss" at all, and the index −1 is not 8
            // either.
            EXPECT_EQ(args.indexOf(QStringLiteral("-ss")) == 8,
                      c.in >= MediaFixturesRecordings::latePictureStart);
        }
        run(r);

        const QJsonObject answer = probe(r.output);
        const double picture = streamStart(answer, QStringLiteral("video"));
        const double sound = streamStart(answer, QStringLiteral("audio"));
        EXPECT_NEAR(sound, 0, 0.001);
        // A plain encode fills the picture's lead with its first frame.
        const double lead =
            c.layout ? std::max(MediaFixturesRecordings::latePictureStart - c.in, 0.0) : 0;
        EXPECT_NEAR(picture - sound, lead, 0.5 * frame);
        EXPECT_NEAR(formatDuration(answer), duration, frame);
        // The clicks show where the sound really lies. A sound that was shifted or had lost its
        // beginning could still have the right length and start time.
        const std::vector<double> expected = MediaFixturesRecordings::clicksWithin(c.in, duration);
        const std::vector<double> clicks = clicksOf(r.output);
        // Stops the test on a different count, as the loop reads both lists by the same index.
        ASSERT_EQ(clicks.size(), expected.size());
        for (std::size_t i = 0; i < clicks.size(); ++i)
            EXPECT_NEAR(clicks[i], expected[i], 0.002) << "click " << i;
    }
}

TEST_F(FragmentExporterTest, TheSoundAloneOfAPictureThatBeginsAfterItsSoundIsWrittenInPlace) {
    // A sound-only export from inside the picture's late start holds its sound from IN on, at the
    // source's times: an input seek would put the sound on the picture's first packet, losing
    // what comes before it and writing the rest early.
    const QString late = MediaFixturesRecordings::latePicture();
    struct Case {
        const char* name;
        double in;
        bool intermediate;
        // A copy begins on the sound's first packet from IN on.
        double tolerance;
    };
    const Case cases[] = {
        {"copy, from inside the lead", 0.2, false, 0.025},
        {"intermediate, from inside the lead", 0.2, true, 0.002},
        {"copy, from after the lead", 1, false, 0.025},
    };
    constexpr double duration = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The suffix chooses the container: the copied sound goes into M4A, the float PCM of the
        // intermediate into Matroska.
        FragmentExportRequest r = request(late,
                                          path(QStringLiteral("late-sound-%1.%2")
                                                   .arg(&c - cases)
                                                   .arg(c.intermediate ? "mkv" : "m4a")),
                                          c.in, duration);
        r.audioOnly = true;
        r.audioStreamIndex = 1;
        r.intermediateAudio = c.intermediate;
        const QStringList args = arguments(r);
        // The same rule as with a picture: the input is sought only when IN lies at or after the
        // picture's start, although the picture is not exported here.
        EXPECT_EQ(args.indexOf(QStringLiteral("-ss")) == 8,
                  c.in >= MediaFixturesRecordings::latePictureStart);
        run(r);

        EXPECT_NEAR(formatDuration(probe(r.output)), duration, c.tolerance);
        const std::vector<double> expected = MediaFixturesRecordings::clicksWithin(c.in, duration);
        const std::vector<double> clicks = clicksOf(r.output);
        ASSERT_EQ(clicks.size(), expected.size());
        for (std::size_t i = 0; i < clicks.size(); ++i)
            EXPECT_NEAR(clicks[i], expected[i], c.tolerance) << "click " << i;
    }
}

TEST_F(FragmentExporterTest, TwoHalvesLayoutKeepsTheFramesTimes) {
    const QString output = path(QStringLiteral("halves.mp4"));
    FragmentExportRequest r = request(wideSource(3), output, 0, 2);
    // The layout alone makes the export keep the frames' times, so the loop expects the same
    // arguments with the request's flag off and on.
    r.verticalReframe = VerticalReframe::stacked(0, 3, 640, 360, 720, StackedLayout{});
    r.mode = ExportMode::precise;
    // As a crop does, asked to or not.
    for (const bool asked : {false, true}) {
        r.preserveVideoTimestamps = asked;
        const QStringList args = arguments(r);
        const qsizetype graph = args.indexOf(QStringLiteral("-filter_complex"));
        ASSERT_GE(graph, 0);
        EXPECT_TRUE(args[graph + 1].startsWith(QStringLiteral("[0:0]setpts=PTS,split=3")));
        // Subtracting the first frame's time would move the picture to zero and so lose a lead
        // that the source has between sound and picture.
        EXPECT_FALSE(args.join(u' ').contains(QStringLiteral("PTS-STARTPTS")));
        EXPECT_TRUE(args[graph + 1].endsWith(QStringLiteral("[stacked]")));
        EXPECT_EQ(args[args.indexOf(QStringLiteral("-map")) + 1], QStringLiteral("[stacked]"));
        EXPECT_TRUE(args.contains(QStringLiteral("-colorspace")));
        // The four arguments before the staged file. Passthrough writes each frame with its own
        // time instead of repeating or dropping frames for an even rate, and the encoder's time
        // base of −1 takes over that of its input, so that those times are not rounded to a frame
        // rate.
        EXPECT_EQ(args.mid(args.size() - 5, 4),
                  (QStringList{QStringLiteral("-enc_time_base:v"), QStringLiteral("-1"),
                               QStringLiteral("-fps_mode:v"), QStringLiteral("passthrough")}));
    }
    r.preserveVideoTimestamps = false;

    run(r);
    const QJsonObject answer = probe(output);
    const QJsonObject video = firstStream(answer, QStringLiteral("video"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 720);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 1280);
    EXPECT_NEAR(formatDuration(answer), 2, frame);
    saveFrame(output, 1.0, QStringLiteral("two-halves.png"));
}

TEST_F(FragmentExporterTest, SmartLayoutScenesAreExportedOneByOneAndJoined) {
    const QString output = path(QStringLiteral("scenes.mp4"));
    // Two sounds: "Голос" (1 kHz, stream 1) and "Music" (440 Hz, stream 2), the second chosen.
    FragmentExportRequest r = request(MediaFixtures::twoAudioStreams(), output, 0.5, 2);
    // The plan is built for 320×240 and for 0 to 3 s, so it covers the whole fragment from 0.5 to
    // 2.5 s. The scenes meet at 1.5 s, in the fragment's middle.
    VerticalReframe plan = VerticalReframe::stacked(0, 3, 320, 240, 720, StackedLayout{});
    SmartScene first;
    first.start = 0;
    first.end = 1.5;
    first.panels = {panel({0.25, 0, 0.5, 1}, {0, 0, 1, 1})};
    SmartScene second;
    second.start = 1.5;
    second.end = 3;
    second.panels = {panel({0, 0, 0.5, 1}, {0, 0, 1, 0.5}),
                     panel({0.5, 0, 0.5, 1}, {0, 0.5, 1, 0.5})};
    StackedLayout layout;
    layout.smart = SmartLayout::make({}, std::vector<SmartScene>{first, second});
    plan.stackedLayout = layout;
    r.verticalReframe = plan;
    r.audioStreamIndex = 2;
    // Two scenes take a command each, so there is no single one to return. This empty answer is no
    // error: run() exports the same request below.
    EXPECT_FALSE(waitForTask(FragmentExporter::command(r, token)).has_value());

    // Keeps each reported value, as the last one alone would not show a progress that falls back
    // to zero when the second scene begins.
    std::vector<double> progress;
    r.onProgress = [&](double p) { progress.push_back(p); };
    run(r);
    const QJsonObject answer = probe(output);
    EXPECT_NEAR(formatDuration(answer), 2.0, 0.1);
    EXPECT_EQ(streamTypes(answer), (QStringList{QStringLiteral("video"), QStringLiteral("audio")}));
    // The other sound is at 1000 Hz, so a wrong choice is far outside the 2 Hz allowed.
    EXPECT_NEAR(soundFrequency(output), 440, 2) << "the chosen sound, and only it";
    EXPECT_EQ(firstStream(answer, QStringLiteral("video")).value(QStringLiteral("height")).toInt(),
              1280);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The fragment starts at 0.5 s and the scenes change at 1.5 s, which is 1.0 s in the output.
    // The frames at 0.5 s and 1.6 s therefore show one scene each.
    saveFrame(output, 0.5, QStringLiteral("smart-scene-1.png"));
    saveFrame(output, 1.6, QStringLiteral("smart-scene-2.png"));
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

// A text keeps the source's frame times in the scene it falls into, the other scene is plain:
// the joined scenes still decode in order and play for the fragment's length, in either order.
TEST_F(FragmentExporterTest, ASceneKeepingFrameTimesJoinsAPlainScene) {
    SmartScene first;
    first.start = 0;
    first.end = 1.5;
    first.panels = {panel({0.25, 0, 0.5, 1}, {0, 0, 1, 1})};
    SmartScene second;
    second.start = 1.5;
    second.end = 3;
    second.panels = {panel({0.25, 0, 0.5, 1}, {0, 0, 1, 1})};
    StackedLayout layout;
    layout.smart = SmartLayout::make({}, std::vector<SmartScene>{first, second});
    VerticalReframe plan = VerticalReframe::stacked(0, 3, 640, 360, 720, StackedLayout{});
    plan.stackedLayout = layout;
    // The texts' times are those of the source, like the scenes'. The first falls into the scene
    // before 1.5 s and the second into the one after it, so each scene is once the one that keeps
    // its frame times.
    const std::vector<std::pair<double, double>> texts{{0.7, 1.2}, {1.8, 2.3}};
    for (const auto& [start, end] : texts) {
        SCOPED_TRACE(start);
        const QString output = path(QStringLiteral("scenes-%1.mp4").arg(start));
        FragmentExportRequest r = request(wideSource(3), output, 0.5, 2);
        r.verticalReframe = plan;
        r.mode = ExportMode::precise;
        r.audioStreamIndex = 1;
        VideoTextOverlay text;
        text.text = QStringLiteral("Привет, мир! Привет, мир! Привет, мир!");
        text.start = start;
        text.end = end;
        r.videoTexts = CowVector<VideoTextOverlay>{text};
        run(r);

        const std::vector<FfmpegReference::Packet> packets = FfmpegReference::packets(output);
        ASSERT_FALSE(packets.empty());
        // Decode times must rise strictly over the join too. The dereference expects each packet
        // to have one.
        for (std::size_t i = 1; i < packets.size(); ++i)
            ASSERT_LT(*packets[i - 1].dts, *packets[i].dts) << "packet " << i;
        const std::vector<double> shown = FfmpegReference::shownTimes(output);
        // With greater_equal the search stops at the first pair whose later frame is not shown
        // later, so finding nothing means that the shown times rise strictly.
        EXPECT_TRUE(std::adjacent_find(shown.begin(), shown.end(), std::greater_equal<>()) ==
                    shown.end());
        // 2 s at 30 fps: a frame lost or doubled where the scenes meet would change this count.
        EXPECT_EQ(shown.size(), 60u);
        EXPECT_NEAR(formatDuration(probe(output)), 2.0, frame + 0.001);
    }
}

TEST_F(FragmentExporterTest, HostileOutputNameIsWrittenAsItIs) {
    // Quotes, colons, commas, brackets and semicolons all have a meaning in ffmpeg's filter
    // syntax. The crop plan brings filters into the command, so a name that got into them
    // unescaped would break the export.
    const QString output = path(QStringLiteral("it's: a, [test] ; name.mp4"));
    FragmentExportRequest r = request(wideSource(3), output, 0, 1);
    r.verticalReframe = cropPath(0, 3, 0.5, 0.5);
    run(r);
    EXPECT_TRUE(QFileInfo::exists(output));
    EXPECT_EQ(streamTypes(probe(output)),
              (QStringList{QStringLiteral("video"), QStringLiteral("audio")}));
}

TEST_F(FragmentExporterTest, FailureAndCancellationLeaveTheDestinationAndNoWorkFiles) {
    const QString output = path(QStringLiteral("kept.mp4"));
    {
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's old file");
    }
    FragmentExportRequest r = request(wideSource(3), output, 0, 2);
    // A moving crop writes a file of commands for ffmpeg, so there is a work file that the failure
    // and the cancellation have to clear away.
    r.verticalReframe = cropPath(0, 3, 0.2, 0.8);
    r.videoStreamIndex = 7; // no such stream: ffmpeg fails
    try {
        run(r);
        ADD_FAILURE() << "no failure";
    } catch (const MorvaneError& error) {
        // The stream's absence is found by ffmpeg itself, so it comes back as a failed process and
        // not as one of the export's own refusals.
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
    }
    r.videoStreamIndex = 0;
    r.mode = ExportMode::precise;
    // Cancels from within the first progress report, while the export is under way. The fixture's
    // token stays cancelled afterwards, so this part has to come after the failure above.
    r.onProgress = [this](double) { token->cancel(); };
    EXPECT_THROW(run(r), CancelledError);

    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the user's old file"));
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

// The written file is looked at once ffmpeg reports it whole, before ffmpeg has exited: an
// ffmpeg that then fails, or an export cancelled while it lingers, still publishes nothing and
// leaves no work file behind.
TEST_F(FragmentExporterTest, ARunThatFailsOrIsCancelledAfterWritingItsFileLeavesNothing) {
    const QString output = path(QStringLiteral("kept.mkv"));
    const QString lingering = path(QStringLiteral("lingering"));
    // Runs the real ffmpeg to its end and exits with 1 only then, so the file is complete when the
    // run turns out to have failed.
    const QString failing =
        writeScript(folder.path(), QStringLiteral("failing-ffmpeg"),
                    QStringLiteral("'%1' \"$@\" || exit 2\nexit 1\n").arg(ffmpeg));
    // The marker appears only after ffmpeg has written its file, and the script then lingers for
    // 30 s. With exec the sleep takes the shell's place, so stopping the process stops the sleep
    // as well.
    const QString slow =
        writeScript(folder.path(), QStringLiteral("slow-ffmpeg"),
                    QStringLiteral("'%1' \"$@\" || exit 2\ntouch '%2'\nexec sleep 30\n")
                        .arg(ffmpeg, lingering));
    writeFile(output, "the user's old file");
    FragmentExportRequest r = request(MediaFixtures::twoAudioStreams(), output, 1.0, 1.0);

    r.executable = failing;
    try {
        run(r);
        ADD_FAILURE() << "no failure";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
    }

    r.executable = slow;
    std::thread canceller([&] {
        // Waits for the marker in steps of 10 ms, 30 s at most, and then cancels in either case.
        // The export is thus ended, and join() returns, even if the marker does not come.
        for (int i = 0; i < 3000 && !QFileInfo::exists(lingering); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        token->cancel();
    });
    // The thread has to be joined whatever happens here: an ASSERT that failed would leave the
    // test with the thread still joinable, and its destructor would end the whole program.
    EXPECT_THROW(run(r), CancelledError);
    canceller.join();
    // Shows that the cancellation came after the file was written; without the marker the test
    // would have covered an ordinary early cancellation.
    EXPECT_TRUE(QFileInfo::exists(lingering));

    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the user's old file"));
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

TEST_F(FragmentExporterTest, FragmentsWhoseStagesDoNotExistAreRefused) {
    const QString source = MediaFixtures::standard();
    // Turns the outcome into a value: the error's case, or nothing when the command was built.
    // Only refusals are caught, so an error of another type ends the test as a failure.
    // arguments() also demands a command, so requests for the two-pass route are asked directly.
    const auto refusal = [&](FragmentExportRequest r) {
        try {
            arguments(r);
        } catch (const FragmentExportError& error) {
            EXPECT_FALSE(error.errorDescription().isEmpty());
            return std::optional(error.errorCase());
        }
        return std::optional<FragmentExportError::Case>();
    };
    const FragmentExportRequest plain = request(source, path(QStringLiteral("x.mp4")), 0, 2);

    // A mixed sound is no refusal: it leaves for the two-pass route, which has no single command.
    FragmentExportRequest muted = plain;
    muted.originalAudioMuted = true;
    EXPECT_EQ(waitForTask(FragmentExporter::command(muted, token)), std::nullopt);
    FragmentExportRequest sounding = plain;
    VideoMediaOverlay video;
    video.kind = VideoMediaKind::video;
    video.sourcePath = source;
    video.sourceDuration = 3;
    video.sourceWidth = 320;
    video.sourceHeight = 240;
    video.start = 0.5;
    video.end = 1.5;
    sounding.videoMedia = {video};
    sounding.audioOnly = true;
    sounding.audioStreamIndex = 1;
    EXPECT_EQ(refusal(sounding), FragmentExportError::Case::media)
        << "an engine handed no media sound refuses it";
    // The same request as before. Only the part that supplies the sound of media is added, and
    // that turns the refusal into an export of two passes.
    sounding.mediaAudio = standardMediaAudio();
    EXPECT_EQ(waitForTask(FragmentExporter::command(sounding, token)), std::nullopt)
        << "the overlay's sound is mixed by the two-pass route";

    VideoBlurRegion region;
    region.start = 0.5;
    region.end = 1.5;
    region.box = SubjectBox{0.1, 0.1, 0.3, 0.3};
    FragmentExportRequest blurred = plain;
    blurred.blurRegions = {region};
    EXPECT_EQ(refusal(blurred), FragmentExportError::Case::blur);
    // Outside the fragment it takes no part.
    blurred.startTime = 1.6;
    blurred.duration = 1;
    // The fragment is now 1.6 to 2.6 s and the region ends at 1.5, so the same records are
    // accepted. The refusal looks at the time a region covers and not at its mere presence.
    EXPECT_EQ(refusal(blurred), std::nullopt);
    EXPECT_TRUE(workLeftovers().isEmpty());
}

TEST_F(FragmentExporterTest, RangeAndOutputChecksComeFirst) {
    const QString source = MediaFixtures::standard();
    // The checks run while the command is being built, so arguments() is enough to see them and no
    // file is written.
    const auto failure = [&](FragmentExportRequest r) {
        try {
            arguments(r);
        } catch (const MorvaneError& error) {
            return std::optional(error.errorCase());
        }
        return std::optional<MorvaneError::Case>();
    };
    // NaN has to be listed beside the infinities, because each ordered comparison with it is
    // false: a check that only asked whether the length is at or below zero would let it through.
    for (const auto& [start, duration] : std::vector<std::pair<double, double>>{
             {0, 0}, {0, -1}, {0, INFINITY}, {0, NAN}, {-1, 1}, {INFINITY, 1}, {NAN, 1}})
        EXPECT_EQ(failure(request(source, path(QStringLiteral("r.mp4")), start, duration)),
                  MorvaneError::Case::invalidRange)
            << start << " " << duration;
    // Negative zero equals zero, so it is a valid start, unlike the −1 above.
    EXPECT_EQ(failure(request(source, path(QStringLiteral("r.mp4")), -0.0, 1)), std::nullopt);
    FragmentExportRequest negativeSource = request(source, path(QStringLiteral("r.mp4")), 1, 1);
    // The source start is checked separately from the fragment's own start, which is a valid 1
    // here.
    negativeSource.sourceStartTime = -0.5;
    EXPECT_EQ(failure(negativeSource), MorvaneError::Case::invalidRange);

    EXPECT_EQ(failure(request(source, source, 0, 1)), MorvaneError::Case::outputMatchesInput);
    const QString link = path(QStringLiteral("link.mp4"));
    ASSERT_TRUE(QFile::link(source, link));
    // The output is another path that leads to the source, so comparing the two names is not
    // enough: the link has to be followed.
    EXPECT_EQ(failure(request(source, link, 0, 1)), MorvaneError::Case::outputMatchesInput);
    FragmentExportRequest protectedOutput =
        request(source, path(QStringLiteral("music.m4a")), 0, 1);
    protectedOutput.protectedAudioSources = {path(QStringLiteral("music.m4a"))};
    // Creates the file, so the protected sound exists on disk when the output is compared with it.
    QFile(path(QStringLiteral("music.m4a"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(failure(protectedOutput), MorvaneError::Case::outputMatchesInput);

    FragmentExportRequest badPlan = request(wideSource(3), path(QStringLiteral("p.mp4")), 0, 2);
    badPlan.verticalReframe = cropPath(0, 1, 0.5, 0.5); // ends before the fragment does
    EXPECT_EQ(failure(badPlan), MorvaneError::Case::invalidRange);
    EXPECT_TRUE(workLeftovers().isEmpty()) << workLeftovers().join(u' ').toStdString();
}

TEST_F(FragmentExporterTest, JoinedCanvasAndIntermediateSound) {
    FragmentExportRequest r =
        request(MediaFixtures::standard(), path(QStringLiteral("j.mkv")), 0, 1);
    r.mode = ExportMode::precise;
    r.joinedCanvas = QSizeF(1080, 1920);
    r.joinedFrameRate = 25;
    QStringList args = arguments(r);
    // The expected chain first makes the sides even, then fits the picture into the canvas and
    // centres it. A 320×240 picture becomes 1080×810 and gets bars of (1920 − 810) / 2 = 555 above
    // and below. The last steps give the parts of a join one frame rate and one time base.
    const qsizetype vf = args.indexOf(QStringLiteral("-vf"));
    ASSERT_GE(vf, 0);
    EXPECT_EQ(args[vf + 1],
              QStringLiteral("pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=1080:1920:force_original_aspect_"
                             "ratio=decrease:force_divisible_by=2,pad=1080:1920:(ow-iw)/2:(oh-ih)/"
                             "2,setsar=1,fps=25.000000,settb=AVTB"));
    // A part of a join reorders no frames, whether or not it keeps the source's frame times.
    EXPECT_EQ(args.mid(args.size() - 5, 4),
              (QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_f32le"),
                           QStringLiteral("-bf:v"), QStringLiteral("0")}));

    // The same canvas and rate with a layout in place: two halves need a filter graph with named
    // outputs, so the steps of the join are appended to that graph and its result is mapped as
    // [joined] in place of [stacked].
    r.verticalReframe = VerticalReframe::stacked(0, 3, 320, 240, 720, StackedLayout{});
    args = arguments(r);
    EXPECT_EQ(args[args.indexOf(QStringLiteral("-map")) + 1], QStringLiteral("[joined]"));
    EXPECT_TRUE(args[args.indexOf(QStringLiteral("-filter_complex")) + 1].endsWith(
        QStringLiteral(",settb=AVTB[joined]")));
}

} // namespace
