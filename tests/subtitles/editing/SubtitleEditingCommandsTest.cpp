/*
 * Drives subtitle editing through a whole editor model and checks what it leaves behind: the
 * stored track, the undo count, the alerts and the SRT files on disk. The fixture opens a private
 * copy of a ten-second clip, waits until the model is idle and selects 0 to 10 s; tests then store
 * a track on that selection, edit it through SubtitleEditing and compare it across undo and redo.
 * Two tests hand plain tracks and ranges to SubtitleTrackEdits and need no model. The last one
 * sets up its own model on a clip with evenly spaced keyframes, because its result depends on
 * where they lie.
 */
#include "editor/EditorViewModel.h"

#include "editor/EditorTestOptions.h"
#include "subtitles/SubtitleCueFixture.h"
#include "subtitles/SubtitleTrackEdits.h"
#include "subtitles/SubtitleTypography.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

using test::subtitleCue;
using test::waitUntil;

// 10 s of 320×240 testsrc2 with a 1 kHz tone.
QString tenSeconds() {
    return test::MediaFixtures::make(
        QStringLiteral("subtitle-commands-10s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=10"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:sample_rate=48000:duration=10"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
         QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac")});
}

// Stores the cues in the order given and checks nothing, so a test can build an invalid track on
// purpose. Style, burn-in and audio stream keep their defaults.
SubtitleTrack trackOf(std::vector<SubtitleCue> cues, double start = 0, double end = 10) {
    SubtitleTrack track;
    track.start = start;
    track.end = end;
    track.language = QStringLiteral("ru");
    track.cues = CowVector<SubtitleCue>(std::move(cues));
    return track;
}

// The source is a copy inside the test's own folder, so a test can propose files beside it, or
// offer it as an export target, without touching the clip that other tests use.
class SubtitleEditingCommandsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may take an open video
    // for granted.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("talk.mp4"));
        ASSERT_TRUE(QFile::copy(tenSeconds(), source));
        model.openVideo(source);
        // Opening goes on after openVideo returns; the range is set once that work has ended.
        settle();
        model.updateIn(0, false);
        model.updateOut(10, false);
    }

    // Waits up to 20 s for the model to become idle. On a timeout the fatal failure leaves this
    // helper only, and the calling test goes on.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }, 20000));
    }
    SubtitleEditing& subtitles() { return model.componentRegistry().get<SubtitleEditing>(); }
    // Has no value while the selection has no track, so a test must have stored one before it
    // dereferences this.
    const std::optional<SubtitleTrack>& track() { return subtitles().selectionSubtitles(); }
    // An empty list means that the model found no broken rule. Comparing lists, rather than
    // testing for emptiness, makes a failure print the entries.
    void expectSound() { EXPECT_EQ(model.checkInvariants(), QStringList()); }
    // Settles before checking, so that the invariants are not read in the middle of work the undo
    // has started.
    void undo() {
        model.undo();
        settle();
        expectSound();
    }
    void redo() {
        model.redo();
        settle();
        expectSound();
    }

    // Declared before the model and therefore destroyed after it: the folder with the open video
    // goes away only once the model is gone.
    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
    QString source;
};

} // namespace

TEST_F(SubtitleEditingCommandsTest, AnEqualTrackIsNoStepAndAStyleScrubIsOne) {
    const SubtitleTrack first = trackOf({subtitleCue(1, 3, QStringLiteral("раз два"))});
    // Steps are counted from here, so whatever the set-up recorded does not matter.
    const std::size_t before = model.undoCount();
    subtitles().setSubtitleTrack(first);
    EXPECT_EQ(model.undoCount(), before + 1);
    subtitles().setSubtitleTrack(first);
    EXPECT_EQ(model.undoCount(), before + 1);
    expectSound();

    // From begin to end the style changes form one gesture. The twenty calls below add a single
    // step, which brings the count to before + 2: one for the track, one for the style.
    subtitles().beginSubtitleStyleDrag();
    EXPECT_TRUE(model.activity()
                    .active(EditorActivity::Kind::gesture)
                    .contains(QStringLiteral("isDraggingSubtitleStyle")));
    for (int step = 1; step <= 20; ++step) {
        // Starts from the style stored by the previous step, so everything but the size carries
        // over.
        SubtitleStyle style = track()->style;
        // The sizes run from 3.1 to 3 + 20 * 0.1 = 5, and the last is the one that stays.
        style.size = 3 + step * 0.1;
        subtitles().setSubtitleStyle(style);
    }
    subtitles().endSubtitleStyleDrag();
    EXPECT_EQ(model.undoCount(), before + 2);
    EXPECT_DOUBLE_EQ(track()->style.size, 5);
    expectSound();
    undo();
    // A single undo goes back past all twenty sizes to the track as it was first stored, cue ids
    // included.
    EXPECT_EQ(track(), first);
    redo();
    EXPECT_DOUBLE_EQ(track()->style.size, 5);

    // Burn-in is one step of its own, and the selected fragment would follow.
    subtitles().setSubtitleBurnIn(true);
    EXPECT_TRUE(track()->burnIn);
    undo();
    EXPECT_FALSE(track()->burnIn);
}

