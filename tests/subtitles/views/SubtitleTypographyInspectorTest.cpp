/*
 * Drives the typography inspector through its named child widgets, and the preview overlay through
 * synthetic pointer events, then checks the result mostly on the cue stored in the model. The
 * fixture's open() stores a track with one cue, opens that cue for typography and builds the panel
 * on it, so a test calls it before using the panel. Widgets and model meet only in refreshed():
 * click() ends with it, while a test that changes the model or calls a control's callback directly
 * must run it before reading the widgets. Two tests also host a panel inside a SubtitlesInspector,
 * which finds the edited cue through the same shared editing state. Checks of undo compare whole
 * copies of the track.
 */
#include "subtitles/views/SubtitleTypographyInspector.h"

#include "controls/FilledValueControl.h"
#include "controls/LatticeProgressPanel.h"
#include "controls/PairedIconValueControl.h"
#include "controls/PointerEvents.h"
#include "editor/EditorActivity.h"
#include "editor/FragmentEditorTest.h"
#include "foreground/editing/ForegroundEditing.h"
#include "platform/CancelledError.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "subtitles/render/SubtitleTypographyRenderer.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"
#include "subtitles/views/SubtitlesInspector.h"
#include "support/Gallery.h"
#include "text/views/VideoTextCanvasInputView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace morvane;

namespace {

// A cue of `count` words, [start, start + count × step), each word `step` seconds.
SubtitleCue wordLine(double start, int count, double step = 0.5) {
    SubtitleCue cue;
    cue.start = start;
    cue.end = start + count * step;
    QStringList texts;
    std::vector<SubtitleWord> words;
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("слово%1").arg(i);
        texts << text;
        // Both bounds are computed from the index, not accumulated, so a word ends at exactly the
        // value where the next one starts. With start 1 and count 3 at the default step the words
        // are 1–1.5, 1.5–2 and 2–2.5, and the cue is 1–2.5.
        words.push_back({start + i * step, start + (i + 1) * step, text});
    }
    cue.text = texts.join(u' ');
    cue.words = CowVector<SubtitleWord>(words);
    return cue;
}

// Blocks over consecutive word ranges of the given lengths.
SubtitleTypography blocksOf(const std::vector<int>& lengths) {
    std::vector<SubtitleBlock> blocks;
    std::int64_t word = 0;
    for (const int length : lengths) {
        // Ranges are half-open: lengths {1, 1, 1, 2} give [0,1), [1,2), [2,3) and [3,5). The
        // lengths must add up to the cue's word count, which is not checked here. Each call makes
        // new blocks with new ids, even for the same lengths.
        blocks.push_back(SubtitleBlock::made({word, word + length}));
        word += length;
    }
    return SubtitleTypography{CowVector<SubtitleBlock>(blocks), std::nullopt};
}

// The minute editor (160 × 90) with a subtitle track whose one cue is open for typography.
class SubtitleTypographyTest : public test::FragmentEditorTest {
protected:
    void SetUp() override {
        FragmentEditorTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be tested here before the model is used.
        if (HasFatalFailure())
            return;
        // The activity reads the flag each time it is asked, so a test can make the editor busy
        // without a real job. Setting the flag notifies nobody: the test must also announce
        // Topic::jobs.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
    }
    void TearDown() override {
        // The widgets were built on the model, so they are destroyed while the fixture and its
        // model are still whole.
        panel.reset();
        overlay.reset();
    }

    SubtitleEditing& subtitles() { return model.componentRegistry().get<SubtitleEditing>(); }
    ForegroundEditing& foreground() { return model.componentRegistry().get<ForegroundEditing>(); }

