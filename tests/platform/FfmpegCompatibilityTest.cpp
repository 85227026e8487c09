// Pins how this system's ffmpeg treats the options our command lines depend on, so that an
// ffmpeg upgrade shows up here rather than as a broken export.

#include "support/MediaFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using morvane::test::MediaFixtures::standard;
using morvane::test::MediaFixtures::stillPicture;
using morvane::test::MediaFixtures::variableFrameRate;

// The code starts at -1 so that a program that never ran cannot look like one that exited with 0.
struct Outcome {
    int exitCode = -1;
    QString standardError;
};

// Runs a program to its end and collects its exit code and error text. A program that does not
// start within 10 seconds gives the default Outcome, with code -1 and no text.
Outcome run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.waitForFinished(120000);
    // exitCode() means something only after a normal exit, so a crash is reported as -1 and counts
    // as a failure in the tests.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

// Puts the common options ahead of the test's own: -nostdin keeps ffmpeg from reading the terminal
// and -y lets it overwrite a file without asking, so a run cannot stop at a question.
Outcome ffmpeg(const QStringList& arguments) {
    return run(QStringLiteral("ffmpeg"),
               QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                           QStringLiteral("-y")} +
                   arguments);
}

// Asks ffprobe for JSON on standard output and returns the top-level object. Output that is not
// valid JSON gives an empty object instead of an error, so callers must check that what they look
// up is there before comparing it.
QJsonObject probe(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                              QStringLiteral("json")} +
                      arguments);
    process.waitForFinished(60000);
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Lists the presentation time of each frame in the first video stream. The times stay as the text
// ffprobe prints, so two lists compare exactly, with no rounding of floating-point numbers. A
// failed probe gives an empty list, and two empty lists would be equal.
QStringList frameTimes(const QString& file) {
    const QJsonObject result =
        probe({QStringLiteral("-select_streams"), QStringLiteral("v:0"),
               QStringLiteral("-show_entries"), QStringLiteral("frame=pts_time"), file});
    QStringList times;
    for (const auto& frame : result.value(QStringLiteral("frames")).toArray())
        times << frame.toObject().value(QStringLiteral("pts_time")).toString();
    return times;
}

// Returns the path so that a file can be created right inside an argument list. The QFile is
// closed on return, so the contents are on disk before ffmpeg is started with that list.
QString writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(contents);
    return path;
}

struct Row {
    const char* what;
    // A function rather than a finished list, because the paths depend on a temporary folder that
    // exists only while the row runs. Some rows also create their input files in it.
    std::function<QStringList(const QTemporaryDir&)> arguments;
    bool succeeds;
    const char* message; // expected in standard error when not empty
};