// A refused track may leave nothing but its alert: no stored track and no undo step.
TEST_F(SubtitleEditingCommandsTest, AnInvalidTrackAlertsAndStoresNothing) {
    const std::size_t before = model.undoCount();
    // Past the 10 s video by more than a millisecond, then lines out of order.
    subtitles().setSubtitleTrack(trackOf({subtitleCue(1, 2, QStringLiteral("а"))}, 0, 10.002));
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Некорректные субтитры"));
    EXPECT_EQ(model.alert.get()->message,
              QStringLiteral("Введите диапазон внутри видео, где OUT больше IN."));
    // Dismissed so that the alert seen after the next call can come only from the second refusal.
    model.dismissAlert(model.alert->has_value() ? model.alert.get()->id : QUuid());
    subtitles().setSubtitleTrack(
        trackOf({subtitleCue(3, 4, QStringLiteral("б")), subtitleCue(1, 2, QStringLiteral("а"))}));
    EXPECT_TRUE(model.alert->has_value());
    EXPECT_FALSE(track());
    EXPECT_EQ(model.undoCount(), before);
    // A millisecond over is tolerated.
    subtitles().setSubtitleTrack(trackOf({subtitleCue(1, 2, QStringLiteral("а"))}, 0, 10.001));
    EXPECT_TRUE(track());
}

// addingCue starts at the playhead, moves past the lines in its way and takes up to 2 s of what is
// free there. The 0.04 s and 0.05 s cases bracket the shortest gap it accepts.
TEST(SubtitleTrackEdits, ANewLineTakesTheFreeSpaceAtThePlayhead) {
    const std::vector<SubtitleCue> twoLines{subtitleCue(1, 3, QStringLiteral("а")),
                                            subtitleCue(3, 4, QStringLiteral("б"))};
    // An empty `added` means that the call has to refuse.
    struct Case {
        const char* name;
        std::vector<SubtitleCue> cues;
        double trackEnd;
        double playhead;
        std::optional<std::pair<double, double>> added;
    };
    const Case cases[] = {
        {"walks past both lines", twoLines, 10, 2, std::pair{4.0, 6.0}},
        {"stops at the track end", twoLines, 5, 2, std::pair{4.0, 5.0}},
        {"0.02 s before a line", {subtitleCue(0.52, 1, QStringLiteral("а"))}, 10, 0.5, {}},
        {"at the track end", twoLines, 10, 10, {}},
        {"after the track end", twoLines, 10, 12, {}},
        {"0.04 s free", {subtitleCue(0, 9.96, QStringLiteral("а"))}, 10, 5, {}},
        {"0.05 s free", {subtitleCue(0, 9.95, QStringLiteral("а"))}, 10, 5, std::pair{9.95, 10.0}},
        {"before the track's start", {}, 10, -3, std::pair{0.0, 2.0}},
    };
    for (const Case& c : cases) {
        const SubtitleTrack track = trackOf(c.cues, 0, c.trackEnd);
        const std::optional<SubtitleTrack> result =
            SubtitleTrackEdits::addingCue(track, c.playhead);
        // Also guards the reads of c.added below: past this point a result means that a range was
        // expected.
        ASSERT_EQ(result.has_value(), c.added.has_value()) << c.name;
        if (!result)
            continue;
        ASSERT_EQ(result->cues.size(), c.cues.size() + 1) << c.name;
        EXPECT_TRUE(result->isValid()) << c.name;
        // Found by its placeholder text, because its index depends on which lines come before it.
        const auto added =
            std::find_if(result->cues.begin(), result->cues.end(), [](const SubtitleCue& cue) {
                return cue.text == QStringLiteral("Новая реплика");
            });
        ASSERT_NE(added, result->cues.end()) << c.name;
        EXPECT_DOUBLE_EQ(added->start, c.added->first) << c.name;
        EXPECT_DOUBLE_EQ(added->end, c.added->second) << c.name;
        // Nothing was recognised for a line added by hand, so it has no word timings, no estimate
        // mark and no typography of its own.
        EXPECT_FALSE(added->words || added->typography || added->wordTimingEstimated) << c.name;
    }
}

