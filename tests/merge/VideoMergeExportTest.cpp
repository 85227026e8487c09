/*
 * Runs whole joins with the real ffmpeg and looks at what they leave behind. Most tests inspect
 * files into a VideoMergePlan with planOf(), pass it to join(), which blocks until the export
 * ends, and then probe the output, the logged ffmpeg runs and the folder's entries. Failures
 * surface as exceptions, which outcome() turns into words for tables. Scripts placed in front of
 * ffmpeg change files or stall a run at a chosen step. The last pair of tests kills a join in a
 * child process and checks that the next start clears up after it.
 */
#include "merge/VideoMergeService.h"

#include "core/MorvaneError.h"
#include "merge/VideoMergeCommands.h"
#include "merge/VideoMergeError.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/TemporaryFolder.h"
#include "platform/Uuid.h"
#include "support/DocRecordings.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/FfmpegReference.h"
#include "support/FullTemporaryFolder.h"
#include "support/ImageComparison.h"
#include "support/KilledScene.h"
#include "support/LoggedFFmpeg.h"
#include "support/LoudnessMeter.h"
#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "support/SmallDisk.h"
#include "tools/AbandonedWork.h"
#include "tools/FFprobeService.h"
#include "tools/FileSystemError.h"
#include "tools/StagedPrefixes.h"
#include "tools/ToolLocator.h"
#include "tools/TruncatedSourceError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Recordings from the opencv-doc package. The tests that name a file from here skip themselves
// when it is not installed.
const QString recordings = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");

QString realFFmpeg() {
    return ToolLocator::locateMediaTools().ffmpeg.value_or(QString());
}

MergeSource inspected(const QString& path) {
    return waitForTask(VideoMergeService::inspect(
        QUrl::fromLocalFile(path), ToolLocator::locateMediaTools(), CancellationToken::create()));
}

// Inspects the paths one after another and keeps their order, which is the order of the parts. A
// path given twice is inspected twice and becomes two sources.
VideoMergePlan planOf(const QStringList& paths, VideoMergeMode mode, bool levelling = false) {
    std::vector<MergeSource> sources;
    for (const QString& path : paths)
        sources.push_back(inspected(path));
    return VideoMergePlan(std::move(sources), mode, levelling);
}

// Errors of the export come out of the wait as exceptions, which outcome() and the try blocks
// below depend on. The default token is a new one that nobody else holds, so such a join cannot be
// cancelled.
void join(const QString& ffmpeg, const VideoMergePlan& plan, const QString& output,
          std::function<void(double)> onProgress = {},
          CancellationTokenPtr token = CancellationToken::create()) {
    waitForTask(VideoMergeService::exportPlan(ffmpeg, plan, output, std::move(onProgress), token));
}

// How a join ended, as a table writes it.
std::string outcome(const std::function<void()>& run) {
    // The cases the tables expect get fixed words; another MorvaneError gives its own description,
    // so that a failed comparison shows what happened. An exception of a type not caught here
    // passes through and fails the test.
    try {
        run();
        return "done";
    } catch (const VideoMergeError& error) {
        switch (error.errorCase()) {
        case VideoMergeError::Case::changedSource:
            return "changedSource";
        case VideoMergeError::Case::outputExists:
            return "outputExists";
        default:
            return "VideoMergeError";
        }
    } catch (const MorvaneError& error) {
        switch (error.errorCase()) {
        case MorvaneError::Case::outputMatchesInput:
            return "outputMatchesInput";
        case MorvaneError::Case::processFailed:
            return "processFailed";
        default:
            return error.errorDescription().toStdString();
        }
    } catch (const FileSystemError& error) {
        // The number is part of the text, so a table tells one system error from another: it
        // builds its expectation from ENOENT in the same way.
        return "FileSystemError " + std::to_string(error.errorNumber());
    } catch (const CancelledError&) {
        return "cancelled";
    }
}

// Everything in a folder, hidden names and links that lead nowhere too.
QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    // Sorted by plain string order, so the result can be compared with a literal list whatever
    // order the folder gave.
    names.sort();
    return names;
}

