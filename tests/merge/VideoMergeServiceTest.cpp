/*
 * Tests the inspection that turns a file into a MergeSource and the later check that the file is
 * unchanged. An inspection follows links, refuses anything but a local regular file, and then
 * joins the results of two ffprobe runs: the media facts and the stream list. Tests use the real
 * ffprobe, a wrapper that counts runs or replaces the stream probe, or a fake that gives one
 * recorded answer to both. The change check compares size and modification time with the values
 * kept in the source. The last test passes inspected files on to VideoMergePlan.
 */
#include "merge/VideoMergeService.h"

#include "core/MorvaneError.h"
#include "merge/VideoMergeError.h"
#include "merge/VideoMergePlan.h"
#include "platform/CancelledError.h"
#include "platform/JsonError.h"
#include "support/FakeProgram.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/OddMedia.h"
#include "support/ProcessTestSupport.h"
#include "tools/FFprobeService.h"
#include "tools/FileSystemError.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

using namespace morvane;
using namespace morvane::test;

namespace {

QString realProbe() {
    return ToolLocator::locateMediaTools().ffprobe.value_or(QString());
}

// The first tool stays unset: inspection has to work with ffprobe alone.
MediaTools probeTools(const QString& ffprobe) {
    return MediaTools{std::nullopt, ffprobe};
}

// Default arguments are evaluated at each call, so each inspection gets a token of its own unless
// the test passes one it means to cancel.
MergeSource inspect(const QString& path, const QString& ffprobe = realProbe(),
                    CancellationTokenPtr token = CancellationToken::create()) {
    return waitForTask(
        VideoMergeService::inspect(QUrl::fromLocalFile(path), probeTools(ffprobe), token));
}

// Only MorvaneError is caught; a FileSystemError or JsonError goes on to the caller. The value
// returned after an unexpected success is a case that no caller expects, so the comparison fails
// as well.
MorvaneError::Case inspectionFailure(const QUrl& url, const QString& ffprobe) {
    try {
        waitForTask(
            VideoMergeService::inspect(url, probeTools(ffprobe), CancellationToken::create()));
    } catch (const MorvaneError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "inspected " << url.toString().toStdString();
    return MorvaneError::Case::cancelled;
}

// The real ffprobe behind a script that adds a line to "<script>.log" for every run.
QString loggedProbe(const QString& folder) {
    // "$0" is the script's own path, which puts the log beside it. exec replaces the shell, so the
    // real program's output and exit status reach the service unchanged.
    return writeScript(
        folder, QStringLiteral("ffprobe"),
        QStringLiteral("echo run >> \"$0.log\"\nexec '%1' \"$@\"\n").arg(realProbe()));
}

// Each run adds one line, so the number of newlines is the number of runs.
qsizetype runCount(const QString& script) {
    return readFile(script + QStringLiteral(".log")).count('\n');
}

// The real ffprobe for the media facts; for the stream probe (the run with "-show_data_hash")
// a script that runs `standIn`.
QString probeStandingInForStreams(const QString& folder, const QString& standIn) {
    return writeScript(folder, QStringLiteral("ffprobe"),
                       QStringLiteral("for argument in \"$@\"; do\n"
                                      "  if [ \"$argument\" = -show_data_hash ]; then\n"
                                      "    %1\n"
                                      "  fi\n"
                                      "done\n"
                                      "exec '%2' \"$@\"\n")
                           .arg(standIn, realProbe()));
}

QStringList keys(const MergeStream& stream) {
    QStringList result;
    for (const auto& [key, value] : stream.properties)
        result << key;
    // Sorted so that the expected lists can be alphabetical, whatever order the map has.
    result.sort();
    return result;
}

// The order is kept, so comparing the result also checks the order in which the streams are
// listed.
std::vector<int> indexes(const std::vector<MergeStream>& streams) {
    std::vector<int> result;
    for (const MergeStream& stream : streams)
        result.push_back(stream.index);
    return result;
}

// 2 s of testsrc2 with three tones as AAC streams 1, 2 and 3 in Matroska, each stream's
// disposition as given.
QString threeAudioStreams(const QString& name, const QStringList& dispositions) {
    // Input 0 is the picture and inputs 1 to 3 are the tones. Mapped in that order, each input's
    // number is also its stream index in the output. The dispositions list needs three entries.
    QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("testsrc2=size=160x120:rate=30:duration=2")};
    for (const int frequency : {440, 880, 1320})
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("sine=frequency=%1:duration=2").arg(frequency);
    // Without explicit maps ffmpeg would take only one audio stream from the inputs.
    for (int input = 0; input < 4; ++input)
        arguments << QStringLiteral("-map") << QString::number(input);
    // Here the number counts audio streams alone, so a:1 is the stream with index 2. "0" clears
    // the flags; left unset, ffmpeg may mark the first audio stream as default by itself.
    for (int stream = 0; stream < 3; ++stream)
        arguments << QStringLiteral("-disposition:a:%1").arg(stream) << dispositions[stream];
    arguments << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-c:a")
              << QStringLiteral("aac");
    return MediaFixtures::make(name, arguments);
}

void setModificationTime(const QString& path, const timespec& time) {
    // The first entry is the access time, left as it is by UTIME_OMIT; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    // In a helper, ASSERT leaves only the helper: the test itself runs on with the failure
    // recorded.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec modificationTime(const QString& path) {
    struct stat facts {};
    // EXPECT rather than ASSERT, since the bare return in ASSERT does not compile in a function
    // that returns a value.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &facts), 0);
    return facts.st_mtim;
}

} // namespace