// The seek goes 0.18 s into the block, or to its middle if that comes sooner, which is the case
// below 2 * 0.18 = 0.36 s. For 1–1.2 the middle is 1.1; for 1–3 the result is 1.18.
TEST(SubtitleTrackEdits, ABlockIsShownFromJustInsideIt) {
    // The nearest double under 2.0, the smallest possible step back from the line's end.
    const double below2 = std::nextafter(2.0, -std::numeric_limits<double>::infinity());
    struct Case {
        SubtitleTimeRange block;
        double cueEnd;
        double expected;
    };
    const Case cases[] = {
        {{1, 1.2}, 3, 1.1},  // shorter than 0.36 s: its middle
        {{1, 3}, 3, 1.18},   // longer: 0.18 s in
        {{2, 2}, 2, below2}, // no length, at the line's end: just before it
        {{1.5, 1.5}, 3, 1.5},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SubtitleTrackEdits::blockSeekTime(c.block, c.cueEnd), c.expected)
            << c.block.lower << "…" << c.block.upper;
    // Needed besides the table: EXPECT_DOUBLE_EQ accepts values a few representable steps apart,
    // so 2.0 itself would pass there. Only this strict comparison shows that the result lies
    // before the end.
    EXPECT_LT(SubtitleTrackEdits::blockSeekTime({2, 2}, 2), 2.0);
}

// A refused edit returns false and leaves both the history and the alert alone, unlike an invalid
// track passed to setSubtitleTrack, which alerts.
TEST_F(SubtitleEditingCommandsTest, TypedEditsReadTimesAndRemovingTheLastLineLeavesAnEmptyTrack) {
    const SubtitleCue line = subtitleCue(1, 3, QStringLiteral("раз два"));
    subtitles().setSubtitleTrack(trackOf({line}));
    const std::size_t before = model.undoCount();

    // Minutes with a decimal comma read as seconds.
    const SubtitleTrack long_ = trackOf({line}, 0, 100);
    // Works on a plain track of 100 s, since these times would not fit the 10 s video. "1:02,5"
    // reads as 1 * 60 + 2.5 = 62.5.
    const std::optional<SubtitleTrack> minute = SubtitleTrackEdits::editingCue(
        long_, line.id, QStringLiteral("позже"), QStringLiteral("1:02,5"), QStringLiteral("1:04"));
    ASSERT_TRUE(minute);
    EXPECT_DOUBLE_EQ(minute->cues[0].start, 62.5);
    EXPECT_DOUBLE_EQ(minute->cues[0].end, 64);

    // Refusals: a time that does not read, an unknown line, a line ending before it starts.
    EXPECT_FALSE(subtitles().updateSubtitleCue(line.id, QStringLiteral("x"), QStringLiteral("abc"),
                                               QStringLiteral("2")));
    EXPECT_FALSE(subtitles().updateSubtitleCue(QUuid::createUuid(), QStringLiteral("x"),
                                               QStringLiteral("1"), QStringLiteral("2")));
    EXPECT_FALSE(subtitles().updateSubtitleCue(line.id, QStringLiteral("x"), QStringLiteral("2"),
                                               QStringLiteral("1")));
    EXPECT_EQ(model.undoCount(), before);
    EXPECT_FALSE(model.alert->has_value());

    // The text loses its outer spaces, and times with and without minutes mix in one call. The id
    // must survive the edit, as later calls find the line by it.
    EXPECT_TRUE(subtitles().updateSubtitleCue(line.id, QStringLiteral("  новый текст "),
                                              QStringLiteral("0:01,5"), QStringLiteral("2,25")));
    EXPECT_EQ(track()->cues[0].text, QStringLiteral("новый текст"));
    EXPECT_DOUBLE_EQ(track()->cues[0].start, 1.5);
    EXPECT_DOUBLE_EQ(track()->cues[0].end, 2.25);
    EXPECT_EQ(track()->cues[0].id, line.id);
    expectSound();

    subtitles().removeSubtitleCue(line.id);
    // A track without lines still has a value, which sets it apart from a selection that has no
    // track.
    ASSERT_TRUE(track());
    EXPECT_TRUE(track()->cues.empty());
    expectSound();
    undo();
    // Undo restores the line as last edited, not as first stored.
    ASSERT_EQ(track()->cues.size(), 1U);
    EXPECT_EQ(track()->cues[0].text, QStringLiteral("новый текст"));

    // Adding goes through the same funnel: one step, undone in one.
    model.transport().seek(0.5);
    settle();
    const std::size_t steps = model.undoCount();
    // Places the line at the playhead, 0.5 s. Its full 2 s would reach 2.5, but the remaining line
    // starts at 1.5, so the new one is cut to 0.5–1.5 and goes in front.
    subtitles().addSubtitleCue();
    ASSERT_EQ(track()->cues.size(), 2U);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_DOUBLE_EQ(track()->cues[0].start, 0.5);
    EXPECT_DOUBLE_EQ(track()->cues[0].end, 1.5);
    undo();
    EXPECT_EQ(track()->cues.size(), 1U);
}

