/*
 * Pins down the project file format and the relative paths stored in it. The JSON tests compare a
 * minimal and a full project, each built as a value, with text written by hand, then feed damaged
 * documents to the reader and non-finite numbers to the writer. A round trip through the indented
 * file text checks that no effect record loses a field. The last tests cover the path helpers,
 * from plain path arithmetic up to collecting the distinct files a whole project refers to.
 */
#include "document/EditorProject.h"

#include "document/EditorTestValues.h"
#include "document/ProjectPaths.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

// Gives the compact form, used for the hand-written full document and the records inside it. The
// project's fileText() gives the indented form instead.
template <class T> std::string text(const T& value) {
    return JsonWriter::write(Json(value));
}

// Leaves the version and the optional members unset. The expected file text below shows that the
// version then defaults to 23 and that absent members are not written.
EditorProject minimalProject() {
    EditorProject p;
    p.sourcePath = QStringLiteral("/home/user/video.mov");
    p.inPoint = 1.5;
    p.outPoint = 9;
    p.exportMode = ExportMode::precise;
    return p;
}

// Both the id and the name follow from n, so a document that spells out "Фрагмент 2" and the id
// ending in 2 equals plainSegment(2, ...) with the same times.
ClipSegment plainSegment(int n, double start, double end) {
    ClipSegment s;
    s.id = id(n);
    s.name = QStringLiteral("Фрагмент %1").arg(n);
    s.start = start;
    s.end = end;
    return s;
}

// A fragment holding one record of every effect kind, each filled with non-default values.
ClipSegment effectSegment(int n) {
    return withEveryEffect(plainSegment(n, 1, 9));
}

// Gives a value to every optional member that the full document lists. A new project member
// belongs both here and in fullDocument(), or the full test does not cover it.
EditorProject fullProject() {
    EditorProject p = minimalProject();
    p.relativeSourcePath = QStringLiteral("video.mov");
    p.segments = {plainSegment(2, 0, 1)};
    p.fragmentExportMode = FragmentExportMode::joined;
    p.normalizeJoinedAudio = true;
    p.originalAudioMuted = true;
    p.primaryAudioDucking = fullDucking();
    // Set to false on purpose: at project level the flag is optional, and a false that is present
    // must be written, unlike an absent one.
    p.audioOnly = false;
    p.audioStreamIndex = 2;
    p.verticalReframe = fullReframe();
    p.subtitles = fullSubtitles();
    p.blurRegions = CowVector<VideoBlurRegion>{fullBlur()};
    p.autoZooms = CowVector<VideoAutoZoom>{fullZoom()};
    p.videoTexts = CowVector<VideoTextOverlay>{fullText()};
    p.audioClips = CowVector<VideoAudioClip>{fullClip()};
    p.videoMedia = CowVector<VideoMediaOverlay>{fullMedia()};
    p.videoDynamics = CowVector<VideoDynamicOverlay>{fullDynamic()};
    p.baseTimeline = fullTimeline(QStringLiteral("/home/user/still.png"));
    // No record in this project uses /media/b.mov. The coding stores the map as given and neither
    // derives nor checks its entries.
    p.relativeMediaPaths = std::map<QString, QString>{
        {QStringLiteral("/home/user/still.png"), QStringLiteral("still.png")},
        {QStringLiteral("/media/b.mov"), QStringLiteral("../../media/b.mov")}};
    // Present but empty, so it must appear as {} in the document instead of being left out.
    p.relativeAudioPaths = std::map<QString, QString>{};
    p.webcamTrack = fullWebcam();
    p.speedEffects = CowVector<VideoSpeedEffect>{fullSpeed()};
    return p;
}