// Compares the inspected source with facts obtained by other means: a separate media probe, the
// file system, and the known content of the standard clip.
TEST(VideoMergeServiceTest, AnH264AacFileKeepsItsStreamFactsAsText) {
    const QString path = MediaFixtures::standard();
    const MergeSource source = inspect(path);

    const MediaInfo info =
        waitForTask(FFprobeService::mediaInfo(path, realProbe(), CancellationToken::create()));
    EXPECT_EQ(source.info, info);
    EXPECT_EQ(source.url, QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()));
    EXPECT_FALSE(source.id.isNull());
    EXPECT_EQ(source.fileSize, QFileInfo(path).size());
    const timespec stamp = modificationTime(path);
    // Seconds and nanoseconds are added as separate durations, so the stored time has to carry the
    // full precision of the file system's stamp.
    EXPECT_EQ(source.modified.time_since_epoch(),
              std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec));

    // The exact set of keys matters because merge plans compare the whole map: one more property
    // could make files count as different, and one fewer could hide a difference.
    EXPECT_EQ(
        keys(source.video),
        QStringList({"avg_frame_rate", "chroma_location", "codec_name", "color_primaries",
                     "color_range", "color_space", "color_transfer", "extradata_hash",
                     "field_order", "has_b_frames", "height", "level", "pix_fmt", "profile",
                     "r_frame_rate", "rotation", "sample_aspect_ratio", "time_base", "width"}));
    const auto& video = source.video.properties;
    EXPECT_EQ(source.video.index, 0);
    EXPECT_EQ(source.video.codec(), QStringLiteral("h264"));
    EXPECT_EQ(video.at("level"), QStringLiteral("13"));
    EXPECT_EQ(video.at("width"), QStringLiteral("320"));
    EXPECT_EQ(video.at("has_b_frames"), QStringLiteral("2"));
    EXPECT_EQ(video.at("r_frame_rate"), QStringLiteral("30/1"));
    EXPECT_EQ(video.at("color_primaries"), QStringLiteral("bt709"));
    // Written even for a picture that is not turned; a merge plan treats a missing entry as a
    // rotation that must be applied.
    EXPECT_EQ(video.at("rotation"), QStringLiteral("0"));
    // Only the prefix is checked, as the hash itself depends on the headers the encoder wrote.
    EXPECT_TRUE(video.at("extradata_hash").startsWith(QStringLiteral("SHA256:")));

    ASSERT_EQ(source.audio.size(), 1u);
    EXPECT_EQ(source.audio.front().index, 1);
    EXPECT_EQ(keys(source.audio.front()),
              QStringList({"channel_layout", "channels", "codec_name", "extradata_hash", "profile",
                           "sample_fmt", "sample_rate", "time_base"}));
    EXPECT_EQ(source.audio.front().properties.at("channels"), QStringLiteral("1"));
    // This is the stream's index in the file, not its place in the audio list, which would be 0.
    EXPECT_EQ(source.audioIndex, 1);

    // A second inspection of the same file is another source with the same facts.
    MergeSource again = inspect(path);
    EXPECT_NE(again.id, source.id);
    // The fresh id is overwritten first, so the comparison below tests all the remaining facts.
    again.id = source.id;
    EXPECT_EQ(again, source);
}

