/*
 * Runs FFmpegExporter against both a real ffmpeg and small shell scripts that stand in for it. The
 * scripts record their arguments, fail or hang on demand, which shows the exact command line and
 * how errors and cancellation travel back through waitForTask. Picture and subtitle exports are
 * expected to build a hidden ".Morvane-" file first and move it over the destination at the end,
 * so a refused, failed or cancelled export leaves the old file as it was. Most checks therefore
 * look at three things: the error case, the destination's bytes and the leftovers.
 */
#include "tools/FFmpegExporter.h"

#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "platform/TemporaryFolder.h"
#include "support/FakeProgram.h"
#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "tools/FFprobeService.h"
#include "tools/ProcessRunner.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

// ffmpeg options need a full stop as decimal separator, so the text must not follow the C locale
// or Qt's default one. Rounding to six digits keeps the sign: -0.0000004 becomes "-0.000000".
TEST(FFmpegExporterNumberTest, SixDigitsWithAFullStopInAnyLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because the next setlocale call may overwrite the text the returned pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"); // a decimal comma where the locale exists
    QLocale::setDefault(QLocale(QLocale::Russian));
    EXPECT_EQ(FFmpegExporter::number(1.5), QStringLiteral("1.500000"));
    EXPECT_EQ(FFmpegExporter::number(-0.0000004), QStringLiteral("-0.000000"));
    EXPECT_EQ(FFmpegExporter::number(1234567.25), QStringLiteral("1234567.250000"));
    // Both settings belong to the whole process, so they are reset before other tests run in it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    QLocale::setDefault(QLocale::c());
}

class FFmpegExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT leaves SetUp early and the test body is skipped, so the optionals below
        // are dereferenced only when both programs were found.
        ASSERT_TRUE(folder.isValid());
        const auto located = ToolLocator::locateMediaTools();
        ASSERT_TRUE(located.isComplete());
        ffmpeg = *located.ffmpeg;
        ffprobe = *located.ffprobe;
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    // The hidden staged files an export left in `folder`.
    QStringList stagedLeftovers() const {
        // Names that begin with a dot are hidden on Unix, and entryList leaves them out unless
        // QDir::Hidden is given.
        return QDir(folder.path())
            .entryList({QStringLiteral(".Morvane-*")}, QDir::Files | QDir::Hidden);
    }

    // Runs the callable and returns the case of the MorvaneError it throws. Other exceptions,
    // CancelledError among them, pass through, so cancellation is checked with EXPECT_THROW
    // instead.
    template <class Run> MorvaneError::Case failure(Run run) {
        try {
            run();
        } catch (const MorvaneError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "no MorvaneError";
        // Just a value to return: the failure is already recorded above, so the test fails
        // whatever the caller compares it with.
        return MorvaneError::Case::cancelled;
    }

    // Tests ask it for entries by name prefix, to prove that filter scripts and work folders are
    // gone after a run.
    PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
    QString ffmpeg;
    QString ffprobe;
    // googletest builds a new fixture object for each test, so cancelling this token in one test
    // does not reach the next.
    CancellationTokenPtr token = CancellationToken::create();
};

// A program that records its arguments and keeps a copy of the file after the first
// "-filter_complex_script" or "-filter_script…" option.
QString graphRecorder(const QString& folder) {
    // The copy has to be made while the program runs, since the exporter deletes its script file
    // afterwards. The loop stops at one remaining argument because an option needs a value after
    // it, and "break" ends it at the first match.
    return writeScript(folder, QStringLiteral("ffmpeg"),
                       QStringLiteral("printf '%s\\n' \"$@\" > \"$0.args\"\n"
                                      "while [ $# -gt 1 ]; do\n"
                                      "  case \"$1\" in -filter_complex_script|-filter_script*)\n"
                                      "    cp \"$2\" \"$0.graph\"; break;; esac\n"
                                      "  shift\n"
                                      "done\n"));
}