    // Stores the track of `cue` (with `typography`) and opens the cue for typography.
    void open(SubtitleCue cue, std::optional<SubtitleTypography> typography) {
        cue.typography = std::move(typography);
        SubtitleTrack track;
        // The track is far longer than any cue used here; the longest, 129 words of 0.1 s from
        // second 1, ends at 13.9.
        track.start = 0;
        track.end = 60;
        track.cues = CowVector<SubtitleCue>({cue});
        subtitles().setSubtitleTrack(track);
        settle();
        subtitles().editSubtitleTypography(cue.id);
        cueID = cue.id;
        // On a repeated call within one test the new panel is constructed before the assignment
        // destroys the old one, so for a moment both exist.
        panel = std::make_unique<SubtitleTypographyInspector>(model, subtitles(), &foreground(),
                                                              cue.id);
        panel->resize(300, 800);
        panel->show();
        refreshed();
    }
    // Brings the widgets in line with the model. The second pass over the event queue picks up
    // what handling the first events may have posted, and the explicit refreshes then leave
    // nothing to a later update. Either widget may be absent: the overlay exists in one test only.
    void refreshed() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (panel)
            panel->refresh();
        if (overlay)
            overlay->refresh();
    }
    // Returns a copy of the cue open for typography. With no such cue the test is marked failed
    // and a default cue comes back, so the empty optional is not read.
    SubtitleCue edited() {
        const std::optional<SubtitleCue> cue = subtitles().editedSubtitleCue();
        EXPECT_TRUE(cue);
        return cue.value_or(SubtitleCue{});
    }
    // Reads the edited cue afresh on each call and returns a reference into `kept`, which the next
    // call overwrites. A block needed for longer must be copied, as SplittingAndTheWayBack does.
    // The cue must have typography and `i` must be in range, as neither is checked.
    const SubtitleBlock& blockAt(std::size_t i) {
        return kept = edited(), kept.typography->blocks[i];
    }

    template <class Widget = QWidget> Widget* find(const QString& name) {
        return panel->findChild<Widget*>(name);
    }
    // Visibility is taken relative to the panel, so it does not depend on the panel itself being
    // on screen. A widget that does not exist counts as not shown, so a false result covers
    // removed controls as well as hidden ones.
    bool shown(const QString& name) {
        QWidget* widget = find(name);
        return widget && widget->isVisibleTo(panel.get());
    }
    // Goes through QPushButton::click(), which does nothing on a disabled button. The assertion
    // returns from this helper only; the calling test runs on.
    void click(const QString& name) {
        auto* button = find<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
        refreshed();
    }

    std::unique_ptr<SubtitleTypographyInspector> panel;
    std::unique_ptr<SubtitlePreviewOverlay> overlay;
    QUuid cueID;
    SubtitleCue kept;
    bool busy = false;
};

} // namespace