// AAC in a transport stream carries its settings in each frame's header and not in separate codec
// data, so ffprobe has nothing to hash. The key must then be left out, not stored with an empty
// text.
TEST(VideoMergeServiceTest, TransportStreamSoundHasNoHeaderHash) {
    const MergeSource source = inspect(OddMedia::transportStream());
    ASSERT_EQ(source.audio.size(), 1u);
    EXPECT_EQ(source.audio.front().codec(), QStringLiteral("aac"));
    EXPECT_FALSE(source.audio.front().properties.contains(QStringLiteral("extradata_hash")));
}

TEST(VideoMergeServiceTest, RotationFromTheDisplayMatrixOrTheRotateTag) {
    // A phone's display matrix, written as ffprobe 5.1 reports it.
    const MergeSource phone = inspect(MediaFixturesRecordings::phone());
    EXPECT_EQ(phone.video.properties.at("rotation"), QStringLiteral("90"));
    EXPECT_EQ(phone.info.width, MediaFixturesRecordings::phoneShownSize.width());

    // Recorded answers as unusual files give them.
    struct Row {
        const char* video;
        const char* rotation;
    };
    // A number in the side data wins over the tag and keeps its sign, and the first number wins
    // over later ones, so 270 beats 90. Side data given as text is passed over, and so is a tag
    // given as a number. If nothing usable is left, the answer is "0".
    const Row rows[] = {
        {R"("tags":{"rotate":"90"})", "90"},
        {R"("side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}],
            "tags":{"rotate":"90"})",
         "-90"},
        {R"("side_data_list":[{"side_data_type":"Stereo 3D"},{"rotation":"180"},
            {"rotation":270},{"rotation":90}])",
         "270"},
        {R"("side_data_list":[{"rotation":"180"}],"tags":{"rotate":270})", "0"},
        {R"("tags":{"title":"clip"})", "0"},
    };
    for (const Row& row : rows) {
        QTemporaryDir folder;
        FakeProgram fake;
        // The fake gives this answer to both runs, so it has to hold the format's duration for the
        // media facts as well as the streams.
        fake.standardOutput = QStringLiteral(R"({"streams":[
            {"index":0,"codec_type":"video","codec_name":"h264","width":320,"height":240,%1}],
            "format":{"duration":"4.000000"}})")
                                  .arg(QString::fromLatin1(row.video));
        // The clip only has to exist as a regular file; what is reported about its streams comes
        // from the fake.
        const MergeSource source = inspect(MediaFixtures::standard(),
                                           fake.write(folder.path(), QStringLiteral("ffprobe")));
        EXPECT_EQ(source.video.properties.at("rotation"), QString::fromLatin1(row.rotation))
            << row.video;
    }
}