// Opening a line's typography makes its blocks (one per display word) as one step, closes the
// editor sheet, shows the subtitles inspector and selects the first block; undo keeps the chosen
// block while the restored typography still has it.
TEST_F(SubtitleEditingCommandsTest, OpeningTypographyMakesBlocksAndUndoKeepsTheChosenBlock) {
    const SubtitleCue line = subtitleCue(1, 4, QStringLiteral("раз два три"));
    subtitles().setSubtitleTrack(trackOf({line}));
    subtitles().openSubtitleEditor();
    subtitles().editSubtitleTypography(line.id);
    EXPECT_FALSE(subtitles().showsSubtitleEditor);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::subtitles);
    // A copy, so `blocks`, which refers into it, stays valid while the model's own track changes
    // below.
    const std::optional<SubtitleCue> edited = subtitles().editedSubtitleCue();
    ASSERT_TRUE(edited && edited->typography);
    const auto& blocks = edited->typography->blocks;
    ASSERT_EQ(blocks.size(), 3U);
    EXPECT_EQ(subtitles().subtitleTypographyBlockID.get(), blocks[0].id);
    expectSound();

    const QUuid second = blocks[1].id;
    subtitles().selectSubtitleBlock(second, false);
    EXPECT_EQ(subtitles().subtitleTypographyBlockID.get(), second);
    subtitles().updateSubtitleBlock(second, line.id, [](SubtitleBlock& b) { b.centerX = 0.25; });
    EXPECT_EQ(subtitles().editedSubtitleCue()->typography->blocks[1].centerX, 0.25);
    undo();
    // centerX is optional and was empty before the edit, so undo has to clear it rather than bring
    // back an earlier number.
    EXPECT_FALSE(subtitles().editedSubtitleCue()->typography->blocks[1].centerX);
    EXPECT_EQ(subtitles().subtitleTypographyBlockID.get(), second);
    redo();
    EXPECT_EQ(subtitles().subtitleTypographyBlockID.get(), second);
    // Undoing the blocks' making closes the cue for the inspector.
    undo();
    // The undo above takes back centerX, which the redo had restored; this one takes back the
    // blocks themselves.
    undo();
    EXPECT_FALSE(subtitles().editedSubtitleCue());

    // Another inspector section, or finishing, hides the cue.
    subtitles().editSubtitleTypography(line.id);
    // Makes sure that the cue is open again; otherwise the check after the section change would
    // pass without testing anything.
    ASSERT_TRUE(subtitles().editedSubtitleCue());
    model.showInspectorSection(InspectorSection::file);
    EXPECT_FALSE(subtitles().editedSubtitleCue());
    // Shows the subtitles section again first, so that finishing is tested with its own inspector
    // in view.
    model.showInspectorSection(InspectorSection::subtitles);
    subtitles().finishSubtitleTypography();
    EXPECT_FALSE(subtitles().editedSubtitleCue());
    EXPECT_FALSE(subtitles().subtitleTypographyBlockID.get());

    // Not for a sound-only selection.
    model.setSelectionAudioOnly(true);
    subtitles().editSubtitleTypography(line.id);
    EXPECT_FALSE(subtitles().subtitleTypographyCueID.get());
}