TEST_F(SubtitleTypographyTest, MergeAndSplitOfferWhatTheBlocksAllow) {
    struct Case {
        const char* name;
        std::vector<int> lengths;
        bool merge;
        bool split;
        bool splitEnabled;
    };
    std::vector<int> many(126, 1);
    // One block of three words followed by 126 of one word: 127 blocks over 129 words. Splitting
    // makes a block of every word, so it would raise the count to 129; the button is expected to
    // stay visible but disabled.
    many.insert(many.begin(), 3);
    const Case cases[] = {
        {"one block of one word", {1}, false, false, false},
        {"one block of three words", {3}, false, true, true},
        {"127 blocks, the first of three words", many, true, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The cue gets exactly as many words as the blocks cover, so that every range lies inside
        // it.
        int words = 0;
        for (const int length : row.lengths)
            words += length;
        open(wordLine(1, words, 0.1), blocksOf(row.lengths));
        EXPECT_EQ(shown(QStringLiteral("subtitleTypography.startMerge")), row.merge);
        EXPECT_EQ(shown(QStringLiteral("subtitleTypography.split")), row.split);
        if (row.split) {
            EXPECT_EQ(find(QStringLiteral("subtitleTypography.split"))->isEnabled(),
                      row.splitEnabled);
        }
    }
}

TEST_F(SubtitleTypographyTest, MergeModeMarksNeighboursAndMergesThem) {
    open(wordLine(1, 5), blocksOf({1, 1, 1, 2}));
    // Block buttons are named after their first word.
    for (const char* name : {"subtitleTypography.block.0", "subtitleTypography.block.1",
                             "subtitleTypography.block.2", "subtitleTypography.block.3"})
        EXPECT_TRUE(shown(QString::fromLatin1(name))) << name;
    // The last block covers words 3 and 4, so its caption holds both, though its name carries only
    // the first index.
    EXPECT_EQ(find<QPushButton>(QStringLiteral("subtitleTypography.block.3"))->text(),
              QStringLiteral("слово3 слово4"));
    panel->adjustSize();
    test::saveToGallery(*panel, QStringLiteral("subtitle-typography-normal"));
    click(QStringLiteral("subtitleTypography.startMerge"));
    ASSERT_TRUE(panel->mergeMarks());
    EXPECT_FALSE(shown(QStringLiteral("subtitleTypography.split")));
    const double before = model.currentTime;

    struct Step {
        const char* mark;
        bool gapHint;
        bool confirm;
    };
    // The marks build up from step to step. Block 0 alone has nothing to merge with; 0 and 2 leave
    // block 1 out, so the gap hint appears and confirming stays disabled; adding 1 closes the gap
    // and makes 0–2 one unbroken run.
    for (const Step step : {Step{"subtitleTypography.block.0", false, false},
                            Step{"subtitleTypography.block.2", true, false},
                            Step{"subtitleTypography.block.1", false, true}}) {
        click(QString::fromLatin1(step.mark));
        SCOPED_TRACE(step.mark);
        EXPECT_EQ(shown(QStringLiteral("subtitleTypography.mergeGap")), step.gapHint);
        EXPECT_EQ(find(QStringLiteral("subtitleTypography.confirmMerge"))->isEnabled(),
                  step.confirm);
        EXPECT_TRUE(find<QPushButton>(QString::fromLatin1(step.mark))->isChecked());
    }
    test::saveToGallery(*panel, QStringLiteral("subtitle-typography-merge"));
    // Marking moves neither the selection nor the playhead.
    EXPECT_EQ(model.currentTime, before);
    click(QStringLiteral("subtitleTypography.confirmMerge"));
    EXPECT_FALSE(panel->mergeMarks());
    // Three of the four blocks became one over words [0,3), and the untouched block [3,5) remains,
    // hence two.
    ASSERT_EQ(edited().typography->blocks.size(), 2u);
    EXPECT_EQ(blockAt(0).words, (SubtitleBlock::WordRange{0, 3}));

    // "Отмена" leaves merge mode without merging.
    click(QStringLiteral("subtitleTypography.startMerge"));
    click(QStringLiteral("subtitleTypography.block.0"));
    click(QStringLiteral("subtitleTypography.cancelMerge"));
    EXPECT_FALSE(panel->mergeMarks());
    EXPECT_EQ(edited().typography->blocks.size(), 2u);
}

TEST_F(SubtitleTypographyTest, TheFirstBlockStandsInForASelectionElsewhere) {
    open(wordLine(1, 3), blocksOf({1, 2}));
    // Blocks made anew leave the editor's selection on a block that is gone.
    subtitles().updateSubtitleTypography(cueID, [](const std::optional<SubtitleTypography>&) {
        return blocksOf({1, 2});
    });
    refreshed();
    // Checks the premise first: if the stored selection matched the new first block, the
    // expectations below would pass without any fallback.
    ASSERT_NE(subtitles().subtitleTypographyBlockID.get(), blockAt(0).id);
    EXPECT_EQ(panel->shownBlockID(), blockAt(0).id);
    EXPECT_TRUE(find<QPushButton>(QStringLiteral("subtitleTypography.block.0"))->isChecked());
    EXPECT_FALSE(find<QPushButton>(QStringLiteral("subtitleTypography.block.1"))->isChecked());
    EXPECT_TRUE(shown(QStringLiteral("subtitleTypography.size")));

    // Picking a block in normal mode selects it and moves the playhead into it.
    click(QStringLiteral("subtitleTypography.block.1"));
    EXPECT_EQ(subtitles().subtitleTypographyBlockID.get(), blockAt(1).id);
    // Block 1 covers words 1 and 2 of a cue that starts at 1 with half-second words, which is 1.5
    // up to 2.5.
    EXPECT_GE(model.currentTime, 1.5);
    EXPECT_LT(model.currentTime, 2.5);
}

TEST_F(SubtitleTypographyTest, UnsetFieldsShowTheLayoutAndAScrubIsOneStep) {
    open(wordLine(1, 3), blocksOf({1, 2}));
    auto* size = find<FilledValueControl>(QStringLiteral("subtitleTypography.size"));
    ASSERT_NE(size, nullptr);
    const QSize frame = panel->frameSize();
    // Laying out the same cue with the track's style at the panel's own frame size gives the
    // numbers the unset fields should show. Another frame size could give other values. Overlay 0
    // belongs to block 0, the one shown.
    const std::vector<VideoTextOverlay> layout = SubtitleTypographyRenderer::typographyOverlays(
        edited(), subtitles().selectionSubtitles()->style, frame.width(), frame.height(),
        std::nullopt);
    ASSERT_EQ(layout.size(), 2u);
    EXPECT_DOUBLE_EQ(size->value(), layout[0].style.fontSize);
    auto* position = find<PairedIconValueControl>(QStringLiteral("subtitleTypography.position"));
    EXPECT_DOUBLE_EQ(position->parameters().first, layout[0].centerX);
    EXPECT_DOUBLE_EQ(position->parameters().second, layout[0].centerY);
    // Showing a laid-out size must not store it: the block's own field stays empty until the user
    // changes it.
    EXPECT_FALSE(blockAt(0).fontSize);

    const SubtitleTrack before = *subtitles().selectionSubtitles();
    // The two onEditingChanged calls bracket the scrub, and the changes to 50 and 60 between them
    // form one undo step. Were each change a step of its own, the single undo below would return
    // to 50 and not to the original track.
    size->onEditingChanged(true);
    size->onChange(50);
    size->onChange(60);
    size->onEditingChanged(false);
    refreshed();
    EXPECT_EQ(blockAt(0).fontSize, 60.0);
    EXPECT_DOUBLE_EQ(size->value(), 60);
    model.undo();
    settle();
    EXPECT_EQ(*subtitles().selectionSubtitles(), before);
}

TEST_F(SubtitleTypographyTest, ShowTimesTakeTheIntervalAndKeepTheirOrder) {
    // A cue 12.0…15.0 whose second word is spoken 12.40…13.10.
    SubtitleCue cue;
    cue.start = 12;
    cue.end = 15;
    cue.text = QStringLiteral("раз два три");
    cue.words = CowVector<SubtitleWord>{{12.0, 12.4, QStringLiteral("раз")},
                                        {12.4, 13.1, QStringLiteral("два")},
                                        {13.1, 14.0, QStringLiteral("три")}};
    SubtitleTypography typography = blocksOf({1, 1, 1});
    // The blocks are copied out to a plain vector, edited there and assigned back; the copy also
    // supplies the block id for the selection below.
    std::vector<SubtitleBlock> blocks = typography.blocks.vector();
    blocks[1].timing = SubtitleBlockTiming::speech;
    typography.blocks = blocks;
    open(cue, typography);
    subtitles().selectSubtitleBlock(blocks[1].id, false);
    refreshed();
    EXPECT_FALSE(shown(QStringLiteral("subtitleTypography.showRange")));
    auto* timing = find<QComboBox>(QStringLiteral("subtitleTypography.timing"));
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->currentText(), QStringLiteral("По речи"));
    // Emits the signal as if the user had picked the entry; this runs the handler but does not
    // itself move the combo box's current index.
    timing->activated(2);
    refreshed();
    EXPECT_EQ(blockAt(1).timing, SubtitleBlockTiming::custom);
    // Custom times start from the spoken interval and count from the start of the cue: 12.4 − 12 =
    // 0.40 and 13.1 − 12 = 1.10.
    EXPECT_NEAR(blockAt(1).showFrom, 0.40, 1e-9);
    EXPECT_NEAR(blockAt(1).showUntil, 1.10, 1e-9);
    EXPECT_TRUE(shown(QStringLiteral("subtitleTypography.showRange")));

    auto* range = find<PairedIconValueControl>(QStringLiteral("subtitleTypography.showRange"));
    // The upper limit is the cue's length, 15 − 12 = 3.
    EXPECT_DOUBLE_EQ(range->parameters().firstUpper, 3);
    // A start of 2.0 lies past the end at 1.10, so it is held at 1.10. The end requested next,
    // 0.2, lies before that start and is held there too. The two may meet but not cross.
    range->onFirstChange(2.0);
    refreshed();
    EXPECT_NEAR(blockAt(1).showFrom, 1.10, 1e-9);
    range->onSecondChange(0.2);
    refreshed();
    EXPECT_NEAR(blockAt(1).showUntil, 1.10, 1e-9);

    auto* animation = find<QComboBox>(QStringLiteral("subtitleTypography.animation"));
    EXPECT_EQ(animation->currentText(), QStringLiteral("Как у дорожки"));
    animation->activated(3);
    refreshed();
    EXPECT_EQ(blockAt(1).animation, VideoTextEnterAnimation::bounce);
    // The first entry follows the track: picking it clears the block's own animation instead of
    // storing a value.
    animation->activated(0);
    refreshed();
    EXPECT_FALSE(blockAt(1).animation);
}