// The logged ffmpeg behind a script that first runs `command` when one of the arguments matches
// the shell pattern `trigger`; the command sees that argument as "$argument".
QString hooked(const QString& folder, const LoggedFFmpeg& logged, const QString& trigger,
               const QString& command) {
    // The pattern stays unquoted in the `case`, as quotes would make it literal text. The final
    // `exec` puts ffmpeg in the script's own process, so a signal sent to the script reaches
    // ffmpeg. The three values are filled in by one arg() call, so a % sign inside one of them is
    // not taken for a placeholder.
    return writeScript(folder, QStringLiteral("ffmpeg"),
                       QStringLiteral("for argument in \"$@\"; do\n"
                                      "  case \"$argument\" in %1) %2 ;; esac\n"
                                      "done\n"
                                      "exec '%3' \"$@\"\n")
                           .arg(trigger, command, logged.path()));
}

// The running ffmpeg programs that this process started.
int ffmpegChildren() {
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        // The program name stands in parentheses and may itself contain some, so the fields are
        // counted from the last one.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || !stat.contains("(ffmpeg)"))
            continue;
        // Skipping ") " leaves the state first and the parent's id second: "812 (ffmpeg) S 640
        // ..." gives "S" and "640".
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        // A zombie has already ended and is waiting to be reaped, so it does not count as running.
        if (rest.size() > 1 && rest[1].toInt() == ::getpid() && rest[0] != "Z")
            ++count;
    }
    return count;
}