// The project's own members written out by hand in the canonical compact form; the records
// inside are each written by their own coding.
std::string fullDocument() {
    // The text has to match byte for byte: members sorted by name, "/" written as "\/" even in the
    // keys of a map, and no spaces. Sorting puts "version" before "verticalReframe" because "s"
    // comes before "t".
    return R"({"audioClips":[)" + text(fullClip()) +
           R"(],"audioOnly":false,"audioStreamIndex":2,"autoZooms":[)" + text(fullZoom()) +
           R"(],"baseTimeline":)" + text(fullTimeline(QStringLiteral("/home/user/still.png"))) +
           R"(,"blurRegions":[)" + text(fullBlur()) +
           R"(],"exportMode":"precise","fragmentExportMode":"joined","inPoint":1.5,)"
           R"("normalizeJoinedAudio":true,"originalAudioMuted":true,"outPoint":9,)"
           R"("primaryAudioDucking":)" +
           text(fullDucking()) +
           R"(,"relativeAudioPaths":{},"relativeMediaPaths":{"\/home\/user\/still.png":)"
           R"("still.png","\/media\/b.mov":"..\/..\/media\/b.mov"},)"
           R"("relativeSourcePath":"video.mov","segments":[)" +
           text(plainSegment(2, 0, 1)) +
           R"(],"sourcePath":"\/home\/user\/video.mov","speedEffects":[)" + text(fullSpeed()) +
           R"(],"subtitles":)" + text(fullSubtitles()) + R"(,"version":23,"verticalReframe":)" +
           text(fullReframe()) + R"(,"videoDynamics":[)" + text(fullDynamic()) +
           R"(],"videoMedia":[)" + text(fullMedia()) + R"(],"videoTexts":[)" + text(fullText()) +
           R"(],"webcamTrack":)" + text(fullWebcam()) + "}";
}

// The tests below edit this text by search and replace, so its spelling matters to them: the first
// "23" must be the version, and "exportMode" must stay last so that further members can be
// appended after it. The slashes are not escaped, which shows that the reader takes them in either
// form.
const std::string minimalInput =
    R"({"version":23,"sourcePath":"/home/user/video.mov","inPoint":1.5,"outPoint":9,)"
    R"("segments":[],"exportMode":"precise"})";

// Goes through fromFileText(), so broken JSON syntax is covered as well as wrong members. A syntax
// error must also arrive as a JsonError, with an empty path.
std::string decodeFailure(std::string_view document) {
    try {
        EditorProject::fromFileText(document);
        return "no error";
    } catch (const JsonError& e) {
        return e.path();
    }
}

} // namespace

// The optional members must stay absent after reading. This differs from a fragment, where a
// missing flag or list is filled in and then written out.
TEST(EditorProjectJson, MinimalDocument) {
    const EditorProject decoded = EditorProject::fromFileText(minimalInput);
    EXPECT_EQ(decoded, minimalProject());
    EXPECT_FALSE(decoded.relativeSourcePath);
    EXPECT_FALSE(decoded.fragmentExportMode);
    EXPECT_FALSE(decoded.normalizeJoinedAudio);
    EXPECT_FALSE(decoded.audioOnly);
    EXPECT_FALSE(decoded.blurRegions);
    EXPECT_FALSE(decoded.relativeMediaPaths);
    EXPECT_FALSE(decoded.speedEffects);

    // The file is indented and sorted; "/" is escaped.
    EXPECT_EQ(minimalProject().fileText(), "{\n"
                                           "  \"exportMode\" : \"precise\",\n"
                                           "  \"inPoint\" : 1.5,\n"
                                           "  \"outPoint\" : 9,\n"
                                           "  \"segments\" : [],\n"
                                           "  \"sourcePath\" : \"\\/home\\/user\\/video.mov\",\n"
                                           "  \"version\" : 23\n"
                                           "}");
}

// One direction checks the reader, the other the writer. The hand-written text fixes the project's
// own member names and their order.
TEST(EditorProjectJson, FullDocument) {
    EXPECT_EQ(decode<EditorProject>(parseJson(fullDocument())), fullProject());
    EXPECT_EQ(text(fullProject()), fullDocument());
    // Empty lists and maps are present, not absent.
    EditorProject empty = minimalProject();
    // An optional holding an empty list is a different value from an empty optional, and the file
    // must keep them apart: [] for the first, no member for the second.
    empty.blurRegions = CowVector<VideoBlurRegion>{};
    empty.relativeAudioPaths = std::map<QString, QString>{};
    const EditorProject back = EditorProject::fromFileText(empty.fileText());
    EXPECT_EQ(back, empty);
    ASSERT_TRUE(back.blurRegions);
    ASSERT_TRUE(back.relativeAudioPaths);
}

// The fragment inside the project gives just its four required members and must still equal a
// plain one. Unknown members are placed both in the project and in the fragment, since the two are
// read by different code.
TEST(EditorProjectJson, FragmentDefaultsAndUnknownMembers) {
    const std::string document =
        R"({"version":23,"sourcePath":"/v.mov","inPoint":0,"outPoint":1,"exportMode":"lossless",)"
        R"("someday":{"a":1},"segments":[{"id":"00000000-0000-4000-8000-000000000002",)"
        R"("name":"Фрагмент 2","start":0,"end":1,"someday":[true]}]})";
    const EditorProject decoded = EditorProject::fromFileText(document);
    ASSERT_EQ(decoded.segments.size(), 1u);
    EXPECT_EQ(decoded.segments[0], plainSegment(2, 0, 1));
    EXPECT_FALSE(decoded.segments[0].primaryAudioDucking);
    EXPECT_FALSE(decoded.segments[0].verticalReframe);
    EXPECT_FALSE(decoded.segments[0].subtitles);
}