TEST_F(SubtitleTypographyTest, SplittingAndTheWayBack) {
    open(wordLine(1, 4), blocksOf({3, 1}));
    // A copy, because the later blockAt calls overwrite what the returned reference points to.
    const SubtitleBlock first = blockAt(0);
    click(QStringLiteral("subtitleTypography.split"));
    ASSERT_EQ(edited().typography->blocks.size(), 4u);
    // The first of the new blocks keeps the id of the block that was split, so anything that
    // refers to that id still finds a block.
    EXPECT_EQ(blockAt(0).id, first.id);
    EXPECT_EQ(blockAt(1).words, (SubtitleBlock::WordRange{1, 2}));
    EXPECT_TRUE(shown(QStringLiteral("subtitleTypography.block.2")));

    click(QStringLiteral("subtitleTypography.plain"));
    // Read from the track and not through edited(): returning to plain text also closes the cue,
    // so there is no edited cue left.
    const SubtitleCue cue = subtitles().selectionSubtitles()->cues[0];
    EXPECT_FALSE(cue.typography);
    EXPECT_FALSE(subtitles().editedSubtitleCue());
    EXPECT_FALSE(shown(QStringLiteral("subtitleTypography.done")));
}

TEST_F(SubtitleTypographyTest, TheSubjectControlsFollowTheMask) {
    open(wordLine(1, 2), blocksOf({1, 1}));
    EXPECT_TRUE(shown(QStringLiteral("subtitleTypography.chooseForeground")));
    EXPECT_FALSE(shown(QStringLiteral("subtitleTypography.behind")));

    VideoForegroundMask mask;
    // The region spans 1–2 s, exactly the cue of two half-second words.
    mask.region.start = 1;
    mask.region.end = 2;
    mask.region.box = SubjectBox{0.25, 0.25, 0.5, 0.5};
    mask.region.mode = VideoBlurMode::object;
    mask.region.enabled = true;
    // Stores the mask straight into the typography, so no analysis has to run. The optional is
    // dereferenced without a check, which holds because open() gave this cue typography.
    subtitles().updateSubtitleTypography(cueID, [&](const std::optional<SubtitleTypography>& t) {
        std::optional<SubtitleTypography> changed = t;
        std::vector<SubtitleBlock> blocks = changed->blocks.vector();
        // Only the second block goes behind the subject while the first is selected, so a check
        // box that looked at the whole line would show the wrong state.
        blocks[1].behindObject = true;
        changed->blocks = blocks;
        changed->foreground = mask;
        return changed;
    });
    refreshed();
    ASSERT_TRUE(edited().typography->foreground);
    EXPECT_FALSE(shown(QStringLiteral("subtitleTypography.chooseForeground")));
    EXPECT_TRUE(shown(QStringLiteral("subtitleTypography.behind")));
    // The box reflects the selected block only.
    EXPECT_FALSE(find<QCheckBox>(QStringLiteral("subtitleTypography.behind"))->isChecked());
    EXPECT_EQ(find<QPushButton>(QStringLiteral("subtitleTypography.reselect"))->text(),
              QStringLiteral("Пересчитать маску"));
    subtitles().selectSubtitleBlock(blockAt(1).id, false);
    refreshed();
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("subtitleTypography.behind"))->isChecked());

    // The trash takes the mask off the whole line.
    click(QStringLiteral("subtitleTypography.removeForeground"));
    EXPECT_FALSE(edited().typography->foreground);
    // Removing the mask also clears the flag on the block, so no block is left behind a subject
    // that is no longer there.
    EXPECT_FALSE(blockAt(1).behindObject);
    EXPECT_TRUE(shown(QStringLiteral("subtitleTypography.chooseForeground")));
}

