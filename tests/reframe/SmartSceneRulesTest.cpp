/*
 * Pins the pure decision rules of SmartSceneAnalyzer on small hand-made inputs, with no video or
 * detector involved. The cases follow the order of an analysis: argument limits and sample times,
 * cuts between frames, matching the priority person, proposing panels, then laying baked camera
 * runs and tracked paths over scenes. Boxes and centres are fractions of the frame, times are
 * seconds. Expected values often sit right next to a limit, so changing a threshold in the
 * analyzer shows up here as a failing row. Notes and titles are compared as the exact Russian
 * text.
 */
#include "reframe/SmartSceneAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;

namespace {

using Kind = SmartPriorityMatch::Kind;

// Builds a frame whose signature holds one value throughout, so the mean difference between two
// such frames is simply |a - b| / 255. Tests can then move the picture and the people
// independently of each other.
SceneFrame filled(std::uint8_t value, std::vector<SubjectBox> people = {}) {
    SceneFrame frame;
    frame.signature.assign(SceneFrame::signatureSize, value);
    for (const SubjectBox& box : people)
        frame.people.push_back({box});
    return frame;
}

TEST(SmartSceneRules, TellsACutFromTheSamePicture) {
    EXPECT_FALSE(SmartSceneAnalyzer::visualCut(filled(40), filled(40)));
    // Black against white is the largest difference a signature can show, a mean of 1.
    EXPECT_TRUE(SmartSceneAnalyzer::visualCut(filled(0), filled(255)));
    // A uniform brightening keeps most values in their histogram bins' neighbourhood but moves
    // the mean by less than the threshold.
    EXPECT_FALSE(SmartSceneAnalyzer::visualCut(filled(100), filled(140)));
    // A default frame has had no signature assigned, and a missing signature must not be reported
    // as a cut.
    EXPECT_FALSE(SmartSceneAnalyzer::visualCut(filled(0), SceneFrame{}));

    // The person is centred at (0.3, 0.5). In the moved frame the centre is (0.5, 0.5), a shift of
    // 0.2; in the nudged one it is (0.405, 0.5), with the area going from 0.12 to about 0.13. The
    // layout rule has to separate these two.
    const SubjectBox person{0.2, 0.2, 0.2, 0.6};
    const SceneFrame before = filled(90, {person});
    // The picture moved by 30 / 255 on average: no hard cut, but more than a detector's flicker.
    const SceneFrame moved = filled(120, {{0.4, 0.2, 0.2, 0.6}});
    const SceneFrame nudged = filled(120, {{0.3, 0.19, 0.21, 0.62}});
    EXPECT_FALSE(SmartSceneAnalyzer::visualCut(before, moved));
    EXPECT_TRUE(SmartSceneAnalyzer::layoutChanged(before.peopleBoxes(), moved.peopleBoxes()));
    // The signatures alone give no cut here, so the changed layout is what tips the result; the
    // nudged frame below has the same signature and is no change.
    EXPECT_TRUE(SmartSceneAnalyzer::changed(before, moved));
    EXPECT_FALSE(SmartSceneAnalyzer::layoutChanged(before.peopleBoxes(), nudged.peopleBoxes()));
    EXPECT_FALSE(SmartSceneAnalyzer::changed(before, nudged));
    // People found on one frame and not on the next while the picture stays are no change.
    EXPECT_FALSE(SmartSceneAnalyzer::changed(before, filled(90, {{0.4, 0.2, 0.2, 0.6}})));
    // The person disappears in both of these comparisons. At 5 / 255, about 0.02, the picture
    // counts as still and the loss is put down to the detector; at 30 / 255, about 0.12, the same
    // loss counts as a change.
    EXPECT_FALSE(SmartSceneAnalyzer::changed(before, filled(95)));
    EXPECT_TRUE(SmartSceneAnalyzer::changed(before, filled(120)));
    // Someone entering, and a person four times larger.
    EXPECT_TRUE(SmartSceneAnalyzer::layoutChanged({person}, {person, {0.7, 0.2, 0.2, 0.6}}));
    // Both boxes are centred at (0.3, 0.5), so the distance between centres is zero and the size
    // has to reveal the change.
    EXPECT_TRUE(SmartSceneAnalyzer::layoutChanged({person}, {{0.1, 0.0, 0.4, 1.0}}));
    // Two frames without people have the same layout; an empty list is a valid input.
    EXPECT_FALSE(SmartSceneAnalyzer::layoutChanged({}, {}));
    // Partners are paired by nearest centre, whatever the order of the lists.
    EXPECT_FALSE(SmartSceneAnalyzer::layoutChanged({person, {0.7, 0.2, 0.2, 0.6}},
                                                   {{0.7, 0.2, 0.2, 0.6}, person}));
}

// A match needs both a near enough best distance and a clear lead. With a best of 0.2 the required
// lead is max(0.02, 0.04) = 0.04: a runner-up at 0.23 leads to ambiguous, one at 0.25 to a match.
// The rows at 0.35 probe both limits at once: 0.35 is still accepted, a lead of 0.039 is too small
// and 0.041 is enough.
TEST(SmartSceneRules, MatchesThePriorityPersonOnlyWhenClearlyBest) {
    struct Case {
        // One entry per detected person, in detection order, and empty where no distance could be
        // taken. Empty, NaN and negative entries are passed over but keep their place, so the
        // matched index still points into the full list: {NaN, -1, 0.1} matches 2, not 0.
        std::vector<std::optional<double>> distances;
        // Without a reference the answer is unavailable, even when the distances would give a
        // clear winner.
        bool hasReference;
        SmartPriorityMatch expected;
    };
    // Best at most 0.35; ambiguous when the runner-up is nearer than max(0.1 × best, 0.04).
    const std::vector<Case> cases = {
        {{0.2, 0.5}, true, SmartPriorityMatch::matched(0)},
        {{0.5, 0.2}, true, SmartPriorityMatch::matched(1)},
        {{0.2, 0.23}, true, SmartPriorityMatch::of(Kind::ambiguous)},
        {{0.2, 0.25}, true, SmartPriorityMatch::matched(0)},
        {{0.36, 0.7}, true, SmartPriorityMatch::of(Kind::missing)},
        {{0.35, 0.7}, true, SmartPriorityMatch::matched(0)},
        {{std::nullopt, std::nullopt}, true, SmartPriorityMatch::of(Kind::missing)},
        {{}, true, SmartPriorityMatch::of(Kind::missing)},
        {{std::nullopt, 0.3}, true, SmartPriorityMatch::matched(1)},
        {{std::nan(""), -1.0, 0.1}, true, SmartPriorityMatch::matched(2)},
        {{0.2, 0.5}, false, SmartPriorityMatch::of(Kind::unavailable)},
        {{0.35, 0.389}, true, SmartPriorityMatch::of(Kind::ambiguous)},
        {{0.35, 0.391}, true, SmartPriorityMatch::matched(0)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SmartSceneAnalyzer::priorityMatch(cases[i].distances, cases[i].hasReference),
                  cases[i].expected)
            << i;
}

// The region spans 0.1 to 0.6 across and 0.1 to 0.9 down. Two boxes lie wholly within it and the
// larger one wins, 0.18 against 0.1 in area, although it is listed second.
TEST(SmartSceneRules, TakesTheReferenceFromThePersonInsideTheRegion) {
    const SubjectBox region{0.1, 0.1, 0.5, 0.8};
    const SubjectBox inside{0.2, 0.2, 0.2, 0.5};
    const SubjectBox largerInside{0.15, 0.15, 0.3, 0.6};
    const SubjectBox halfOut{0.5, 0.2, 0.3, 0.5};
    EXPECT_EQ(SmartSceneAnalyzer::referenceBox({inside, largerInside, halfOut}, region),
              largerInside);
    // Just a third of this box's width lies inside the region and its centre, at x = 0.65, is
    // outside. It does not qualify, so the region itself serves as the reference, as it does with
    // no people at all.
    EXPECT_EQ(SmartSceneAnalyzer::referenceBox({halfOut}, region), region);
    EXPECT_EQ(SmartSceneAnalyzer::referenceBox({}, region), region);

    // Both faces lie inside the person's box, with areas 0.008 and 0.012. The larger face is
    // preferred for the comparison; a face elsewhere in the frame is ignored and the whole person
    // box is used.
    const SubjectBox face{0.25, 0.22, 0.08, 0.1};
    const SubjectBox largerFace{0.22, 0.21, 0.1, 0.12};
    EXPECT_EQ(SmartSceneAnalyzer::comparisonBox(inside, {face, largerFace}), largerFace);
    EXPECT_EQ(SmartSceneAnalyzer::comparisonBox(inside, {{0.7, 0.1, 0.1, 0.1}}), inside);
}

TEST(SmartSceneRules, BoundsAndFollowsPanelRegions) {
    // The size is settled before the position: width 0.001 is raised to 0.005, then x moves up to
    // 0 and y back to 1 - 0.3 = 0.7 so that the box fits. In the next case the size shrinks to 1,
    // which leaves 0 as the one possible origin.
    const SubjectBox b = SmartSceneAnalyzer::bounded({-0.2, 0.9, 0.001, 0.3});
    EXPECT_EQ(b, (SubjectBox{0, 0.7, 0.005, 0.3}));
    EXPECT_EQ(SmartSceneAnalyzer::bounded({0.5, 0.5, 2, 2}), (SubjectBox{0, 0, 1, 1}));

    // The region to compare is chosen in steps: the panel's source, then its subject once one is
    // set, then the subject shifted along the tracked path.
    SmartPanel panel;
    panel.source = {0.2, 0.2, 0.4, 0.4};
    EXPECT_EQ(SmartSceneAnalyzer::referenceRegion(panel, 1), panel.source);
    panel.subject = SubjectBox{0.3, 0.3, 0.2, 0.3};
    EXPECT_EQ(SmartSceneAnalyzer::referenceRegion(panel, 1), *panel.subject);
    // Tracked 0.1 to the right of the subject's centre by t = 1.
    panel.samples = std::vector<ReframeSample>{{0, 0.4, 0.45, true, std::nullopt},
                                               {2, 0.6, 0.45, true, std::nullopt}};
    // At t = 1 the path is halfway from 0.4 to 0.6, so the subject's x of 0.3 becomes 0.4 while y
    // stays.
    const SubjectBox followed = SmartSceneAnalyzer::referenceRegion(panel, 1);
    EXPECT_NEAR(followed.x, 0.4, 1e-12);
    EXPECT_NEAR(followed.y, 0.3, 1e-12);
}

TEST(SmartSceneRules, ProposesTheHeroOverTheContentForOneSmallPerson) {
    // The window encloses the person and the slide touches neither, so the window becomes the
    // hero's source and the slide the content.
    const SubjectBox person{0.72, 0.1, 0.1, 0.25};
    const SubjectBox window{0.68, 0.05, 0.25, 0.35};
    const SubjectBox slide{0.05, 0.1, 0.55, 0.7};
    SmartPanel first;
    first.title = QStringLiteral("Ведущий");
    const SmartSceneProposal proposal =
        SmartSceneAnalyzer::proposal({person}, {slide, window, {0.0, 0.0, 1.0, 1.0}},
                                     SmartPriorityMatch::matched(0), {first}, 4.5);
    ASSERT_EQ(proposal.panels.size(), 2u);
    // The panel passed in lends its id and title to the hero, so a scene change keeps the panel's
    // identity. There is no second panel to take from, hence the default title for the content
    // below.
    EXPECT_EQ(proposal.panels[0].id, first.id);
    EXPECT_EQ(proposal.panels[0].title, QStringLiteral("Ведущий"));
    EXPECT_EQ(proposal.panels[0].source, window);
    EXPECT_EQ(proposal.panels[0].destination, (SubjectBox{0, 0, 1, 0.35}));
    // The source is the window, but the subject remains the detected person, stored with the time
    // at which it was seen.
    EXPECT_EQ(proposal.panels[0].subject, person);
    EXPECT_EQ(proposal.panels[0].subjectTime, 4.5);
    // The whole-frame rectangle overlaps the hero's window: the slide is the content.
    EXPECT_EQ(proposal.panels[1].source, slide);
    EXPECT_EQ(proposal.panels[1].title, QStringLiteral("Основной контент"));
    EXPECT_EQ(proposal.note,
              QStringLiteral("Предложено: герой сверху, контент снизу. Сходство внешнего вида не "
                             "подтверждает личность. Проверьте найденные границы контента. "
                             "Проверьте композицию."));

    // Without rectangles: the hero widened, the whole frame below.
    const SmartSceneProposal bare =
        SmartSceneAnalyzer::proposal({person}, {}, SmartPriorityMatch::matched(0), {}, 4.5);
    EXPECT_EQ(bare.panels[0].title, QStringLiteral("Приоритетный герой"));
    // Without an enclosing window the hero's source grows around the person's centre (0.77,
    // 0.225): the width is 2 × 0.1 and the height 1.7 × 0.25 = 0.425, so y starts at 0.225 -
    // 0.2125 = 0.0125.
    EXPECT_NEAR(bare.panels[0].source.x, 0.67, 1e-12);
    EXPECT_NEAR(bare.panels[0].source.y, 0.0125, 1e-12);
    EXPECT_NEAR(bare.panels[0].source.width, 0.2, 1e-12);
    EXPECT_NEAR(bare.panels[0].source.height, 0.425, 1e-12);
    EXPECT_EQ(bare.panels[1].source, (SubjectBox{0, 0, 1, 1}));
    EXPECT_TRUE(bare.note.contains(QStringLiteral("Границы контента не определены; снизу сохранён "
                                                  "весь исходный кадр. ")));
}

TEST(SmartSceneRules, ProposesOnePanelPerPersonInPriorityOrder) {
    const std::vector<SubjectBox> three = {
        {0.05, 0.2, 0.2, 0.6}, {0.4, 0.2, 0.2, 0.6}, {0.75, 0.2, 0.2, 0.6}};
    const SmartSceneProposal proposal =
        SmartSceneAnalyzer::proposal(three, {}, SmartPriorityMatch::matched(1), {}, 2);
    ASSERT_EQ(proposal.panels.size(), 3u);
    const std::vector<QString> titles = {QStringLiteral("Приоритетный герой"),
                                         QStringLiteral("Герой 2"), QStringLiteral("Герой 3")};
    // The matched person moves to the front and the others keep their list order, so the numbering
    // in the titles follows the panels rather than the input.
    const std::vector<SubjectBox> subjects = {three[1], three[0], three[2]};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(proposal.panels[k].title, titles[k]);
        EXPECT_EQ(proposal.panels[k].subject, subjects[k]);
        EXPECT_EQ(proposal.panels[k].fit, SmartFitMode::fill);
        EXPECT_EQ(proposal.panels[k].subjectTime, 2);
    }
    // The margin is smaller than for a single hero: the source starts 0.07 left of the person's
    // edge at 0.4 and its height is 1.3 × 0.6 = 0.78.
    EXPECT_NEAR(proposal.panels[0].source.x, 0.33, 1e-12);
    EXPECT_NEAR(proposal.panels[0].source.height, 0.78, 1e-12);
    // Arranging the proposed panels again must change nothing, so the destinations set by the
    // proposal have to agree with those of SmartLayout.
    const SmartLayout arranged = SmartLayout::arranged(proposal.panels, std::nullopt, std::nullopt);
    EXPECT_EQ(arranged.panels, proposal.panels);

    // Seven people side by side, the last one ending at 0.96 and so still inside the frame. The
    // proposal stops at six panels.
    std::vector<SubjectBox> seven;
    for (int i = 0; i < 7; ++i)
        seven.push_back({0.02 + 0.14 * i, 0.3, 0.1, 0.5});
    EXPECT_EQ(SmartSceneAnalyzer::proposal(seven, {}, SmartPriorityMatch::matched(0), {}, 0)
                  .panels.size(),
              6u);
}

TEST(SmartSceneRules, FallsBackToTheWholeFrameWithAReason) {
    struct Case {
        std::vector<SubjectBox> people;
        SmartPriorityMatch priority;
        QString reason;
    };
    const SubjectBox person{0.4, 0.2, 0.2, 0.6};
    // An empty list of people is reported first, even with a matched index. An index past the end
    // of the list, 3 for one person, is handled like an unavailable match instead of being used to
    // read the list.
    const std::vector<Case> cases = {
        {{}, SmartPriorityMatch::matched(0), QStringLiteral("Люди в новой сцене не найдены.")},
        {{person},
         SmartPriorityMatch::of(Kind::ambiguous),
         QStringLiteral("Несколько героев похожи на приоритетного.")},
        {{person},
         SmartPriorityMatch::of(Kind::unavailable),
         QStringLiteral("Приоритетный герой не сопоставлен достаточно уверенно.")},
        {{person},
         SmartPriorityMatch::matched(3),
         QStringLiteral("Приоритетный герой не сопоставлен достаточно уверенно.")},
    };
    for (const Case& c : cases) {
        const SmartSceneProposal proposal =
            SmartSceneAnalyzer::proposal(c.people, {}, c.priority, {}, 0);
        ASSERT_EQ(proposal.panels.size(), 1u);
        EXPECT_EQ(proposal.panels[0].title, QStringLiteral("Весь кадр"));
        EXPECT_EQ(proposal.panels[0].source, (SubjectBox{0, 0, 1, 1}));
        // The whole frame is fitted, not filled, so nothing of it is cropped away while the user
        // has yet to choose regions.
        EXPECT_EQ(proposal.panels[0].fit, SmartFitMode::fit);
        EXPECT_EQ(proposal.note, c.reason + QStringLiteral(" Кадр вписан целиком; выберите "
                                                           "области вручную. Автоматическое "
                                                           "предложение требует проверки."));
    }
}

// Makes a scene with a single default panel; the note is what lets a test see whether the scene's
// own content survived.
SmartScene scene(double start, double end, const QString& note) {
    SmartScene s;
    s.start = start;
    s.end = end;
    s.note = note;
    s.panels = {SmartPanel{}};
    return s;
}

TEST(SmartSceneRules, LaysBakedCameraRunsOverTheScenes) {
    // The run crosses the scene boundary at 10. The result is cut at the run's ends as well as at
    // that boundary: 0, 5, 10, 15, 20.
    const BakedWebcamRun run{5, 15, {{0.7, 0.05, 0.25, 0.3}, {0.05, 0.1, 0.6, 0.7}}};
    const std::vector<SmartScene> scenes = {scene(0, 10, QStringLiteral("первая")),
                                            scene(10, 20, QStringLiteral("вторая"))};
    const auto result = SmartSceneAnalyzer::applyingBakedRuns({run}, scenes, {}, false, 0, 20);
    ASSERT_EQ(result.size(), 4u);
    const std::vector<std::pair<double, double>> spans = {{0, 5}, {5, 10}, {10, 15}, {15, 20}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result[i].start, spans[i].first);
        EXPECT_EQ(result[i].end, spans[i].second);
        EXPECT_TRUE(result[i].needsReview);
    }
    // The spans outside the run lose the panels and notes of their scenes and show the whole frame
    // instead.
    for (const std::size_t i : {0u, 3u}) {
        ASSERT_EQ(result[i].panels.size(), 1u);
        EXPECT_EQ(result[i].panels[0].title, QStringLiteral("Весь кадр"));
        EXPECT_TRUE(result[i].note.startsWith(QStringLiteral("Переход или неподтверждённые")));
    }
    for (const std::size_t i : {1u, 2u}) {
        ASSERT_EQ(result[i].panels.size(), 2u);
        EXPECT_EQ(result[i].panels[0].title, QStringLiteral("Вебкамера"));
    }