// Decoding accepts older, newer, zero and negative versions alike, so refusing a version is not
// the decoder's part. The longest number is 2^53 + 1, which a double can't hold; read through one
// it would become 9007199254740992 and the comparison would fail.
TEST(EditorProjectJson, AnyIntegerVersionDecodes) {
    for (const char* version : {"1", "23", "24", "0", "-1", "9007199254740993"}) {
        std::string document = minimalInput;
        // find() returns the first match, which is the version because it opens the document. The
        // text is copied anew for each version, so the "23" is there each time.
        document.replace(document.find("23"), 2, version);
        EXPECT_EQ(EditorProject::fromFileText(document).version, std::stoll(version)) << version;
    }
}

// Each document has one defect, and the error must name the member that holds it. Without that
// path a user of a large project file would learn only that something in it is wrong.
TEST(EditorProjectJson, MalformedDocumentsFailWithTheirPath) {
    // The searched text must occur in minimalInput. If it no longer does, find() gives npos and
    // replace() throws std::out_of_range, so an outdated case stops the test instead of passing
    // unnoticed.
    const auto replaced = [](const std::string& from, const std::string& to) {
        std::string document = minimalInput;
        document.replace(document.find(from), from.size(), to);
        return document;
    };
    struct Case {
        std::string document;
        std::string path;
    };
    // The removals take the comma along so that the rest stays valid JSON. Integers refuse 23.5
    // and 1.5 as well as 1e300, which fits no integer type, and the export mode is case sensitive.
    // A map entry is named by its key after a dot, as in "relativeMediaPaths./a.mov". The last
    // three have no member to blame: a root that is a list, an empty text and a text cut in half.
    const Case cases[] = {
        {replaced(R"("version":23,)", ""), "version"},
        {replaced(R"("version":23)", R"("version":"23")"), "version"},
        {replaced(R"("version":23)", R"("version":23.5)"), "version"},
        {replaced(R"("sourcePath":"/home/user/video.mov",)", ""), "sourcePath"},
        {replaced(R"("inPoint":1.5)", R"("inPoint":"1.5")"), "inPoint"},
        {replaced(R"("outPoint":9,)", ""), "outPoint"},
        {replaced(R"("segments":[],)", ""), "segments"},
        {replaced(R"("segments":[])", R"("segments":{})"), "segments"},
        {replaced(R"("exportMode":"precise")", R"("exportMode":"fast")"), "exportMode"},
        {replaced(R"("exportMode":"precise")", R"("exportMode":"Precise")"), "exportMode"},
        {replaced(R"("segments":[])", R"("segments":[{"name":"n","start":0,"end":1}])"),
         "segments[0].id"},
        {replaced(
             R"("segments":[])",
             R"("segments":[{"id":"00000000-0000-4000-8000-00000000000G","name":"n","start":0,"end":1}])"),
         "segments[0].id"},
        {replaced(R"("exportMode":"precise")",
                  R"("exportMode":"precise","fragmentExportMode":"both")"),
         "fragmentExportMode"},
        {replaced(R"("exportMode":"precise")", R"("exportMode":"precise","audioOnly":0)"),
         "audioOnly"},
        {replaced(R"("exportMode":"precise")", R"("exportMode":"precise","audioStreamIndex":1.5)"),
         "audioStreamIndex"},
        {replaced(R"("exportMode":"precise")",
                  R"("exportMode":"precise","audioStreamIndex":1e300)"),
         "audioStreamIndex"},
        {replaced(R"("exportMode":"precise")",
                  R"("exportMode":"precise","relativeMediaPaths":{"/a.mov":1})"),
         "relativeMediaPaths./a.mov"},
        {replaced(R"("exportMode":"precise")",
                  R"("exportMode":"precise","relativeAudioPaths":["a"])"),
         "relativeAudioPaths"},
        {replaced(R"("exportMode":"precise")", R"("exportMode":"precise","blurRegions":[1])"),
         "blurRegions[0]"},
        {"[]", ""},
        {"", ""},
        {minimalInput.substr(0, minimalInput.size() / 2), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeFailure(c.document), c.path) << c.document;
}

// Tries a bad number in the project itself and then one three levels down, where the error must
// also say which record holds it.
TEST(EditorProjectJson, NonFiniteNumberFailsTheWrite) {
    EditorProject p = minimalProject();
    p.outPoint = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(p.fileText(), JsonError);

    // Starts again from a clean project, since the NaN in outPoint could otherwise be the number
    // reported.
    p = minimalProject();
    ClipSegment s = plainSegment(2, 0, 1);
    VideoAudioClip clip = fullClip();
    clip.gain = std::numeric_limits<double>::infinity();
    s.audioClips = {clip};
    p.segments = {s};
    // A try block takes the place of EXPECT_THROW because the path inside the caught error is
    // needed.
    try {
        p.fileText();
        FAIL() << "wrote a non-finite gain";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "segments[0].audioClips[0].gain");
    }
}