TEST_F(FFmpegExporterTest, GraphsLongerThan32KiBGoThroughAScriptFile) {
    const QString program = graphRecorder(folder.path());
    struct Case {
        QString option;
        qsizetype bytes;
        QString expectedOption; // empty: passed inline
    };
    // The limit is inclusive: 32768 bytes stay on the command line, 32769 go to a file. A stream
    // specifier is carried over, so "-filter:v:0" becomes "-filter_script:v:0". "-metadata" holds
    // no graph and stays inline at any of these lengths.
    const Case cases[] = {
        {QStringLiteral("-filter_complex"), 32768, QString()},
        {QStringLiteral("-filter_complex"), 32769, QStringLiteral("-filter_complex_script")},
        {QStringLiteral("-vf"), 40000, QStringLiteral("-filter_script:v")},
        {QStringLiteral("-af"), 40000, QStringLiteral("-filter_script:a")},
        {QStringLiteral("-filter:v:0"), 40000, QStringLiteral("-filter_script:v:0")},
        {QStringLiteral("-metadata"), 40000, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option.toStdString() + " " + std::to_string(c.bytes));
        // Without this, the copy left by the previous case could satisfy the comparison of this
        // one.
        QFile::remove(program + QStringLiteral(".graph"));
        // Cyrillic letters take two bytes each: the limit counts UTF-8 bytes.
        const QString graph = QString(c.bytes / 2, QChar(u'ж')) + QString(c.bytes % 2, u'x');
        // For 32769 bytes the text is 16384 two-byte letters and one "x", that is 16385
        // characters. A limit that counted characters would wrongly keep it inline.
        ASSERT_EQ(graph.toUtf8().size(), c.bytes);

        waitForTask(FFmpegExporter::run(program,
                                        {QStringLiteral("-i"), QStringLiteral("in.mp4"), c.option,
                                         graph, QStringLiteral("out.mp4")},
                                        token));

        const QStringList recorded = FakeProgram::recordedArguments(program);
        // A command with a graph runs it on one filter thread.
        const QStringList threads =
            c.option == u"-metadata"
                ? QStringList()
                : QStringList{QStringLiteral("-filter_threads"), QStringLiteral("1"),
                              QStringLiteral("-filter_complex_threads"), QStringLiteral("1")};
        // For "-metadata" the expected prefix is empty, and mid(0, 0) is empty too, so the
        // comparison holds. The check below that five arguments remain then proves that no thread
        // options were added.
        ASSERT_EQ(recorded.mid(0, threads.size()), threads);
        const QStringList arguments = recorded.mid(threads.size());
        // Asserted before the list is indexed. The five are "-i", the input, the option, its value
        // and the output.
        ASSERT_EQ(arguments.size(), 5);
        if (c.expectedOption.isEmpty()) {
            EXPECT_EQ(arguments[2], c.option);
            EXPECT_EQ(arguments[3], graph);
        } else {
            EXPECT_EQ(arguments[2], c.expectedOption);
            EXPECT_EQ(QFileInfo(arguments[3]).absolutePath(), TemporaryFolder::path());
            EXPECT_TRUE(
                QFileInfo(arguments[3]).fileName().startsWith(QStringLiteral("Morvane-filter-")));
            EXPECT_TRUE(arguments[3].endsWith(QStringLiteral(".txt")));
            // The file's bytes must be the graph itself, with nothing added or re-encoded on the
            // way.
            EXPECT_EQ(readFile(program + QStringLiteral(".graph")), graph.toUtf8());
            EXPECT_FALSE(QFile::exists(arguments[3])); // removed after the run
        }
        EXPECT_EQ(arguments[4], QStringLiteral("out.mp4"));
    }
    // Looks at the folder as a whole, so a script left under another name by any of the cases
    // would show up here.
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-filter-")).isEmpty());
}