    // A preserved first scene keeps its panels and note up to its end.
    const auto kept = SmartSceneAnalyzer::applyingBakedRuns({run}, scenes, {}, true, 0, 20);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].end, 10);
    EXPECT_EQ(kept[0].note, QStringLiteral("первая"));
    // The kept scene is a new scene with its own id, so callers cannot find it again by the old
    // one.
    EXPECT_NE(kept[0].id, scenes[0].id);
    EXPECT_EQ(kept[1].panels[0].title, QStringLiteral("Вебкамера"));

    // With no runs the scenes come back as they were, without the whole-frame replacement.
    EXPECT_EQ(SmartSceneAnalyzer::applyingBakedRuns({}, scenes, {}, false, 0, 20), scenes);
}

TEST(SmartSceneRules, StopsLayingRunsAtTheSceneLimit) {
    std::vector<SmartScene> scenes;
    for (int i = 0; i < 130; ++i)
        scenes.push_back(scene(i, i + 1, QString()));
    // The run starts and ends inside the first and last scenes, so the 130 scenes would be cut
    // into 132 pieces, more than the limit of 120.
    const BakedWebcamRun run{0.5, 129.5, {{0.7, 0.05, 0.25, 0.3}, {0.05, 0.1, 0.6, 0.7}}};
    const auto result = SmartSceneAnalyzer::applyingBakedRuns({run}, scenes, {}, false, 0, 130);
    ASSERT_EQ(result.size(), 120u);
    // The pieces start at 0, 0.5, 1, 2 and so on, which puts the 120th at 118. It is stretched to
    // the end at 130, so the limit leaves no part of the timeline uncovered.
    EXPECT_EQ(result.back().start, 118);
    EXPECT_EQ(result.back().end, 130);
    EXPECT_EQ(result.back().panels[0].title, QStringLiteral("Весь кадр"));
    EXPECT_TRUE(result.back().note.startsWith(QStringLiteral("Достигнут предел")));
}