TEST(VideoMergeServiceTest, AnAudioStreamWithoutIndexIsNumberedMinusOneAndValuesAreText) {
    QTemporaryDir folder;
    FakeProgram fake;
    // The first audio stream has no index and the second has the fraction 2.5. Neither is cut down
    // to a whole number: both become -1, so that value does not identify a stream.
    fake.standardOutput = QStringLiteral(R"({"streams":[
        {"index":0,"codec_type":"video","codec_name":"h264","width":320,"height":240,"level":31},
        {"codec_type":"audio","codec_name":"aac","sample_rate":"48000","channels":2},
        {"index":2.5,"codec_type":"audio","codec_name":"opus","channels":6.0,
         "sample_rate":22050.5,"profile":null}],
        "format":{"duration":"4.000000"}})");
    const MergeSource source =
        inspect(MediaFixtures::standard(), fake.write(folder.path(), QStringLiteral("ffprobe")));
    EXPECT_EQ(source.video.properties.at("level"), QStringLiteral("31"));
    ASSERT_EQ(source.audio.size(), 2u);
    EXPECT_EQ(source.audio[0].index, -1);
    EXPECT_EQ(source.audio[0].properties.at("channels"), QStringLiteral("2"));
    EXPECT_EQ(source.audio[1].index, -1);
    // Numbers as decimal text, an integral one without a fraction; null is no value.
    EXPECT_EQ(keys(source.audio[1]), QStringList({"channels", "codec_name", "sample_rate"}));
    EXPECT_EQ(source.audio[1].properties.at("channels"), QStringLiteral("6"));
    EXPECT_EQ(source.audio[1].properties.at("sample_rate"), QStringLiteral("22050.5"));
    // The media facts list no stream without an index, so no sound is chosen.
    EXPECT_EQ(source.audioIndex, std::nullopt);
}