TEST_F(FFmpegExporterTest, RealFfmpegReadsLongGraphsFromScripts) {
    // 7,000 chained "null" filters: a graph of about 35 KB.
    QStringList nulls;
    for (int i = 0; i < 7000; ++i)
        nulls << QStringLiteral("null");
    const QString chain = nulls.join(u',');
    // 7,000 names of four letters and 6,999 commas make 34,999 bytes, just past the limit of
    // 32768. If the limit were raised above that, this line would fail instead of the test quietly
    // checking the inline route.
    ASSERT_GT(chain.toUtf8().size(), FFmpegExporter::longGraphBytes);
    // The generated source has three tiny frames, 0.3 s at 10 per second, which keeps a chain of
    // 7,000 filters quick.
    const QStringList input = {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
        QStringLiteral("-f"),           QStringLiteral("lavfi"),
        QStringLiteral("-i"),           QStringLiteral("testsrc2=size=64x48:rate=10:duration=0.3")};
    // The null muxer throws the frames away, so no output file is made. Success means just that
    // ffmpeg read and ran the graph.
    const QStringList output = {QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};

    // Covers the complex form, with labelled ends and an explicit "-map". The next run covers the
    // simple "-vf" form, which goes through a different script option. If ffmpeg rejects either,
    // waitForTask throws and the test fails.
    waitForTask(FFmpegExporter::run(
        ffmpeg,
        input +
            QStringList{QStringLiteral("-filter_complex"),
                        QStringLiteral("[0:v]") + chain + QStringLiteral("[out]"),
                        QStringLiteral("-map"), QStringLiteral("[out]")} +
            output,
        token));
    waitForTask(FFmpegExporter::run(
        ffmpeg, input + QStringList{QStringLiteral("-vf"), chain} + output, token));
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-filter-")).isEmpty());
}

TEST_F(FFmpegExporterTest, FailingCommandIsReportedWithItsStandardErrorAndNotRetried) {
    // Each start appends one line to the ".runs" file, which makes the number of runs countable
    // afterwards.
    const QString program =
        writeScript(folder.path(), QStringLiteral("ffmpeg"),
                    QStringLiteral("echo run >> \"$0.runs\"\n"
                                   "echo \"Unrecognized option 'filter_complex'\" >&2\nexit 8\n"));
    try {
        // The graph is 40,000 bytes, so a script file is in use when the command fails and its
        // removal on the error path is tested as well.
        waitForTask(FFmpegExporter::run(
            program, {QStringLiteral("-filter_complex"), QString(40000, u'n')}, token));
        ADD_FAILURE() << "a failing command succeeded";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
        EXPECT_EQ(error.tool(), QStringLiteral("ffmpeg"));
        EXPECT_EQ(error.code(), 8);
        // The text arrives unchanged, including the line break that echo adds.
        EXPECT_EQ(error.message(), QStringLiteral("Unrecognized option 'filter_complex'\n"));
    }
    // One line means one run: a complaint about the graph option itself does not lead to another
    // attempt with a different option.
    EXPECT_EQ(readFile(program + QStringLiteral(".runs")), "run\n");
    EXPECT_TRUE(temporary.entries(QStringLiteral("Morvane-filter-")).isEmpty());
}

TEST_F(FFmpegExporterTest, FfmpegProgressReachesTheCallback) {
    FakeProgram fake;
    fake.progressInterval = 0.3;
    fake.progressLines = {QStringLiteral("out_time_us=1000000"),
                          QStringLiteral("out_time_us=3000000")};
    const QString program = fake.write(folder.path(), QStringLiteral("ffmpeg"));
    std::vector<double> reports;
    // The fraction is the time written divided by the expected 4.0 s: 1,000,000 µs gives 0.25 and
    // 3,000,000 µs gives 0.75. Quarters are exact in binary, so the list can be compared without a
    // tolerance, and its length shows that no closing 1.0 is added.
    waitForTask(FFmpegExporter::run(program, {}, token, 4.0,
                                    [&](double fraction) { reports.push_back(fraction); }));
    EXPECT_EQ(reports, (std::vector<double>{0.25, 0.75}));
}