TEST(SmartSceneRules, ClipsATrackedPathToAScene) {
    const std::vector<ReframeSample> path = {{1, 0.2, 0.5, true, std::nullopt},
                                             {3, 0.4, 0.5, true, std::nullopt},
                                             {4, 0.6, 0.5, false, std::nullopt},
                                             {9, 0.8, 0.5, true, ReframeSample::Center{0.9, 0.5}}};
    // Neither end falls on a sample, so one is added at each: at 2 the path is halfway between 0.2
    // and 0.4. The samples at 3 and 4 lie between them and are copied unchanged.
    const auto clipped = SmartSceneAnalyzer::clipped(path, 2, 5);
    ASSERT_EQ(clipped.size(), 4u);
    EXPECT_DOUBLE_EQ(clipped[0].time, 2);
    EXPECT_DOUBLE_EQ(clipped[0].centerX, 0.3);
    EXPECT_EQ(clipped[1], path[1]);
    EXPECT_EQ(clipped[2], path[2]);
    // After an unsure sample the path holds its position.
    EXPECT_DOUBLE_EQ(clipped[3].time, 5);
    // Had the sample at 4 been confident, the path would already be gliding towards 0.9 and stand
    // at 0.66 here. The added sample is unsure as well, so the hold carries on.
    EXPECT_DOUBLE_EQ(clipped[3].centerX, 0.6);
    EXPECT_FALSE(clipped[3].confident);

    // Towards a jump the path runs to the incoming centre.
    const auto towardsJump = SmartSceneAnalyzer::clipped(
        {{4, 0.6, 0.5, true, std::nullopt}, {9, 0.8, 0.5, true, ReframeSample::Center{0.9, 0.5}}},
        4, 6.5);
    // Halfway from 4 to 9 the glide from 0.6 to the incoming 0.9 gives 0.75; heading for the
    // sample's own centre, 0.8, would give 0.7. The jump itself lies after the end, so the added
    // sample carries no incoming centre.
    EXPECT_DOUBLE_EQ(towardsJump.back().centerX, 0.75);
    EXPECT_FALSE(towardsJump.back().incomingCenter);

    // The path must cover the whole scene. It runs from 1 to 9, so a scene starting at 0 or ending
    // at 9.5 gets an empty path rather than an extrapolated one.
    EXPECT_TRUE(SmartSceneAnalyzer::clipped(path, 0, 5).empty());
    EXPECT_TRUE(SmartSceneAnalyzer::clipped(path, 2, 9.5).empty());
    EXPECT_TRUE(SmartSceneAnalyzer::clipped({}, 2, 5).empty());
    // A sample within a microsecond of an end is taken as it is.
    EXPECT_EQ(SmartSceneAnalyzer::clipped(path, 3.0000005, 4).front(), path[1]);
}