// The plain name is taken beforehand, so two exports must give _2 and _3. The second half has the
// save panel answer with the source video.
TEST_F(SubtitleEditingCommandsTest, SrtGoesToAFreeNameInTheDefaultFolderAndNeverOverTheSource) {
    // ffprobe judges the written file further down, so a missing tool ends the test here.
    const auto tools = ToolLocator::locateMediaTools();
    ASSERT_TRUE(tools.isComplete());
    model.updateIn(0.5, false);
    model.updateOut(6, false);
    subtitles().setSubtitleTrack(trackOf({subtitleCue(1, 2.5, QStringLiteral("Привет, мир")),
                                          subtitleCue(3, 4, QStringLiteral("вторая"))}));
    model.addSegment();
    settle();
    // The stem is the name of the fragment just added, and the file names below build on it.
    EXPECT_EQ(subtitles().selectionExportStem(), QStringLiteral("Фрагмент 1"));
    ASSERT_TRUE(subtitles().canExportSubtitles());

    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    const QDir into(output.path());
    QFile taken(into.filePath(QStringLiteral("Фрагмент 1.srt")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    model.storeDefaultOutputFolder(output.path());
    int asked = 0;
    // With a default folder set the panel must not open at all, which the counter proves.
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) {
        ++asked;
        return std::optional<QString>();
    };
    subtitles().presentSubtitleExport();
    subtitles().presentSubtitleExport();
    EXPECT_EQ(asked, 0);
    const QString second = into.filePath(QStringLiteral("Фрагмент 1_2.srt"));
    ASSERT_TRUE(QFile::exists(second));
    ASSERT_TRUE(QFile::exists(into.filePath(QStringLiteral("Фрагмент 1_3.srt"))));
    EXPECT_EQ(model.lastExportURL.get(), into.filePath(QStringLiteral("Фрагмент 1_3.srt")));
    // Holds the files of the latest export alone, so the _2 file of the first call is no longer
    // listed.
    EXPECT_EQ(model.exportedURLs.get(),
              std::vector<QString>{into.filePath(QStringLiteral("Фрагмент 1_3.srt"))});
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Субтитры сохранены"));

    QFile written(second);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), track()->srt(model.effectiveInPoint(), model.outPoint).toUtf8());
    // An outside reader has to recognise the file by its content. The expected text has the codec
    // name first although it is requested second, because ffprobe prints fields in its own order.
    QProcess probe;
    probe.start(*tools.ffprobe,
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_type,codec_name"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), second});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(),
              QStringLiteral("subrip,subtitle"));

    // Without a default folder the save panel asks, proposing the stem beside the source; the
    // source itself is refused.
    model.storeDefaultOutputFolder(std::nullopt);
    QString proposed;
    // Answers with the path of the open video, the one file that the export must not replace.
    model.dialogs.chooseSaveFile = [&](const QString& title, const QString& name) {
        EXPECT_EQ(title, QStringLiteral("Сохранить субтитры SRT"));
        proposed = name;
        return std::optional<QString>(source);
    };
    subtitles().presentSubtitleExport();
    EXPECT_EQ(proposed, QFileInfo(source).dir().filePath(QStringLiteral("Фрагмент 1.srt")));
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("SRT не сохранён"));
    EXPECT_FALSE(model.alert.get()->message.isEmpty());
    // Two short lines of SRT take well under 1000 bytes, so a source overwritten by them would
    // fail here.
    EXPECT_GT(QFileInfo(source).size(), 1000);
}