TEST_F(FFmpegExporterTest, PublishRefusesEmptyFilesAndCancelledTasks) {
    const QString destination = path(QStringLiteral("out.jpg"));
    const QString staged = path(QStringLiteral(".Morvane-1.jpg"));
    writeFile(destination, "old picture");
    // A program can exit with success and still leave an empty file. Publishing has to refuse it
    // before the old picture is replaced.
    writeFile(staged, QByteArray());
    EXPECT_EQ(failure([&] { FFmpegExporter::publish(staged, destination, *token); }),
              MorvaneError::Case::malformedProbeOutput);
    EXPECT_EQ(readFile(destination), "old picture");

    writeFile(staged, "new picture");
    // A token of its own, because the fixture's one must stay usable for the last publish.
    const auto cancelled = CancellationToken::create();
    cancelled->cancel();
    EXPECT_THROW(FFmpegExporter::publish(staged, destination, *cancelled), CancelledError);
    EXPECT_EQ(readFile(destination), "old picture");

    // Works with the same staged file as the cancelled attempt, which shows that the refusal did
    // not consume it. Success then replaces the destination and removes the staged name.
    FFmpegExporter::publish(staged, destination, *token);
    EXPECT_EQ(readFile(destination), "new picture");
    EXPECT_FALSE(QFile::exists(staged));
}

TEST_F(FFmpegExporterTest, SavesTheFrameAtATimeAsJpegOverAnExistingPicture) {
    // A name with Cyrillic letters and a space also checks that the path reaches ffmpeg and
    // ffprobe as a single, correctly encoded argument.
    const QString output = path(QStringLiteral("кадр 1.jpg"));
    writeFile(output, "an older picture");

    waitForTask(FFmpegExporter::exportJPEG(ffmpeg, MediaFixtures::standard(), output, 1.0, token));

    const QByteArray picture = readFile(output);
    // The older text is 16 bytes long, so this size already rules out an untouched destination.
    ASSERT_GT(picture.size(), 1000);
    EXPECT_TRUE(picture.startsWith("\xff\xd8\xff")); // JPEG start of image
    QProcess probe;
    // "csv=p=0" drops the section name, which leaves one bare line with codec, width and height.
    probe.start(ffprobe,
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), output});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "mjpeg,320,240");
    EXPECT_TRUE(stagedLeftovers().isEmpty());

    // Time zero is valid, and the destination is now the picture from the first export, so a
    // second replacement is checked too.
    waitForTask(FFmpegExporter::exportJPEG(ffmpeg, MediaFixtures::standard(), output, 0.0, token));
    EXPECT_NE(readFile(output), picture); // the first frame is another picture
}