// The hashes of the video packets of a file, in order, as ffmpeg's framemd5 muxer lists them.
QStringList packetHashes(const QString& path) {
    // Copying hashes the packets as stored, without decoding. Only the last comma-separated field
    // is kept, so two files with the same packets at shifted times give equal lists.
    QProcess ffmpeg;
    ffmpeg.start(realFFmpeg(),
                 {"-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(120000));
    QStringList hashes;
    for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            hashes << QString::fromLatin1(line.split(',').last().trimmed());
    return hashes;
}

// lavfi testsrc2 of `seconds` at 320x240 and 30 fps, H.264 without sound.
QString silentClip(int seconds) {
    // The length is part of the fixture's name, so clips of different lengths do not share a file.
    // A group of 60 frames at 30 fps puts key frames at most 2 s apart.
    return MediaFixtures::make(
        QStringLiteral("join-%1s.mp4").arg(seconds),
        {"-f", "lavfi", "-i",
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=%1").arg(seconds), "-c:v",
         "libx264", "-g", "60"});
}

TEST(VideoMergeExportTest, LosslessJoinCopiesEveryPacketInOrderAndLeavesOneFile) {
    QTemporaryDir folder;
    // A folder of its own for the output: the script and its copy of the parts list lie one level
    // up and stay out of the final listing.
    const QString out = folder.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const LoggedFFmpeg logged;
    // The list of parts goes away with the work folder, so the script copies it beside itself, as
    // "ffmpeg.list", just before the join reads it.
    const QString ffmpeg = hooked(folder.path(), logged, QStringLiteral("*.ffconcat"),
                                  QStringLiteral("cp \"$argument\" \"$0.list\""));
    // A file joined with itself has equal stream properties on both sides, so the automatic mode
    // must settle on copying.
    const QString source = MediaFixtures::standard();
    const VideoMergePlan plan = planOf({source, source}, VideoMergeMode::automatic);
    ASSERT_EQ(plan.mode, VideoMergeMode::lossless);
    const QString output = out + QStringLiteral("/склейка.mp4");

    join(ffmpeg, plan, output);

    EXPECT_EQ(entries(out), QStringList{QStringLiteral("склейка.mp4")});
    const MediaInfo info = waitForTask(FFprobeService::mediaInfo(
        output, *ToolLocator::locateMediaTools().ffprobe, CancellationToken::create()));
    // Each stream copy starts at 0 from its earliest decoding time, so the picture of a source
    // with B-frames starts its part two frames in: that much follows each part.
    EXPECT_NEAR(info.duration, 2 * plan.duration(plan.sources[0]), 4.0 / 30);
    // The tolerance above works both ways; this bound adds that nothing may be lost. The result
    // lies between twice the source's length and 4/30 s, about 0.13 s, more.
    EXPECT_GE(info.duration, 2 * plan.duration(plan.sources[0]));
    EXPECT_EQ(info.audioCodec, QStringLiteral("AAC"));
    const QStringList once = packetHashes(source);
    ASSERT_FALSE(once.isEmpty());
    // Equal lists mean that no packet was dropped, repeated, reordered or re-encoded where the
    // parts meet.
    EXPECT_EQ(packetHashes(output), once + once);

    // Two stream copies and their join, in the work folder beside the output.
    const std::vector<QStringList> runs = logged.runs();
    ASSERT_EQ(runs.size(), 3u);
    // The last argument of a run is its output file, so its folder is the work folder.
    const QFileInfo work(QFileInfo(runs[0].last()).absolutePath());
    // The canonical path is needed on this side, since the temporary folder may be reached through
    // a link.
    EXPECT_EQ(work.absolutePath(), QFileInfo(out).canonicalFilePath());
    EXPECT_TRUE(work.fileName().startsWith(StagedPrefixes::joinedVideos));
    // What follows the prefix must be a UUID; the killed-join test at the end builds a folder name
    // of the same form.
    EXPECT_TRUE(Uuid::parse(work.fileName().mid(StagedPrefixes::joinedVideos.size())));
    const QDir w(work.filePath());
    EXPECT_EQ(runs[0], VideoMergeCommands::part(plan, plan.sources[0], w.filePath("part-0.mp4")));
    EXPECT_EQ(runs[1], VideoMergeCommands::part(plan, plan.sources[1], w.filePath("part-1.mp4")));
    EXPECT_EQ(runs[2], VideoMergeCommands::join(plan, w.filePath("parts.ffconcat"),
                                                w.filePath("result.mp4")));
    // The names are relative to the list itself, so it holds no absolute path, and the parts
    // appear in the order of the plan.
    EXPECT_EQ(readFile(ffmpeg + QStringLiteral(".list")),
              "ffconcat version 1.0\nfile 'part-0.mp4'\nfile 'part-1.mp4'\n");
}

TEST(VideoMergeExportTest, RecordedFootageIsReencodedOntoTheFirstFilesFrame) {
    const QString megamind = recordings + QStringLiteral("Megamind.avi");
    const QString vtest = recordings + QStringLiteral("vtest.avi");
    if (!QFile::exists(megamind) || !QFile::exists(vtest))
        GTEST_SKIP() << "opencv-doc is not installed";
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("joined.mp4"));
    // Megamind's last AC-3 frame is cut: decoding it is an error, which must not refuse the file.
    const VideoMergePlan plan = planOf({megamind, vtest}, VideoMergeMode::automatic);
    ASSERT_EQ(plan.mode, VideoMergeMode::compatible);

    join(realFFmpeg(), plan, output);

    EXPECT_EQ(entries(folder.path()), QStringList{QStringLiteral("joined.mp4")});
    const MediaInfo info = waitForTask(FFprobeService::mediaInfo(
        output, *ToolLocator::locateMediaTools().ffprobe, CancellationToken::create()));
    // Frame size and rate are those of the first file, Megamind, although vtest's frame is larger.
    EXPECT_EQ(info.width, 720);
    EXPECT_EQ(info.height, 528);
    EXPECT_NEAR(info.nominalFrameRate, 23.976, 0.001);
    EXPECT_EQ(info.videoCodec, QStringLiteral("H264"));
    EXPECT_EQ(info.audioCodec, QStringLiteral("AAC"));
    // 11.261 s and 79.5 s, each rounded up to whole frames at 23.976 fps.
    EXPECT_EQ(FfmpegReference::packets(output).size(), 270u + 1907u);
    // vtest has no sound: silence follows Megamind's.
    EXPECT_LT(loudness(output, 11.3, 68).truePeak, -60);

    // vtest's 768x576 frame fitted into 720x528: 704x528, 8 px bars either side. Its frame at
    // 5 s is shown from the first frame of the 23.976 fps grid at or after it, the part's
    // 120th (5.005 s), whose middle is looked at.
    const double vtestStart = 270 / plan.frameRate;
    const QImage joined =
        FfmpegReference::frameShownAt(output, vtestStart + 120.5 / plan.frameRate).image;
    // The canvas starts out black and the picture is drawn 8 px in, so the bars are compared as
    // well as the picture.
    QImage expected(720, 528, QImage::Format_RGB32);
    expected.fill(Qt::black);
    QPainter painter(&expected);
    painter.drawImage(QRect(8, 0, 704, 528),
                      FfmpegReference::frameShownAt(vtest, 5).image.scaled(
                          704, 528, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    // Qt's scaler is not ffmpeg's and the output went through a lossy encoder, so the images are
    // compared by PSNR and not for equality.
    EXPECT_GE(lumaPsnr(joined.convertToFormat(QImage::Format_RGB32), expected), 30);
}

TEST(VideoMergeExportTest, LevellingBringsEachPartToTheTargetLoudness) {
    const QString megamind = recordings + QStringLiteral("Megamind.avi");
    if (!QFile::exists(megamind))
        GTEST_SKIP() << "opencv-doc is not installed";
    // 4 s of a 1 kHz tone in both channels at about -30 LUFS.
    const QString quiet = MediaFixtures::make(
        QStringLiteral("join-quiet-tone.mp4"),
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=4", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=4", "-af", "volume=-9dB", "-ac", "2",
         "-c:v", "libx264", "-c:a", "aac", "-b:a", "192k"});
    // Checks the fixture before the join: starting from about -30, the part needs some 14 dB of
    // gain to reach -16, so a join that did not level would fail below.
    ASSERT_NEAR(loudness(quiet, 0, 4).integrated, -30, 1);
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("levelled.mp4"));
    const LoggedFFmpeg logged;
    const VideoMergePlan plan = planOf({quiet, megamind}, VideoMergeMode::compatible, true);

    join(logged.path(), plan, output);

    EXPECT_EQ(entries(folder.path()), QStringList{QStringLiteral("levelled.mp4")});
    // Per part: the re-encode, the measurement and the correction; then the join.
    EXPECT_EQ(logged.runs().size(), 7u);
    const double first = plan.duration(plan.sources[0]);
    const double second = plan.duration(plan.sources[1]);
    // Both windows stay clear of the seam and of the ends. With a first part of 4 s, this one
    // covers 0.1 s to 3.8 s, and the next begins 0.2 s after the seam.
    EXPECT_NEAR(loudness(output, 0.1, first - 0.3).integrated, -16, 1);
    EXPECT_NEAR(loudness(output, first + 0.2, second - 0.4).integrated, -16, 1);
}

TEST(VideoMergeExportTest, StreamCopiesOfFilesWithoutAWritableExtensionAreLevelledAsMatroska) {
    QTemporaryDir folder;
    // No extension, one that names no container and one outside ASCII; the content is the same MP4
    // under each name.
    const QStringList names{QStringLiteral("clip"), QStringLiteral("clip.dat"),
                            QStringLiteral("клип.видео")};
    QStringList sources;
    for (const QString& name : names) {
        sources << folder.filePath(name);
        ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), sources.last()));
    }
    const QString out = folder.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    const LoggedFFmpeg logged;
    const VideoMergePlan plan = planOf(sources, VideoMergeMode::lossless, true);
    const QString output = out + QStringLiteral("/joined.mp4");

    join(logged.path(), plan, output);

    EXPECT_EQ(entries(out), QStringList{QStringLiteral("joined.mp4")});
    QStringList rawFiles;
    // Among these runs, "-avoid_negative_ts" marks the stream copies of the sources; the other
    // runs of a levelled join are skipped by it.
    for (const QStringList& run : logged.runs())
        if (run.contains(QStringLiteral("-avoid_negative_ts")))
            rawFiles << QFileInfo(run.last()).fileName();
    // The parts are made side by side: their runs start in any order.
    rawFiles.sort();
    EXPECT_EQ(rawFiles, QStringList({"raw-0.mkv", "raw-1.mkv", "raw-2.mkv"}));
    const MediaInfo info = waitForTask(FFprobeService::mediaInfo(
        output, *ToolLocator::locateMediaTools().ffprobe, CancellationToken::create()));
    // Three parts of 3 s, each followed by the two frames its copy starts late.
    EXPECT_NEAR(info.duration, 9, 0.25);
    EXPECT_EQ(info.audioCodec, QStringLiteral("AAC"));
}