// A video named with 125 Cyrillic letters (250 bytes): the SRT's name gives way to the IN time,
// the numbering and the extension, in the default folder as in the save panel.
TEST_F(SubtitleEditingCommandsTest, TheSrtOfALongNamedVideoHasANameThatFits) {
    // With ".mp4" the name has 254 bytes, one under the 255 that common file systems allow.
    // Nothing can be appended unless the stem is cut.
    const QString named = folder.filePath(QString(125, QChar(0x0436)) + QStringLiteral(".mp4"));
    ASSERT_TRUE(QFile::copy(source, named));
    model.openVideo(named);
    settle();
    // The fixture had another video open, so this confirms that the long-named one has replaced
    // it.
    ASSERT_EQ(model.sourceURL.get(), named);
    // IN at 1 s is what puts _00-00-01 into the names below.
    model.updateIn(1, false);
    model.updateOut(6, false);
    subtitles().setSubtitleTrack(trackOf({subtitleCue(1, 2.5, QStringLiteral("Привет, мир"))}));
    ASSERT_TRUE(subtitles().canExportSubtitles());

    QTemporaryDir output;
    ASSERT_TRUE(output.isValid());
    model.storeDefaultOutputFolder(output.path());
    subtitles().presentSubtitleExport();
    subtitles().presentSubtitleExport();
    const QStringList written = QDir(output.path()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(written.size(), 2) << written.join(u' ').toStdString();
    for (const QString& name : written) {
        // Measured in UTF-8 bytes, not in characters: each of these letters counts twice.
        EXPECT_LE(name.toUtf8().size(), 255) << name.toStdString();
        // The cut must not take much more than it needs. The longer ending, _00-00-01_2.srt, has
        // 15 bytes, which leaves 240 bytes or 120 letters.
        EXPECT_TRUE(name.startsWith(QString(100, QChar(0x0436)))) << name.toStdString();
    }
    EXPECT_TRUE(written.filter(QStringLiteral("_00-00-01_2.srt")).size() == 1)
        << written.join(u' ').toStdString();

    model.storeDefaultOutputFolder(std::nullopt);
    QString proposed;
    model.dialogs.chooseSaveFile = [&](const QString&, const QString& name) {
        proposed = name;
        return std::optional<QString>();
    };
    subtitles().presentSubtitleExport();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("_00-00-01.srt"))) << proposed.toStdString();
    // The proposal is a whole path, while the limit holds for a single name, so only the last part
    // is measured.
    EXPECT_LE(QFileInfo(proposed).fileName().toUtf8().size(), 255);
}

// A burned-in track makes the export cut exactly at IN even where a lossless export would start
// at the keyframe before it; its SRT counts from where the export starts.
TEST(SubtitleSrtStart, TheSrtCountsFromWhereTheExportOfTheFragmentStarts) {
    // A fixed group of 60 frames at 30 fps, with scene-cut detection off, puts a keyframe at every
    // even second. IN at 5 s then falls between the keyframes at 4 and 6.
    const QString clip = test::MediaFixtures::make(
        QStringLiteral("subtitle-srt-keyframes-every-2s.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=30:duration=12"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("60"),
         QStringLiteral("-keyint_min"), QStringLiteral("60"), QStringLiteral("-sc_threshold"),
         QStringLiteral("0"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("talk.mp4"));
    ASSERT_TRUE(QFile::copy(clip, source));
    EditorViewModel model{test::editorOptions()};
    model.openVideo(source);
    // Waits for the keyframes as well, because the effective IN of a lossless export is derived
    // from them.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy() && !model.keyframes->empty(); }, 20000));
    model.updateIn(5, false);
    model.updateOut(10, false);
    model.storeDefaultOutputFolder(folder.path());

    auto& subtitles = model.componentRegistry().get<SubtitleEditing>();
    // Exports the selection and reads back the file that lastExportURL names, since repeated
    // exports into one folder get different names.
    const auto srtOfSelection = [&] {
        subtitles.presentSubtitleExport();
        QFile written(model.lastExportURL->value_or(QString()));
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        return QString::fromUtf8(written.readAll());
    };
    SubtitleTrack track = trackOf({subtitleCue(6, 7, QStringLiteral("один")),
                                   subtitleCue(7.5, 8.5, QStringLiteral("два")),
                                   subtitleCue(9, 9.5, QStringLiteral("три"))});
    track.burnIn = true;
    subtitles.setSubtitleTrack(track);
    // The cut stays at IN, so 5 s comes off each time: 6–7 becomes 1–2, 7.5–8.5 becomes 2.5–3.5
    // and 9–9.5 becomes 4–4.5.
    EXPECT_EQ(model.effectiveInPoint(), 5);
    QString srt = srtOfSelection();
    EXPECT_TRUE(srt.contains(QStringLiteral("00:00:01,000 --> 00:00:02,000"))) << srt.toStdString();
    EXPECT_TRUE(srt.contains(QStringLiteral("00:00:02,500 --> 00:00:03,500"))) << srt.toStdString();
    EXPECT_TRUE(srt.contains(QStringLiteral("00:00:04,000 --> 00:00:04,500"))) << srt.toStdString();

    // Not burned in, the lossless export is copied from the keyframe at 4 s, and so is the SRT.
    track.burnIn = false;
    subtitles.setSubtitleTrack(track);
    EXPECT_EQ(model.effectiveInPoint(), 4);
    srt = srtOfSelection();
    // The same line now counts from 4 s, so 6–7 becomes 2–3. Counting from IN would still give
    // 1–2.
    EXPECT_TRUE(srt.contains(QStringLiteral("00:00:02,000 --> 00:00:03,000"))) << srt.toStdString();
}

} // namespace morvane