TEST_F(SubtitleTypographyTest, TheSectionShowsThePanelOfTheEditedCue) {
    // The section makes a panel of its own, separate from the fixture's. The click on "done" below
    // goes to the fixture's panel, so the section can learn of it only through the shared editing
    // state.
    SubtitlesInspector section(model, subtitles(),
                               model.componentRegistry().get<SpeechRuntimeEditing>(), nullptr,
                               &foreground());
    section.show();
    open(wordLine(1, 2), blocksOf({1, 1}));
    section.refresh();
    auto* shownPanel = section.findChild<SubtitleTypographyInspector*>();
    ASSERT_NE(shownPanel, nullptr);
    EXPECT_EQ(shownPanel->cueID(), cueID);
    click(QStringLiteral("subtitleTypography.done"));
    section.refresh();
    QCoreApplication::processEvents();
    EXPECT_EQ(section.findChild<SubtitleTypographyInspector*>(), nullptr);
}

// While the subject of the open line is tracked, the panel shows the progress above its
// disabled controls, and "Отмена" stays usable in the busy section and stops the tracking.
TEST_F(SubtitleTypographyTest, TheSubjectsTrackingShowsItsProgressAndCanBeStopped) {
    SubtitlesInspector section(model, subtitles(),
                               model.componentRegistry().get<SpeechRuntimeEditing>(), nullptr,
                               &foreground());
    section.show();
    open(wordLine(1, 2), blocksOf({1, 1}));
    section.refresh();
    auto* shownPanel = section.findChild<SubtitleTypographyInspector*>();
    ASSERT_NE(shownPanel, nullptr);
    auto* progress =
        shownPanel->findChild<LatticeProgressPanel*>(QStringLiteral("subtitleTypography.progress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisibleTo(&section));
    const auto inPanel = [&](const char* name) {
        return shownPanel->findChild<QWidget*>(QString::fromLatin1(name));
    };

    // The analysis reports 40 % and then runs until it is stopped.
    std::atomic<bool> reported = false;
    // The closure refers to a local of this test, so the tracking has to be over before the test
    // returns; the wait after the cancel click ensures that.
    foreground().analyzeSubject = [&](const VideoForegroundSetup&, const VideoForegroundMask&,
                                      const std::function<void(double)>& onProgress,
                                      const CancellationTokenPtr& token) -> VideoForegroundMask {
        onProgress(0.4);
        reported = true;
        // Polls the token every 5 ms, so the job ends only by cancellation. The exception then
        // leaves it without a mask to store.
        while (!token->isCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw CancelledError();
    };
    static_cast<QPushButton*>(inPanel("subtitleTypography.chooseForeground"))->click();
    // The setup may arrive some time after the click, and trackForeground below dereferences it,
    // so it has to be waited for. On failure the editor's notice is printed.
    ASSERT_TRUE(test::waitUntil([&] { return foreground().foregroundSetup->has_value(); }))
        << foreground().foregroundNotice->value_or(QString()).toStdString();
    foreground().trackForeground({0.3, 0.2, 0.2, 0.4}, *foreground().foregroundSetup.get(),
                                 std::nullopt);
    // Waits for both sides: the analysis having reported, and that report having reached the
    // model's progress, which may happen later.
    ASSERT_TRUE(test::waitUntil([&] { return reported && model.progress.get() >= 0.4; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(progress->isVisibleTo(&section));
    // In Qt a disabled parent disables its children. An enabled progress panel beside disabled
    // controls therefore means the section and the panel stay enabled and the controls are
    // switched off separately.
    EXPECT_TRUE(progress->isEnabled());
    EXPECT_FALSE(inPanel("subtitleTypography.done")->isEnabled());
    EXPECT_FALSE(inPanel("subtitleTypography.size")->isEnabled());
    EXPECT_FALSE(section.findChild<QWidget*>(QStringLiteral("editSubtitles"))->isEnabled());

    QPushButton* cancel = nullptr;
    // The button is looked up by its caption, so renaming it breaks the assertion below.
    for (QPushButton* button : progress->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Отмена"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isEnabled());
    cancel->click();
    // Cancelling is not immediate: the job must notice the token and unwind. Both the tracking
    // flag and the busy state have to clear before the controls are checked.
    ASSERT_TRUE(test::waitUntil(
        [&] { return !foreground().isTrackingForeground.get() && !model.isBusy(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(progress->isVisibleTo(&section));
    EXPECT_TRUE(inPanel("subtitleTypography.done")->isEnabled());
    EXPECT_TRUE(section.isEnabled());
    EXPECT_FALSE(edited().typography->foreground) << "a stopped tracking stores nothing";
}

TEST_F(SubtitleTypographyTest, BlocksAreSelectedDraggedAndResizedOnThePreview) {
    open(wordLine(1, 3), blocksOf({1, 2}));
    overlay = std::make_unique<SubtitlePreviewOverlay>(model, subtitles(), nullptr, &foreground());
    overlay->resize(320, 180); // two points a pixel of the 160 × 90 picture
    overlay->show();
    // The cue runs from 1 to 2.5, so at 2.0 the playhead is on the line and its block frames
    // appear on the preview.
    model.storeCurrentTime(2.0);
    refreshed();
    VideoTextCanvasInputView& input = overlay->blockInput();
    ASSERT_TRUE(input.isVisibleTo(overlay.get()));
    // One item per block in block order, which lets items()[1] stand for blockAt(1) below.
    ASSERT_EQ(input.items().size(), 2u);
    EXPECT_FALSE(input.offersTransforms());
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    // A press selects without moving the playhead; a move of 1 point is no drag.
    const SubtitleTrack before = *subtitles().selectionSubtitles();
    const QPointF onSecond = input.items()[1].displayFrame().center();
    test::press(input, onSecond);
    test::move(input, onSecond + QPointF(1, 0));
    test::release(input, onSecond + QPointF(1, 0));
    refreshed();
    EXPECT_EQ(subtitles().subtitleTypographyBlockID.get(), blockAt(1).id);
    EXPECT_EQ(model.currentTime, 2.0);
    EXPECT_EQ(*subtitles().selectionSubtitles(), before);

    // A drag of 40 points (20 pixels) stores the centre, width and size: one undo step.
    const double centreX = input.items()[1].overlay.centerX;
    const QPointF from = input.items()[1].displayFrame().center();
    test::press(input, from);
    test::move(input, from + QPointF(20, 0));
    test::move(input, from + QPointF(40, 0));
    test::release(input, from + QPointF(40, 0));
    refreshed();
    ASSERT_TRUE(blockAt(1).centerX);
    // The centre is a fraction of the picture's width: 40 points at two points a pixel are 20
    // pixels, and 20 / 160 = 0.125. The tolerance of 0.01 is 1.6 pixels.
    EXPECT_NEAR(*blockAt(1).centerX, centreX + 20.0 / 160, 0.01);
    EXPECT_TRUE(blockAt(1).width && blockAt(1).fontSize);
    model.undo();
    settle();
    EXPECT_EQ(*subtitles().selectionSubtitles(), before);

    // With the playhead on the line again after the undo: while busy the frames show and let
    // everything through.
    model.storeCurrentTime(2.0);
    busy = true;
    // The flag alone signals nothing; this announcement makes the widgets ask again whether the
    // editor is busy.
    model.notifyWillChange(Topic::jobs);
    refreshed();
    EXPECT_EQ(input.items().size(), 2u);
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Aims at the first block while the second is selected, so a press that was wrongly accepted
    // would change the selection and be caught below, even without a drag.
    const QPointF onFirst = input.items()[0].displayFrame().center();
    test::press(input, onFirst);
    test::move(input, onFirst + QPointF(30, 0));
    test::release(input, onFirst + QPointF(30, 0));
    refreshed();
    EXPECT_EQ(*subtitles().selectionSubtitles(), before);
    EXPECT_EQ(subtitles().subtitleTypographyBlockID.get(), blockAt(1).id);
    busy = false;
    model.notifyWillChange(Topic::jobs);
    refreshed();

    // Frames only while the cue is open for typography.
    subtitles().finishSubtitleTypography();
    refreshed();
    EXPECT_FALSE(input.isVisibleTo(overlay.get()));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
}