TEST(SmartSceneRules, PlansSamplesAndRates) {
    // Over 599 s, half-second steps give 1198 samples from 10 to 608.5, and one more is added just
    // before the end, at 608.99.
    const auto times = SmartSceneAnalyzer::sampleTimes(10, 609, 30);
    ASSERT_EQ(times.size(), 1199u);
    EXPECT_EQ(times[0], 10);
    EXPECT_EQ(times[1], 10.5);
    EXPECT_EQ(times[1197], 608.5);
    EXPECT_NEAR(times.back(), 608.99, 1e-9);

    // A longer range keeps the count at 1199 and widens the step instead, here to about 3.005 s.
    const auto hour = SmartSceneAnalyzer::sampleTimes(0, 3600, 30);
    EXPECT_EQ(hour.size(), 1199u);
    EXPECT_NEAR(hour[1] - hour[0], 3600.0 / 1198, 1e-9);

    // A range this short has no room for a separate last sample, so the start stands alone.
    EXPECT_EQ(SmartSceneAnalyzer::sampleTimes(0, 0.0005, 30), std::vector<double>{0});
    // At 10 frames per second the last sample is 0.01 s before the end, never closer than
    // 0.001 s to the first.
    EXPECT_EQ(SmartSceneAnalyzer::sampleTimes(0, 0.3, 10), (std::vector<double>{0, 0.29}));

    // A rate that is zero, negative or NaN is replaced by 30; a usable one is held between 10 and
    // 240, so 300 becomes 240 and 8 becomes 10.
    const std::vector<std::pair<double, double>> rates = {
        {0, 30}, {-1, 30}, {std::nan(""), 30}, {300, 240}, {8, 10}, {25, 25}, {10, 10}};
    for (const auto& [nominal, rate] : rates)
        EXPECT_EQ(SmartSceneAnalyzer::analysisFrameRate(nominal), rate) << nominal;
}