TEST(FfmpegCompatibility, AcceptsAndRefusesWhatOurCommandLinesAssume) {
    // The lambdas below capture these names by reference, so they must stay alive until the loop
    // has run each row.
    const QString source = standard();
    const QString vfr = variableFrameRate();
    const QString picture = stillPicture();
    const Row rows[] = {
        {"encoder time base named 'filter' (newer ffmpeg only)",
         [&](const QTemporaryDir& d) {
             return QStringList{"-i",
                                source,
                                "-t",
                                "0.5",
                                "-c:v",
                                "libx264",
                                "-enc_time_base:v",
                                "filter",
                                "-fps_mode:v",
                                "passthrough",
                                d.filePath("a.mp4")};
         },
         false, "Invalid time base"},
        {"encoder time base -1 keeps the source's frame times",
         [&](const QTemporaryDir& d) {
             // settb=AVTB gives the frames a microsecond time base, -1 asks the encoder to take
             // over the time base of its input, and passthrough stops frames from being repeated
             // or dropped. This row checks only that the options are accepted;
             // EncoderTimeBaseMinusOneKeepsVariableFrameTimes compares the times.
             return QStringList{"-i",
                                vfr,
                                "-vf",
                                "settb=AVTB",
                                "-c:v",
                                "libx264",
                                "-enc_time_base:v",
                                "-1",
                                "-fps_mode:v",
                                "passthrough",
                                d.filePath("b.mp4")};
         },
         true, ""},
        {"the -/filter_complex file option (newer ffmpeg only)",
         [&](const QTemporaryDir& d) {
             // The graph file exists and holds the same graph that the next row passes
             // successfully, so the refusal concerns the option name and not the graph.
             return QStringList{"-i",
                                source,
                                "-/filter_complex",
                                writeFile(d.filePath("graph.txt"), "[0:v]null[v]"),
                                "-map",
                                "[v]",
                                "-t",
                                "0.2",
                                d.filePath("c.mp4")};
         },
         false, "Unrecognized option '/filter_complex'"},
        {"a graph from -filter_complex_script",
         [&](const QTemporaryDir& d) {
             return QStringList{"-i",
                                source,
                                "-filter_complex_script",
                                writeFile(d.filePath("graph.txt"), "[0:v]null[v]"),
                                "-map",
                                "[v]",
                                "-t",
                                "0.2",
                                d.filePath("d.mp4")};
         },
         true, ""},
        {"a -vf graph from -filter_script",
         [&](const QTemporaryDir& d) {
             return QStringList{
                 "-i", source, "-filter_script:v", writeFile(d.filePath("vf.txt"), "scale=160:120"),
                 "-t", "0.2",  d.filePath("e.mp4")};
         },
         true, ""},
        {"PCM audio in MP4",
         [&](const QTemporaryDir& d) {
             // The arguments match those of the next row except for the container, so the pair
             // shows that MP4 is what refuses the PCM stream, not the encoder.
             return QStringList{
                 "-i", source, "-t", "0.2", "-c:a", "pcm_f32le", d.filePath("f.mp4")};
         },
         false, "not currently supported in container"},
        {"PCM audio in Matroska",
         [&](const QTemporaryDir& d) {
             return QStringList{
                 "-i", source, "-t", "0.2", "-c:a", "pcm_f32le", d.filePath("g.mkv")};
         },
         true, ""},
        {"concat list with option framerate in safe mode",
         [&](const QTemporaryDir& d) {
             // The list names its entry relative to its own folder, so the picture is copied
             // beside it. The plain name p.png passes safe mode, which leaves the option line as
             // the reason for refusal.
             QFile::copy(picture, d.filePath("p.png"));
             return QStringList{
                 "-f",
                 "concat",
                 "-safe",
                 "1",
                 "-i",
                 writeFile(
                     d.filePath("l1.ffconcat"),
                     "ffconcat version 1.0\nfile 'p.png'\noption framerate 30\nduration 0.2\n"),
                 "-frames:v",
                 "1",
                 d.filePath("h.png")};
         },
         false, "not allowed if safe"},
        {"concat list with option framerate and -safe 0",
         [&](const QTemporaryDir& d) {
             // Each row has its own folder, so the picture is copied again. Apart from file names,
             // only -safe 0 differs from the row above.
             QFile::copy(picture, d.filePath("p.png"));
             return QStringList{
                 "-f",
                 "concat",
                 "-safe",
                 "0",
                 "-i",
                 writeFile(
                     d.filePath("l2.ffconcat"),
                     "ffconcat version 1.0\nfile 'p.png'\noption framerate 30\nduration 0.2\n"),
                 "-frames:v",
                 "1",
                 d.filePath("i.png")};
         },
         true, ""},
        {"a Cyrillic name in a safe-mode list",
         [&](const QTemporaryDir& d) {
             // Safe mode accepts only ASCII letters, digits, period, underscore and hyphen in a
             // name, so this one is refused although the file exists and the list spells it
             // correctly in UTF-8.
             QFile::copy(picture, d.filePath("кадр.png"));
             return QStringList{
                 "-f",
                 "concat",
                 "-safe",
                 "1",
                 "-i",
                 writeFile(d.filePath("l3.ffconcat"),
                           QStringLiteral("ffconcat version 1.0\nfile 'кадр.png'\n").toUtf8()),
                 "-frames:v",
                 "1",
                 d.filePath("j.png")};
         },
         false, "Unsafe file name"},
        {"adelay with all=1 and amix without normalising",
         [&](const QTemporaryDir& d) {
             // The source is opened twice to give the mixer two inputs. The S suffix counts the
             // delay in samples, so 4800 would be 0.1 s at 48 kHz; all=1 delays every channel, and
             // normalize=0 stops amix from lowering the inputs.
             return QStringList{"-i",
                                source,
                                "-i",
                                source,
                                "-filter_complex",
                                "[0:a]adelay=4800S:all=1[a];[a][1:a]amix=inputs=2:normalize=0[m]",
                                "-map",
                                "[m]",
                                "-t",
                                "0.2",
                                d.filePath("k.mkv")};
         },
         true, ""},
        {"the rubberband filter",
         [&](const QTemporaryDir& d) {
             // This filter exists only in an ffmpeg built with the Rubber Band library, so the row
             // fails on a system whose build lacks it.
             return QStringList{"-i",  source, "-af", "rubberband=tempo=2",
                                "-vn", "-t",   "0.2", d.filePath("l.mkv")};
         },
         true, ""},
    };
    for (const Row& row : rows) {
        // A new folder for each row keeps one row's files from satisfying or disturbing another.
        QTemporaryDir folder;
        const Outcome result = ffmpeg(row.arguments(folder));
        // Both sides are booleans, so a row also fails when ffmpeg begins to accept something
        // listed as refused.
        EXPECT_EQ(result.exitCode == 0, row.succeeds) << row.what << "\n"
                                                      << result.standardError.toStdString();
        if (*row.message) {
            EXPECT_TRUE(result.standardError.contains(QString::fromUtf8(row.message)))
                << row.what << "\n"
                << result.standardError.toStdString();
        }
    }
}