TEST(VideoMergeExportTest, EveryFailureLeavesTheOutputAndItsFolderAsTheyWere) {
    struct Paths {
        QString a;
        QString b;
        QString out;
    };
    // One way for a join to fail. After the run the error, the number of ffmpeg runs, the names
    // left in the output's folder and, where given, the content of the file there are compared.
    struct Row {
        const char* what;
        // Prepares the case; returns the output path.
        std::function<QString(const Paths&)> prepare;
        // Run before the ffmpeg run one of whose arguments matches `trigger`, with "{source}"
        // standing for the second source and "{output}" for the output.
        QString trigger;
        QString command;
        std::string outcome;
        // Zero means that the join was refused before any ffmpeg started. The two rows with a
        // trigger fail later: after the first part, or after all three runs.
        std::size_t runs;
        QStringList left;
        // Empty where the row has no content to check; that is not the same as an empty file.
        std::optional<QByteArray> content;
    };
    const auto joined = [](const Paths& p) { return p.out + QStringLiteral("/joined.mp4"); };
    const Row rows[] = {
        {"the output is a source",
         [](const Paths& p) { return p.a; },
         {},
         {},
         "outputMatchesInput",
         0,
         {},
         {}},
        {"the output is a hard link to a source",
         [&](const Paths& p) {
             // A hard link is another path to the same file, so comparing paths would not find
             // that the output is a source.
             EXPECT_EQ(::link(QFile::encodeName(p.a).constData(),
                              QFile::encodeName(joined(p)).constData()),
                       0);
             return joined(p);
         },
         {},
         {},
         "outputMatchesInput",
         0,
         {"joined.mp4"},
         {}},
        {"a file is at the output",
         [&](const Paths& p) {
             writeFile(joined(p), "mine");
             return joined(p);
         },
         {},
         {},
         "outputExists",
         0,
         {"joined.mp4"},
         "mine"},
        {"a link that leads nowhere is at the output",
         [&](const Paths& p) {
             // QFile::exists() follows links and says false for this one, so the export must
             // notice the link itself rather than its target.
             EXPECT_TRUE(QFile::link(p.out + QStringLiteral("/gone.mp4"), joined(p)));
             return joined(p);
         },
         {},
         {},
         "outputExists",
         0,
         {"joined.mp4"},
         {}},
        {"the output's folder is missing",
         [](const Paths& p) { return p.out + QStringLiteral("/missing/joined.mp4"); },
         {},
         {},
         "FileSystemError " + std::to_string(ENOENT),
         0,
         {},
         {}},
        {"a file appears at the output while the parts are made",
         joined,
         "*.ffconcat",
         "printf theirs > '{output}'",
         "outputExists",
         3,
         {"joined.mp4"},
         "theirs"},
        {"a source changes between parts",
         joined,
         "*/part-0.mp4",
         "touch -d 2001-01-01 '{source}'",
         "changedSource",
         1,
         {},
         {}},
    };
    // Each row gets new folders and fresh copies of the sources, because some rows alter them.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir folder;
        const Paths paths{folder.filePath(QStringLiteral("a.mp4")),
                          folder.filePath(QStringLiteral("b.mp4")),
                          folder.filePath(QStringLiteral("out"))};
        ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), paths.a));
        ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), paths.b));
        QDir().mkpath(paths.out);
        // The plan is made before `prepare` runs, so whatever the row puts at the output appears
        // after inspection, and the export has to find it.
        const VideoMergePlan plan = planOf({paths.a, paths.b}, VideoMergeMode::lossless);
        const QString output = row.prepare(paths);
        const LoggedFFmpeg logged;
        const QString ffmpeg = row.trigger.isEmpty()
                                   ? logged.path()
                                   : hooked(folder.path(), logged, row.trigger,
                                            QString(row.command)
                                                .replace(QStringLiteral("{source}"), paths.b)
                                                .replace(QStringLiteral("{output}"), output));

        EXPECT_EQ(outcome([&] { join(ffmpeg, plan, output); }), row.outcome);

        EXPECT_EQ(logged.runs().size(), row.runs);
        EXPECT_EQ(entries(paths.out), row.left);
        if (row.content) {
            // Shows that a file which was there first, or which turned up during the run, still
            // has its own bytes and was not replaced.
            EXPECT_EQ(readFile(joined(paths)), *row.content);
        }
        QStringList sourceFolder = entries(folder.path());
        // The hook's script lies beside the sources and is not the join's doing. Removing a name
        // that is absent changes nothing, so rows without a hook need no special case.
        sourceFolder.removeAll(QStringLiteral("ffmpeg"));
        sourceFolder.removeAll(QStringLiteral("ffmpeg.log"));
        EXPECT_EQ(sourceFolder, QStringList({"a.mp4", "b.mp4", "out"}));
    }
}