// In the first file the middle tone is marked as default, so the choice is index 2, which is
// audio[1] in the list. With no mark the first stream, index 1, is chosen, and a file without
// sound has no choice at all.
TEST(VideoMergeServiceTest, TheChosenSoundIsTheDefaultStreamElseTheFirst) {
    const MergeSource marked = inspect(
        threeAudioStreams(QStringLiteral("merge-three-sounds-second-default.mkv"),
                          {QStringLiteral("0"), QStringLiteral("default"), QStringLiteral("0")}));
    EXPECT_EQ(indexes(marked.audio), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(marked.audio[2].codec(), QStringLiteral("aac"));
    EXPECT_EQ(marked.audioIndex, 2);
    EXPECT_EQ(marked.selectedAudio(), marked.audio[1]);

    const MergeSource unmarked =
        inspect(threeAudioStreams(QStringLiteral("merge-three-sounds-unmarked.mkv"),
                                  {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
    EXPECT_EQ(indexes(unmarked.audio), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(unmarked.audioIndex, 1);

    const MergeSource silent = inspect(MediaFixtures::noAudio());
    EXPECT_TRUE(silent.audio.empty());
    EXPECT_EQ(silent.audioIndex, std::nullopt);
    EXPECT_EQ(silent.selectedAudio(), std::nullopt);
}

TEST(VideoMergeServiceTest, ALinkIsFollowedAndAnythingButALocalFileIsRefusedUnprobed) {
    QTemporaryDir folder;
    // The log shows whether a refusal came before ffprobe was started, which the error alone could
    // not tell.
    const QString ffprobe = loggedProbe(folder.path());
    const QString video = MediaFixtures::standard();
    const QString link = folder.filePath(QStringLiteral("ссылка на клип.mp4"));
    ASSERT_TRUE(QFile::link(video, link));
    EXPECT_EQ(inspect(link, ffprobe).url,
              QUrl::fromLocalFile(QFileInfo(video).canonicalFilePath()));
    // One successful inspection is two runs: the media facts and the stream probe.
    EXPECT_EQ(runCount(ffprobe), 2);

    const QString folderLink = folder.filePath(QStringLiteral("папка"));
    ASSERT_TRUE(QFile::link(folder.path(), folderLink));
    // A web address, a folder, a link to a folder and a device. The third shows that the kind of
    // file is judged after the link has been followed.
    for (const QUrl& url :
         {QUrl(QStringLiteral("https://example.org/clip.mp4")), QUrl::fromLocalFile(folder.path()),
          QUrl::fromLocalFile(folderLink), QUrl::fromLocalFile(QStringLiteral("/dev/null"))})
        EXPECT_EQ(inspectionFailure(url, ffprobe), MorvaneError::Case::unsupportedFile)
            << url.toString().toStdString();

    try {
        // A missing file is reported with the system's own error number and not as an unsupported
        // kind of file.
        inspect(folder.filePath(QStringLiteral("нет такого.mp4")), ffprobe);
        ADD_FAILURE() << "a missing file was inspected";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    // Still the two runs of the first inspection: none of the refused paths reached ffprobe.
    EXPECT_EQ(runCount(ffprobe), 2);

    try {
        // The file is a good one, so the empty set of tools is the only cause left for the error.
        waitForTask(VideoMergeService::inspect(QUrl::fromLocalFile(video), MediaTools{},
                                               CancellationToken::create()));
        ADD_FAILURE() << "inspected without ffprobe";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::missingTool);
        EXPECT_EQ(error.tool(), QStringLiteral("ffprobe"));
    }
}

TEST(VideoMergeServiceTest, AFailingOrUnreadableStreamProbe) {
    // Each row stands in for the stream probe; every answer is refused as malformed.
    const struct {
        const char* what;
        QString standIn;
    } rows[] = {
        // The whole answer, but a failed run.
        {"exits 1", QStringLiteral("'%1' \"$@\"; exit 1").arg(realProbe())},
        {"no stream list", QStringLiteral("echo '{}'")},
        {"a list of no objects", QStringLiteral(R"(echo '{"streams":[0]}')")},
        {"no object at the top", QStringLiteral("echo '[]'")},
        {"no stream at the video index",
         QStringLiteral(R"(echo '{"streams":[{"index":1,"codec_type":"audio"},{"index":0.5}]}')")},
    };
    const QUrl url = QUrl::fromLocalFile(MediaFixtures::standard());
    for (const auto& row : rows) {
        QTemporaryDir folder;
        EXPECT_EQ(
            inspectionFailure(url, probeStandingInForStreams(
                                       folder.path(), row.standIn + QStringLiteral("; exit"))),
            MorvaneError::Case::malformedProbeOutput)
            << row.what;
    }

    QTemporaryDir folder;
    // Text that is not JSON at all fails in the parser and keeps the parser's error type, unlike
    // JSON of the wrong shape in the rows above.
    EXPECT_THROW(inspect(MediaFixtures::standard(),
                         probeStandingInForStreams(folder.path(), "echo 'streams: none'; exit")),
                 JsonError);
    // The media facts' own failure is passed on: ffprobe cannot read a text file.
    const QString text = folder.filePath(QStringLiteral("заметки.mp4"));
    writeFile(text, "no video here\n");
    // A failed run for the media facts gives processFailed, whereas a failed stream probe gives
    // malformedProbeOutput.
    EXPECT_EQ(inspectionFailure(QUrl::fromLocalFile(text), realProbe()),
              MorvaneError::Case::processFailed);
}

TEST(VideoMergeServiceTest, CancellingStopsTheStreamProbe) {
    QTemporaryDir folder;
    // Without a stop the stream probe would outlast the test's time limit.
    const QString ffprobe =
        probeStandingInForStreams(folder.path(), QStringLiteral("exec sleep 900"));
    const CancellationTokenPtr token = CancellationToken::create();
    // The delay gives the media facts time to finish, so that the cancel meets the sleeping stream
    // probe. The timer fires only while the event loop runs, which has to happen during the wait
    // for the task.
    QTimer::singleShot(500, [token] { token->cancel(); });
    EXPECT_THROW(inspect(MediaFixtures::standard(), ffprobe, token), CancelledError);
}

TEST(VideoMergeServiceTest, AChangedFileIsNoticedToTheNanosecond) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("клип 1.mp4"));
    ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), path));
    const MergeSource source = inspect(path);
    EXPECT_NO_THROW(VideoMergeService::validateUnchanged(source));

    // Returns the error text, or an empty string if the check passes, so one comparison with the
    // message covers both the refusal and its wording.
    const auto changed = [&source] {
        try {
            VideoMergeService::validateUnchanged(source);
        } catch (const VideoMergeError& error) {
            EXPECT_EQ(error.errorCase(), VideoMergeError::Case::changedSource);
            return error.errorDescription();
        }
        return QString();
    };
    const QString message = QStringLiteral(
        "Исходник «клип 1.mp4» изменился или недоступен. Удалите его из списка и добавьте снова.");

    // Rewritten in place with the same size: only the time tells, by one nanosecond.
    const timespec inspected = modificationTime(path);
    timespec later = inspected;
    // The remainder keeps the field within the 0 to 999,999,999 that the system call accepts. From
    // the top value it wraps to 0, which is an earlier time but still a different one.
    later.tv_nsec = (later.tv_nsec + 1) % 1'000'000'000;
    setModificationTime(path, later);
    EXPECT_EQ(changed(), message);
    setModificationTime(path, inspected);
    // Putting the old time back makes the file pass again. Setting times also updates the inode's
    // change time, so that stamp must not be part of the check.
    EXPECT_NO_THROW(VideoMergeService::validateUnchanged(source));

    // A time beyond the nanosecond clock's 2262 (ext4 keeps dates up to 2446) is read without
    // overflowing, and an untouched file still passes.
    setModificationTime(path, timespec{13'569'465'600, 5}); // 2400-01-01
    const MergeSource farFuture = inspect(path);
    // 13,569,465,600 s is about 1.36e19 ns, more than the 9.22e18 a signed 64-bit count can hold,
    // so the time is held at the maximum.
    EXPECT_EQ(farFuture.modified, std::chrono::sys_time<std::chrono::nanoseconds>::max());
    EXPECT_NO_THROW(VideoMergeService::validateUnchanged(farFuture));
    // Back to the time stored in the first source, which the next step compares against.
    setModificationTime(path, inspected);

    // Replaced by a file of another size with the same time.
    QFile::remove(path);
    // QFile::copy does not overwrite an existing file, hence the removal before it.
    ASSERT_TRUE(QFile::copy(MediaFixtures::noAudio(), path));
    // The copy has a new time of its own. Setting the old one leaves the size as the only compared
    // value that differs.
    setModificationTime(path, inspected);
    EXPECT_EQ(changed(), message);

    QFile::remove(path);
    // A vanished file gives the same changedSource error here, whereas inspecting a missing path
    // reports ENOENT.
    EXPECT_EQ(changed(), message);
}

// Takes real recordings through inspection and planning together. The reasons have to come from
// what ffprobe finds in the files, not from edited fields.
TEST(VideoMergeServiceTest, RecordedFootageIsReencodedForThreeReasons) {
    const QString data = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
    const QString megamind = data + QStringLiteral("Megamind.avi");
    const QString vtest = data + QStringLiteral("vtest.avi");
    // The recordings belong to an optional package. GTEST_SKIP leaves the test at once, so the
    // inspections below do not run without them.
    if (!QFile::exists(megamind) || !QFile::exists(vtest))
        GTEST_SKIP() << "opencv-doc is not installed";
    const std::vector<MergeSource> sources{inspect(megamind), inspect(vtest)};

    EXPECT_EQ(
        VideoMergePlan::incompatibilities(sources),
        QStringList({QStringLiteral("Не удалось подтвердить совместимость заголовков видеокодека."),
                     QStringLiteral("Различаются параметры видео: кодек, размер, частота "
                                    "кадров, цвет или заголовки потока."),
                     QStringLiteral("Различаются параметры выбранного звука или в части "
                                    "файлов нет аудио.")}));
    const VideoMergePlan plan(sources, VideoMergeMode::automatic, false);
    EXPECT_EQ(plan.mode, VideoMergeMode::compatible);
    // Size and rate are those of the first recording; with the two in the other order the plan
    // would follow the other file.
    EXPECT_EQ(plan.width, 720);
    EXPECT_EQ(plan.height, 528);
    // 2997/125 is 23.976 frames a second, within the allowed range, so it is kept and not replaced
    // by 30.
    EXPECT_DOUBLE_EQ(plan.frameRate, 2997.0 / 125);
    EXPECT_TRUE(plan.hasAudio);
    EXPECT_EQ(plan.outputExtension, QStringLiteral("mp4"));
}