TEST(FfmpegCompatibility, EncoderTimeBaseMinusOneKeepsVariableFrameTimes) {
    QTemporaryDir folder;
    const QString source = variableFrameRate();
    const QString kept = folder.filePath(QStringLiteral("kept.mp4"));
    const QString regridded = folder.filePath(QStringLiteral("regridded.mp4"));
    // Asserted, because comparing frame times makes no sense if the encode failed.
    ASSERT_EQ(ffmpeg({"-i", source, "-vf", "settb=AVTB", "-c:v", "libx264", "-enc_time_base:v",
                      "-1", "-fps_mode:v", "passthrough", kept})
                  .exitCode,
              0);
    // The control run drops only the time base and frame rate mode options. It shows that this
    // source has times the defaults would change; otherwise the equality below could hold without
    // the options doing anything.
    ASSERT_EQ(ffmpeg({"-i", source, "-vf", "settb=AVTB", "-c:v", "libx264", regridded}).exitCode,
              0);
    const QStringList original = frameTimes(source);
    ASSERT_FALSE(original.isEmpty());
    EXPECT_EQ(frameTimes(kept), original);
    EXPECT_NE(frameTimes(regridded), original)
        << "without the option 5.1 moves frames onto the rate grid";
}

// The per-frame lines that showinfo prints for the first frames of testsrc2 through `graph`.
QStringList showinfo(const QString& graph, const QString& field, int frames) {
    // showinfo writes to the log, so the values come from standard error, and the null output
    // discards the frames themselves.
    const Outcome result =
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-frames:v",
                QString::number(frames), "-vf", graph + ",showinfo", "-f", "null", "-"});
    QStringList values;
    // The leading space keeps a short field such as "s" from matching the end of a longer name
    // like "pos:". The capture runs to the next white space, giving 320x240 from " s:320x240".
    const QRegularExpression pattern(QStringLiteral(" %1:(\\S+)").arg(field));
    // showinfo also logs lines about the stream's setup; requiring " n:" keeps just the numbered
    // frame lines.
    for (const QString& line : result.standardError.split(u'\n'))
        if (line.contains(QStringLiteral("Parsed_showinfo")) &&
            line.contains(QStringLiteral(" n:")))
            values << pattern.match(line).captured(1);
    return values;
}

TEST(FfmpegCompatibility, ScaleAndCropFrameCountersStartAtZero) {
    // With n = 0, 1, 2 the width 320+2*n gives 320, 322 and 324; a counter starting at one would
    // begin with 322. Without eval=frame the expression would be evaluated only once.
    EXPECT_EQ(showinfo("scale=w='320+2*n':h=240:eval=frame", "s", 3),
              (QStringList{"320x240", "322x240", "324x240"}));
    const QString firstAtZero = showinfo("crop=w=100:h=100:x=0:y=0", "checksum", 1).value(0);
    ASSERT_FALSE(firstAtZero.isEmpty());
    // At n = 0 the offset 10*n is 0, so the first frame must have the checksum of the fixed crop
    // at x=0. value(0) is empty when no line was found, which is why the reference was asserted
    // first.
    EXPECT_EQ(showinfo("crop=w=100:h=100:x='10*n':y=0", "checksum", 1).value(0), firstAtZero);
}

TEST(FfmpegCompatibility, RotationIsDisplayMatrixSideData) {
    const QJsonObject result =
        probe({QStringLiteral("-show_streams"), QStringLiteral("-select_streams"),
               QStringLiteral("v:0"), morvane::test::MediaFixtures::rotated90()});
    // Missing JSON levels turn into empty values, so a failed probe ends at the assertion on
    // sideData below.
    const QJsonObject stream = result.value(QStringLiteral("streams")).toArray().at(0).toObject();
    const QJsonArray sideData = stream.value(QStringLiteral("side_data_list")).toArray();
    ASSERT_FALSE(sideData.isEmpty());
    EXPECT_EQ(sideData.at(0).toObject().value(QStringLiteral("rotation")).toInt(), 90);
    EXPECT_FALSE(
        stream.value(QStringLiteral("tags")).toObject().contains(QStringLiteral("rotate")));
}

TEST(FfmpegCompatibility, ArgumentsOver128KiBCannotBePassed) {
    // 28000 repeats of five characters plus the final four make 140004 bytes, above the 131072
    // bytes Linux allows for one argument. The system refuses to execute the program, so the
    // failure appears as FailedToStart and not as an ffmpeg exit code.
    const QString huge = QStringLiteral("null,").repeated(28000) + QStringLiteral("null");
    ASSERT_GT(huge.size(), 140000);
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {QStringLiteral("-vf"), huge});
    EXPECT_FALSE(process.waitForStarted(10000));
    EXPECT_EQ(process.error(), QProcess::FailedToStart);
}

} // namespace