// The user's file is named, not the part being written in the work folder beside it.
TEST(VideoMergeExportTest, AFullDiskFailsTheRunNamingTheUsersFileAndLeavesNothing) {
    QTemporaryDir folder;
    const QString disk = folder.filePath(QStringLiteral("disk"));
    const SmallDisk small(disk);
    // Mounting needs rights that not every machine gives, so the test skips itself there instead
    // of failing.
    if (!small.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.why().toStdString();
    const QString output = disk + QStringLiteral("/склейка.mp4");
    // Three seconds of float PCM alone are over a megabyte; a stream copy of both is 400 KB.
    for (const VideoMergeMode mode : {VideoMergeMode::compatible, VideoMergeMode::lossless}) {
        const VideoMergePlan plan =
            planOf({MediaFixtures::standard(), MediaFixtures::standard()}, mode);
        try {
            join(realFFmpeg(), plan, output);
            ADD_FAILURE() << "the join succeeded";
        } catch (const std::exception& error) {
            // The type of the error is left open, since what counts is the sentence shown to the
            // user, built from the output's path.
            EXPECT_EQ(describeError(error, output), SmallDisk::sentence(output));
        }
        // Checked after each mode: a leftover of the first would also take up room that the second
        // is measured against.
        EXPECT_EQ(entries(disk), QStringList());
    }
}

TEST(VideoMergeExportTest, AFullTemporaryFolderIsToldAndLeavesNothing) {
    const QString source = MediaFixtures::standard();
    QTemporaryDir folder;
    const VideoMergePlan plan = planOf({source, source}, VideoMergeMode::lossless);
    // The output's folder and the plan are made before this, so it is the join that meets the full
    // temporary folder, not the inspection.
    const FullTemporaryFolder full;
    if (!full.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << full.why().toStdString();
    const QString output = folder.filePath(QStringLiteral("склейка.mp4"));
    try {
        join(realFFmpeg(), plan, output);
        ADD_FAILURE() << "the join succeeded";
    } catch (const TemporaryFolderError& error) {
        EXPECT_EQ(describeError(error, output), full.sentence());
    }
    EXPECT_EQ(entries(folder.path()), QStringList());
    // The full folder must be empty as well: a join that could not write there may not leave a
    // file it had begun.
    EXPECT_EQ(full.entries(), QStringList());
}

// The parameters of one run of the suite below: how the parts are made and whether their sound is
// levelled.
struct JoinMode {
    VideoMergeMode mode;
    bool levelling;
};

class RecordingJoinTest : public ::testing::TestWithParam<JoinMode> {};

// Recordings as they come and MP4s with B-frames (DocRecordings::withBFrames()), each joined
// with itself losslessly, re-encoded, and losslessly with its sound levelled: their copied parts
// meet with decoding times the muxer repairs, the re-encodes decode a cut last sound frame. Every
// join holds both copies whole: all their frames decode, and the sound lasts as long.
TEST_P(RecordingJoinTest, RecordingsAndBFrameMp4sJoinWhole) {
    const JoinMode& mode = GetParam();
    for (const DocRecordings::Recording& recording : DocRecordings::withBFrames()) {
        SCOPED_TRACE(recording.name);
        // Without sound there is nothing to level.
        if (mode.levelling && !recording.hasSound)
            continue;
        const QString source = recording.path();
        QTemporaryDir folder;
        const VideoMergePlan plan = planOf({source, source}, mode.mode, mode.levelling);
        // The container depends on the sources, so the plan is asked for the extension.
        const QString name = QStringLiteral("joined.") + plan.outputExtension;
        const QString output = folder.filePath(name);

        // Taking the end as a word and going on with `continue` lets the remaining recordings run
        // when one fails, which an ASSERT would prevent.
        const std::string ended = outcome([&] { join(realFFmpeg(), plan, output); });
        EXPECT_EQ(ended, "done");
        if (ended != "done")
            continue;

        EXPECT_EQ(entries(folder.path()), QStringList{name});
        const std::size_t frames = FfmpegReference::shownTimes(source).size();
        const std::size_t joinedFrames = FfmpegReference::shownTimes(output).size();
        // Copying must give exactly twice the frames. Re-encoding puts the picture on the plan's
        // frame rate, so there the count follows from length and rate, give or take one frame.
        if (mode.mode == VideoMergeMode::lossless)
            EXPECT_EQ(joinedFrames, 2 * frames);
        else
            EXPECT_NEAR(double(joinedFrames), 2 * plan.duration(plan.sources[0]) * plan.frameRate,
                        1);
        const double length = 2 * plan.duration(plan.sources[0]);
        // Samples at 48000 a second, divided by that rate, give seconds; a tolerance of 0.2 s is
        // 9600 samples.
        if (plan.hasAudio)
            EXPECT_NEAR(double(decodedSound(output, 1, 48000).size()) / 48000, length, 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RecordingJoinTest,
                         ::testing::Values(JoinMode{VideoMergeMode::lossless, false},
                                           JoinMode{VideoMergeMode::compatible, false},
                                           JoinMode{VideoMergeMode::lossless, true}),
                         [](const ::testing::TestParamInfo<JoinMode>& info) {
                             // The suffix tells the two lossless entries apart, as GoogleTest
                             // requires the names in a suite to be unique.
                             return std::string(enumName(info.param.mode)) +
                                    (info.param.levelling ? "Levelled" : "");
                         });

// A download cut short at half its 10 s would give a short copy or a re-encode padded with its
// last frame and silence: it is refused with the time its data ends at, before any part.
TEST(VideoMergeExportTest, ASourceThatEndsEarlyIsRefusedWithTheTimeItEndsAt) {
    const QString cut = cutOffDownload(0.5);
    for (const VideoMergeMode mode : {VideoMergeMode::lossless, VideoMergeMode::compatible}) {
        QTemporaryDir folder;
        const LoggedFFmpeg logged;
        // Inspecting the cut file and planning with it succeed; the refusal comes from the export.
        const VideoMergePlan plan = planOf({cut, cut}, mode);
        try {
            join(logged.path(), plan, folder.filePath(QStringLiteral("joined.mp4")));
            ADD_FAILURE() << "the join succeeded";
        } catch (const TruncatedSourceError& error) {
            // Half of 10 s is 5 s. The range is wide because half of the bytes need not hold
            // exactly half of the time.
            EXPECT_EQ(error.path(), cut);
            EXPECT_GT(error.dataEnd(), 4);
            EXPECT_LT(error.dataEnd(), 6);
        }
        EXPECT_TRUE(logged.runs().empty());
        EXPECT_EQ(entries(folder.path()), QStringList());
    }
}

TEST(VideoMergeExportTest, CancellingDuringTheSecondPartStopsFfmpegAndLeavesNothing) {
    QTemporaryDir folder;
    const LoggedFFmpeg logged;
    // The second clip is the longer one, 30 s, so its encoding should still be going on when the
    // timer notices that it has started.
    const VideoMergePlan plan =
        planOf({silentClip(10), silentClip(30)}, VideoMergeMode::compatible);
    const CancellationTokenPtr token = CancellationToken::create();
    QTimer watch;
    // The timer fires while join() waits for the export, and cancels once two runs have been
    // logged. Cancelling again on a later tick is possible until the wait ends.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (logged.runs().size() >= 2)
            token->cancel();
    });
    watch.start(20);

    EXPECT_EQ(outcome([&] {
                  join(logged.path(), plan, folder.filePath(QStringLiteral("joined.mp4")), {},
                       token);
              }),
              "cancelled");

    // Two runs and no third: the join of the parts was never started.
    EXPECT_EQ(logged.runs().size(), 2u);
    // Counted after the wait has ended, so the export may not report the cancellation while its
    // ffmpeg is still running.
    EXPECT_EQ(ffmpegChildren(), 0);
    EXPECT_EQ(entries(folder.path()), QStringList());
}

// The parts' reports rise through their share, 0.9, whether the parts are made one after another
// or side by side, and the join's from there to one.
TEST(VideoMergeExportTest, ProgressRisesThroughThePartsShareAndTheJoinToOne) {
    QTemporaryDir folder;
    const LoggedFFmpeg logged;
    const VideoMergePlan plan =
        planOf({silentClip(30), silentClip(10)}, VideoMergeMode::compatible);
    // Each report with the ffmpeg runs started by then (1, 2: the parts, 3: the join).
    std::vector<std::pair<double, std::size_t>> reports;
    // Reads the log at the moment of the report, which ties each value to the step that was under
    // way.
    const auto record = [&](double value) { reports.emplace_back(value, logged.runs().size()); };

    join(logged.path(), plan, folder.filePath(QStringLiteral("joined.mp4")), record);

    ASSERT_FALSE(reports.empty());
    // The last report must be exactly 1, made after the join had started.
    EXPECT_EQ(reports.back(), std::make_pair(1.0, std::size_t{3}));
    std::size_t duringParts = 0;
    double partsReached = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto [value, run] = reports[i];
        ASSERT_GE(run, 1u);
        ASSERT_LE(run, 3u);
        // With fewer than three runs started, the report belongs to the parts. `partsReached` ends
        // up as the last of these values, since the reports are read in order.
        if (run < 3) {
            ++duringParts;
            partsReached = value;
            EXPECT_LE(value, 0.9) << "report " << i;
        } else {
            EXPECT_GE(value, 0.9) << "report " << i;
        }
        if (i > 0) {
            // Equal neighbours are allowed; a step backwards is not.
            EXPECT_GE(value, reports[i - 1].first) << "report " << i;
        }
    }
    // More than one report is asked for, so a single jump to 0.9 at the end of the parts would not
    // pass.
    EXPECT_GT(duringParts, 1u);
    EXPECT_NEAR(partsReached, 0.9, 1e-9) << "both parts done before the join";
}

// Started by the test below in a child process, whose ffmpeg never finishes the join.
TEST(KilledJoinScene, Join) {
    // In an ordinary run of the tests enter() is false and the scene is skipped; it plays only in
    // the child process.
    if (!KilledScene::enter())
        GTEST_SKIP();
    const VideoMergePlan plan =
        planOf({MediaFixtures::standard(), MediaFixtures::standard()}, VideoMergeMode::lossless);
    join(KilledScene::value(QStringLiteral("FFMPEG")), plan,
         KilledScene::value(QStringLiteral("OUTPUT")));
    ADD_FAILURE() << "the join ended before it was killed";
}

TEST(KilledJoin, TheNextStartRemovesTheWorkFolderOfAKilledJoinButNotALiveOne) {
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("out"));
    const QString cache = folder.filePath(QStringLiteral("cache"));
    const QString temporary = folder.filePath(QStringLiteral("tmp"));
    for (const QString& path : {out, cache, temporary})
        QDir().mkpath(path);
    // A marker the hook creates once the join step is reached. The hook then becomes a long sleep
    // in place of ffmpeg, which keeps the child in the middle of its join with both parts made.
    const QString joining = folder.filePath(QStringLiteral("joining"));
    const LoggedFFmpeg logged;
    const QString ffmpeg = hooked(folder.path(), logged, QStringLiteral("*.ffconcat"),
                                  QStringLiteral("touch '%1'; exec sleep 600").arg(joining));

    // The two values reach the scene under the names it asks for, and the child gets its own
    // temporary and cache folders, apart from those of this process.
    KilledScene editor(QStringLiteral("KilledJoinScene.Join"),
                       {{QStringLiteral("FFMPEG"), ffmpeg},
                        {QStringLiteral("OUTPUT"), out + QStringLiteral("/joined.mp4")}},
                       temporary, cache);
    ASSERT_TRUE(editor.isStarted());
    // Killing before the marker exists could hit the child before it has a work folder.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(joining); }));
    const QStringList abandoned = entries(out);
    // One entry: the work folder. The output itself may not be there yet under its final name.
    ASSERT_EQ(abandoned.size(), 1);
    EXPECT_TRUE(abandoned[0].startsWith(StagedPrefixes::joinedVideos));
    ASSERT_TRUE(editor.kill());
    EXPECT_EQ(entries(out), abandoned) << "a killed join cannot clean up";

    // The next start, beside a join of this live process.
    const QByteArray previousCache = qgetenv("XDG_CACHE_HOME");
    // Points this process at the child's cache folder for the reclaim, so that what the child
    // recorded there is found; the earlier value is put back right after.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // Has the same prefix and form of name as the abandoned folder and lies beside it, so the name
    // alone cannot decide which one goes.
    const QString live =
        out + u'/' + StagedPrefixes::joinedVideos + Uuid::text(QUuid::createUuid());
    AbandonedWork::recordStaged(live);
    // Something inside makes it look like a work folder in use, and not an empty one.
    QDir().mkpath(live + QStringLiteral("/inner"));
    AbandonedWork::reclaim();
    qputenv("XDG_CACHE_HOME", previousCache);

    // The killed join's folder is gone, and the one recorded by this running process is still
    // there.
    EXPECT_EQ(entries(out), QStringList{QFileInfo(live).fileName()});
}

} // namespace