// The file must keep every field of every effect record: writing, reading and writing again
// gives the same bytes, and the value read equals the value written.
TEST(EditorProjectJson, EveryEffectRecordRoundTripsThroughTheFile) {
    // Starts with every optional member filled; the fragments and the audio paths are then
    // replaced by harder ones.
    EditorProject project = fullProject();
    // Its effect records carry the same ids as those in fragment 2, because the sample records
    // have fixed ids. The coding is not expected to demand unique ids across fragments.
    ClipSegment second = effectSegment(3);
    // A quote, a backslash and a tab must be escaped in JSON, and the slash is escaped by this
    // writer, so the name exercises each kind together with Cyrillic text.
    second.name = QStringLiteral("Второй: a/b \"кавычки\" \\ \t");
    project.segments = {effectSegment(2), second, plainSegment(4, 9, 12)};
    project.relativeAudioPaths = std::map<QString, QString>{
        {QStringLiteral("/home/user/Запись.m4a"), QStringLiteral("Запись.m4a")}};

    const std::string written = project.fileText();
    const EditorProject read = EditorProject::fromFileText(written);
    // Both comparisons are needed. A field that is never written gives the same bytes twice but a
    // different value after reading. A field that is written but missing from operator== passes
    // here, yet if reading loses it the second text differs.
    EXPECT_EQ(read, project);
    EXPECT_EQ(read.fileText(), written);

    // Each record compared on its own, so that a loss names its record.
    const ClipSegment& back = read.segments[0];
    const ClipSegment& original = project.segments[0];
    EXPECT_EQ(back.primaryAudioDucking, original.primaryAudioDucking);
    EXPECT_EQ(back.verticalReframe, original.verticalReframe);
    EXPECT_EQ(back.subtitles, original.subtitles);
    EXPECT_EQ(back.blurRegions, original.blurRegions);
    EXPECT_EQ(back.autoZooms, original.autoZooms);
    EXPECT_EQ(back.videoTexts, original.videoTexts);
    EXPECT_EQ(back.audioClips, original.audioClips);
    EXPECT_EQ(back.videoMedia, original.videoMedia);
    EXPECT_EQ(back.speedEffects, original.speedEffects);
    EXPECT_EQ(back.videoDynamics, original.videoDynamics);
    EXPECT_EQ(read.baseTimeline, project.baseTimeline);
    EXPECT_EQ(read.webcamTrack, project.webcamTrack);
}