TEST_F(FFmpegExporterTest, TimePastTheLastFrameGivesNoPicture) {
    const QString output = path(QStringLiteral("late.jpg"));
    // The fixture lasts about 3 s. Asking for 10 s must end as frameUnavailable and not as a
    // process failure or an empty picture.
    EXPECT_EQ(failure([&] {
                  waitForTask(FFmpegExporter::exportJPEG(ffmpeg, MediaFixtures::standard(), output,
                                                         10.0, token));
              }),
              MorvaneError::Case::frameUnavailable);
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

TEST_F(FFmpegExporterTest, JpegCommandLine) {
    FakeProgram fake;
    const QString program = fake.write(folder.path(), QStringLiteral("ffmpeg"));
    const QString input = path(QStringLiteral("source.mp4"));
    writeFile(input, "video");
    // The fake writes no picture: the run succeeds and publishing has nothing to move.
    EXPECT_EQ(failure([&] {
                  // The last argument, 1, is the video stream's index and appears below as "0:1".
                  // The time 2.25 appears as "2.250000".
                  waitForTask(FFmpegExporter::exportJPEG(
                      program, input, path(QStringLiteral("frame.jpg")), 2.25, token, 1));
              }),
              MorvaneError::Case::frameUnavailable);

    const QStringList arguments = FakeProgram::recordedArguments(program);
    ASSERT_EQ(arguments.size(), 23);
    // "-ss" stands before "-i", so it seeks in the input instead of decoding and dropping
    // everything up to that time. The command has no filter graph, hence no thread options in
    // front.
    EXPECT_EQ(arguments.mid(0, 22),
              (QStringList{"-hide_banner", "-nostdin",  "-loglevel", "error", "-y",
                           "-ss",          "2.250000",  "-i",        input,   "-map",
                           "0:1",          "-frames:v", "1",         "-an",   "-sn",
                           "-dn",          "-q:v",      "2",         "-f",    "image2",
                           "-update",      "1"}));
    // The staged name differs between runs, so it is checked by its shape. It lies in the
    // destination's own folder, given with links resolved, which is why the canonical path is
    // compared. The ".jpg" ending is kept.
    const QFileInfo staged(arguments[22]);
    EXPECT_EQ(staged.absolutePath(), QFileInfo(folder.path()).canonicalFilePath());
    EXPECT_TRUE(staged.fileName().startsWith(QStringLiteral(".Morvane-")));
    EXPECT_TRUE(staged.fileName().endsWith(QStringLiteral(".jpg")));
}

TEST_F(FFmpegExporterTest, JpegRefusalsTouchNothing) {
    const QString program = FakeProgram().write(folder.path(), QStringLiteral("ffmpeg"));
    const QString input = path(QStringLiteral("source.mp4"));
    writeFile(input, "video");
    // NaN is listed because each ordered comparison with it is false, so a plain "time < 0" test
    // would let it through.
    for (const double time :
         {-0.5, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(failure([&] {
                      waitForTask(FFmpegExporter::exportJPEG(
                          program, input, path(QStringLiteral("frame.jpg")), time, token));
                  }),
                  MorvaneError::Case::invalidRange)
            << time;
    // The output path differs from the input as text but leads to the same file through the link.
    // Writing there would destroy the source.
    ASSERT_TRUE(QFile::link(input, path(QStringLiteral("link.mp4"))));
    EXPECT_EQ(failure([&] {
                  waitForTask(FFmpegExporter::exportJPEG(
                      program, input, path(QStringLiteral("link.mp4")), 0.0, token));
              }),
              MorvaneError::Case::outputMatchesInput);

    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".args"))); // ffmpeg never ran
    EXPECT_EQ(readFile(input), "video");
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

// Both programs write to their last argument, which is the staged path, before they fail or hang.
// There is thus a partial file to clean up in each half.
TEST_F(FFmpegExporterTest, FailedOrCancelledExportLeavesTheDestinationAsItWas) {
    const QString output = path(QStringLiteral("frame.jpg"));
    writeFile(output, "the user's picture");
    // ffmpeg writes part of the picture, then fails.
    const QString failing = writeScript(
        folder.path(), QStringLiteral("ffmpeg"),
        QStringLiteral("printf 'partial' > \"${@: -1}\"\necho 'Conversion failed!' >&2\nexit 1\n"));
    EXPECT_EQ(failure([&] {
                  waitForTask(FFmpegExporter::exportJPEG(failing, MediaFixtures::standard(), output,
                                                         1.0, token));
              }),
              MorvaneError::Case::processFailed);
    EXPECT_EQ(readFile(output), "the user's picture");
    EXPECT_TRUE(stagedLeftovers().isEmpty());

    // "exec" replaces the shell with sleep, so stopping the started process stops the sleeper
    // itself and leaves no child running for 30 s.
    const QString slow = writeScript(folder.path(), QStringLiteral("slow-ffmpeg"),
                                     QStringLiteral("printf 'partial' > \"${@: -1}\"\n"
                                                    "exec sleep 30\n"));
    // The timer needs a running event loop, so the cancel arrives while waitForTask is waiting.
    // The fixture's token stays cancelled from then on, which is why the failing export has to
    // come first.
    QTimer::singleShot(300, [this] { token->cancel(); });
    EXPECT_THROW(waitForTask(FFmpegExporter::exportJPEG(slow, MediaFixtures::standard(), output,
                                                        1.0, token)),
                 CancelledError);
    EXPECT_EQ(readFile(output), "the user's picture");
    EXPECT_TRUE(stagedLeftovers().isEmpty());
    // A cancelled run must also remove the work folder that ProcessRunner made for it.
    EXPECT_TRUE(temporary.entries(ProcessRunner::workFolderPrefix).isEmpty());
}

TEST_F(FFmpegExporterTest, SubtitlesAreWrittenByteForByteAndReadBackByFfmpeg) {
    const QString output = path(QStringLiteral("субтитры.srt"));
    writeFile(output, "older subtitles");
    // The emoji lies outside the basic plane: two UTF-16 units in the QString and four bytes in
    // UTF-8. A conversion unit by unit would damage it.
    const QString text = QStringLiteral("1\n00:00:00,000 --> 00:00:01,500\nПривет, «мир»!\n\n"
                                        "2\n00:00:01,500 --> 00:00:03,000\nSecond line 😀\n");

    // Returns when the file is in place. No process is started for subtitles, so there is nothing
    // to wait for.
    FFmpegExporter::exportSRT(MediaFixtures::standard(), output, text, *token);

    EXPECT_EQ(readFile(output), text.toUtf8()); // no byte-order mark
    EXPECT_TRUE(stagedLeftovers().isEmpty());
    QProcess read;
    read.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), output,
                        QStringLiteral("-f"), QStringLiteral("srt"), QStringLiteral("-")});
    ASSERT_TRUE(read.waitForFinished(60000));
    EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    // ffmpeg writes the subtitles anew and may lay them out differently, so parts are searched for
    // and the whole text is not compared.
    const QString roundTrip = QString::fromUtf8(read.readAllStandardOutput());
    EXPECT_TRUE(roundTrip.contains(QStringLiteral("00:00:01,500 --> 00:00:03,000")));
    EXPECT_TRUE(roundTrip.contains(QStringLiteral("Привет, «мир»!")));
    EXPECT_TRUE(roundTrip.contains(QStringLiteral("Second line 😀")));
}