TEST(SmartSceneRules, ChecksTheArguments) {
    struct Case {
        const char* name;
        std::function<void(SmartSceneAnalyzer::Request&)> change;
        bool accepted;
    };
    // Each change spoils one field of an otherwise valid request. A year is 365 × 86,400 =
    // 31,536,000 s, so the row one second above it is refused, while a range of half a millisecond
    // is still accepted.
    const std::vector<Case> cases = {
        {"as is", [](auto&) {}, true},
        {"end 0.0005", [](auto& r) { r.end = 0.0005; }, true},
        {"source 17 wide", [](auto& r) { r.sourceWidth = 17; }, false},
        {"source 32,769 wide", [](auto& r) { r.sourceWidth = 32769; }, false},
        {"source 31 high", [](auto& r) { r.sourceHeight = 31; }, false},
        {"start after end", [](auto& r) { r.start = 20; }, false},
        {"negative start", [](auto& r) { r.start = -1; }, false},
        {"infinite end", [](auto& r) { r.end = INFINITY; }, false},
        {"over a year", [](auto& r) { r.end = 31536001; }, false},
        {"invalid initial layout", [](auto& r) { r.initial.panels.clear(); }, false},
    };
    for (const Case& c : cases) {
        // The request is built anew for each case, so one row's change cannot leak into the next.
        SmartSceneAnalyzer::Request request;
        request.start = 0;
        request.end = 10;
        request.initial = SmartLayout::make({SmartPanel{}});
        request.sourceWidth = 1920;
        request.sourceHeight = 1080;
        c.change(request);
        EXPECT_EQ(SmartSceneAnalyzer::acceptsArguments(request), c.accepted) << c.name;
    }
}

} // namespace