// The steps shared from the root are dropped, each folder step left over becomes "..", and the
// rest of the file's path follows. From /Users/a/Projects to /Other/clip.mov nothing is shared, so
// three steps up come before Other/clip.mov.
TEST(ProjectPaths, RelativePath) {
    struct Case {
        const char* folder;
        const char* file;
        const char* relative;
    };
    // A slash at the end of the folder makes no difference, and a path relative to itself is
    // empty, not ".".
    const Case cases[] = {
        {"/Users/a/Projects", "/Users/a/Videos/clip.mov", "../Videos/clip.mov"},
        {"/Users/a/Projects", "/Users/a/Projects/clip.mov", "clip.mov"},
        {"/Users/a/Projects/", "/Users/a/Projects/sub/clip.mov", "sub/clip.mov"},
        {"/Users/a/Projects", "/Users/a/Projects", ""},
        {"/Users/a/Projects", "/Other/clip.mov", "../../../Other/clip.mov"},
        {"/", "/clip.mov", "clip.mov"},
        // Comparison is exact: a different case is a different folder.
        {"/Users/a/projects", "/Users/a/Projects/clip.mov", "../Projects/clip.mov"},
        // "." and ".." steps are removed first; ".." never climbs above the root.
        {"/Users/a/./Projects/x/..", "/Users/a/Videos/../Projects/clip.mov", "clip.mov"},
        {"/../p", "/p/v.mov", "v.mov"},
        {"/p", "/p/Видео с пробелом.mov", "Видео с пробелом.mov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativePath(QString::fromUtf8(c.folder), QString::fromUtf8(c.file)),
                  QString::fromUtf8(c.relative))
            << c.folder << " → " << c.file;
}

// The first argument is the project file, not its folder. A relative path is given just when the
// video lies in the same folder as that file.
TEST(ProjectPaths, RelativeSourcePathOnlyBesideTheProject) {
    EXPECT_EQ(relativeSourcePath(QStringLiteral("/p/project.morvane"), QStringLiteral("/p/v.mov")),
              QStringLiteral("v.mov"));
    EXPECT_FALSE(
        relativeSourcePath(QStringLiteral("/p/project.morvane"), QStringLiteral("/q/v.mov")));
    // A file in a subfolder gets none either, although "sub/v.mov" would describe it: the rule is
    // the same folder, not the folder and what is below it.
    EXPECT_FALSE(
        relativeSourcePath(QStringLiteral("/p/project.morvane"), QStringLiteral("/p/sub/v.mov")));
}

// One video is used by two fragments and by the project's own list, and one sound by two clips of
// the same fragment. Each must give a single entry, keyed by its absolute path.
TEST(ProjectPaths, OneMemberPerDistinctFile) {
    const QString shared = QStringLiteral("/home/user/Видео/вставка.mov");
    EditorProject p = minimalProject();
    ClipSegment a = plainSegment(2, 0, 5);
    a.videoMedia = {fullMedia(60, shared)};
    // The ids go up in twos because fullClip() also uses n + 1, for the track.
    a.audioClips = {fullClip(70, QStringLiteral("/music/a.wav")),
                    fullClip(72, QStringLiteral("/music/a.wav"))};
    ClipSegment b = plainSegment(3, 5, 9);
    b.videoMedia = {fullMedia(61, shared), fullMedia(62, QStringLiteral("/home/user/logo.png"))};
    p.segments = {a, b};
    p.videoMedia = CowVector<VideoMediaOverlay>{fullMedia(63, shared)};
    p.audioClips = CowVector<VideoAudioClip>{fullClip(74, QStringLiteral("/home/user/voice.m4a"))};
    // Just the third span of this timeline names a file, so the timeline adds the still picture
    // and nothing for the other two.
    p.baseTimeline = fullTimeline(QStringLiteral("/home/user/still.png"));
    p.webcamTrack = fullWebcam(QStringLiteral("/home/user/proj/cam.mov"));

    // Gathers files from the fragments, the project's own list, the base timeline and the webcam
    // track. The second argument is the project's folder, unlike in relativeSourcePath(), which
    // takes the project file.
    const std::map<QString, QString> media =
        relativeMediaPaths(p, QStringLiteral("/home/user/proj"));
    const std::map<QString, QString> expectedMedia{
        {shared, QStringLiteral("../Видео/вставка.mov")},
        {QStringLiteral("/home/user/logo.png"), QStringLiteral("../logo.png")},
        {QStringLiteral("/home/user/still.png"), QStringLiteral("../still.png")},
        {QStringLiteral("/home/user/proj/cam.mov"), QStringLiteral("cam.mov")}};
    EXPECT_EQ(media, expectedMedia);

    // Sounds are kept in a map of their own. For /music/a.wav the folder /home/user/proj shares no
    // step, so it takes three steps up: "../../../music/a.wav".
    const std::map<QString, QString> audio =
        relativeAudioPaths(p, QStringLiteral("/home/user/proj"));
    const std::map<QString, QString> expectedAudio{
        {QStringLiteral("/music/a.wav"), QStringLiteral("../../../music/a.wav")},
        {QStringLiteral("/home/user/voice.m4a"), QStringLiteral("../voice.m4a")}};
    EXPECT_EQ(audio, expectedAudio);

    // The records keep their absolute paths.
    EXPECT_EQ(p.segments[0].videoMedia[0].sourcePath, shared);
    // The main video is not part of this map: the minimal project has a source path and still
    // gives an empty result.
    EXPECT_TRUE(relativeMediaPaths(minimalProject(), QStringLiteral("/p")).empty());
}