TEST_F(FFmpegExporterTest, SubtitleRefusals) {
    const QString input = path(QStringLiteral("source.mp4"));
    const QString output = path(QStringLiteral("out.srt"));
    writeFile(input, "video");
    writeFile(output, "older subtitles");

    // Empty text is refused, so an existing subtitle file is not replaced by an empty one.
    EXPECT_EQ(failure([&] { FFmpegExporter::exportSRT(input, output, QString(), *token); }),
              MorvaneError::Case::invalidRange);
    EXPECT_EQ(failure([&] {
                  // "./source.mp4" is a different text for the same file, so comparing the two
                  // path strings would not be enough.
                  FFmpegExporter::exportSRT(input, path(QStringLiteral("./source.mp4")),
                                            QStringLiteral("1\n"), *token);
              }),
              MorvaneError::Case::outputMatchesInput);
    const auto cancelled = CancellationToken::create();
    cancelled->cancel();
    // Text and paths are acceptable here, which leaves the cancelled token as the sole reason to
    // stop.
    EXPECT_THROW(FFmpegExporter::exportSRT(input, output, QStringLiteral("1\n"), *cancelled),
                 CancelledError);

    EXPECT_EQ(readFile(input), "video");
    EXPECT_EQ(readFile(output), "older subtitles");
    EXPECT_TRUE(stagedLeftovers().isEmpty());
}

} // namespace
