/*
 * Checks the tracking section inside the text inspector: which buttons it offers for a given state
 * of the track, when they are enabled and what they do to the stored text. Each test stores one
 * text with the same ID, which SetUp has selected, so replacing the text is enough to bring the
 * section into another state. The section is looked up in the inspector on each access and its
 * buttons are read after settle, as its rows change with the model. The fixture's count of
 * requests to end text entry shows which buttons post one.
 */
#include "text/views/VideoTextTrackingSection.h"

#include "TextViewsFixture.h"
#include "editor/EditorTransport.h"
#include "text/views/VideoTextInspector.h"

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <set>
#include <stdexcept>

namespace morvane {
namespace {

// Its centre is (0.2 + 0.1, 0.3 + 0.1) = (0.3, 0.4), the same point that the samples and keys
// below use, so the track and the box agree.
const SubjectBox objectBox{0.2, 0.3, 0.2, 0.2};

// The text inspector on the 8 s editor with one text 2–6 s selected: the tracking section is
// the inspector's, as the program shows it.
class VideoTextTrackingSectionTest : public test::TextViewsFixture {
protected:
    void SetUp() override {
        TextViewsFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The inspector exists before the text is stored and selected, so it has to pick both up
        // from the model's changes.
        inspector = std::make_unique<VideoTextInspector>(model, texts());
        inspector->resize(340, 1800);
        inspector->show();
        arrange(textOf(1, 2, 6, QStringLiteral("Метка")));
        texts().setSelectedVideoTextID(id(1));
        settle();
    }
    void TearDown() override { inspector.reset(); }

    void arrange(VideoTextOverlay text) {
        store({std::move(text)});
        settle();
    }
    // Samples every half second over 2–6 s, unconfident from `lostFrom` on.
    static VideoTextOverlay tracked(std::optional<double> lostFrom, std::vector<double> keys = {}) {
        // The ID must stay that of the text selected in SetUp; with another one the inspector
        // would have no selected text to show.
        VideoTextOverlay text = textOf(1, 2, 6, QStringLiteral("Метка"));
        text.trackingBox = objectBox;
        std::vector<ReframeSample> samples;
        // Nine samples, from 2 to 6 s with both ends included; the small margin keeps the last one
        // from being lost to rounding.
        for (double t = 2; t <= 6 + 1e-9; t += 0.5)
            samples.push_back({t, 0.3, 0.4, !lostFrom || t < *lostFrom, std::nullopt});
        text.trackingSamples = CowVector<ReframeSample>(std::move(samples));
        for (std::size_t k = 0; k < keys.size(); ++k) {
            TextTrackingKey key;
            // Key IDs start at 100 to stay clear of the text's own, so the second key is always
            // id(101).
            key.id = id(100 + int(k));
            key.time = keys[k];
            key.box = objectBox;
            key.incomingBox = objectBox;
            key.automaticCenter = {0.3, 0.4};
            text.trackingKeys.push_back(key);
        }
        return text;
    }
    VideoTextTrackingSection& section() {
        auto* found = inspector->findChild<VideoTextTrackingSection*>();
        if (!found)
            throw std::runtime_error("no tracking section");
        return *found;
    }
    std::set<QString> shownButtons() {
        std::set<QString> names;
        // Visibility is asked relative to the section, so a hidden parent further up does not
        // matter. Several rows with the same button name count once in the set, which is why the
        // number of key rows is checked separately.
        for (QPushButton* button : section().findChildren<QPushButton*>())
            if (button->isVisibleTo(&section()))
                names.insert(button->objectName());
        return names;
    }
    void playhead(double t) {
        model.transport().scrub(t);
        settle();
    }

    std::unique_ptr<VideoTextInspector> inspector;
};

TEST_F(VideoTextTrackingSectionTest, TheRowsFollowTheTrack) {
    const QString track = QStringLiteral("videoText.track");
    const QString loss = QStringLiteral("videoText.repairLoss");
    const QString cursor = QStringLiteral("videoText.repairCursor");
    const QString key = QStringLiteral("videoText.addTrackingKey");
    const QString keyTime = QStringLiteral("videoText.keyTime");
    const QString removeKey = QStringLiteral("videoText.removeKey");
    const QString clearKeys = QStringLiteral("videoText.clearKeys");
    const QString clear = QStringLiteral("videoText.clearTracking");
    VideoTextOverlay boxOnly = textOf(1, 2, 6, QStringLiteral("Метка"));
    boxOnly.trackingBox = objectBox;
    // The rows build on one another: choosing the object is always offered, a box adds setting a
    // key and clearing the tracking, samples add the repair from the cursor, an unconfident
    // stretch adds the repair of the loss, and keys add their own rows and the button that clears
    // them.
    const struct {
        const char* name;
        VideoTextOverlay text;
        QString title;
        std::set<QString> buttons;
    } cases[] = {
        {"untracked without a box",
         textOf(1, 2, 6, QStringLiteral("Метка")),
         QStringLiteral("Привязать к движению объекта…"),
         {track}},
        {"a box without samples",
         boxOnly,
         QStringLiteral("Привязать к движению объекта…"),
         {track, key, clear}},
        {"tracked without a loss",
         tracked(std::nullopt),
         QStringLiteral("Выбрать объект заново…"),
         {track, cursor, key, clear}},
        {"tracked with a loss",
         tracked(4.0),
         QStringLiteral("Выбрать объект заново…"),
         {track, loss, cursor, key, clear}},
        {"tracked with two keys",
         tracked(std::nullopt, {3, 4.5}),
         QStringLiteral("Выбрать объект заново…"),
         {track, cursor, key, keyTime, removeKey, clearKeys, clear}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        arrange(each.text);
        EXPECT_EQ(section().trackButton().text(), each.title);
        EXPECT_EQ(shownButtons(), each.buttons);
        const bool hasBox = each.text.trackingBox.has_value();
        EXPECT_TRUE(section()
                        .findChild<QLabel*>(QStringLiteral("videoText.trackingHint"))
                        ->isVisibleTo(&section()));
        EXPECT_EQ(section()
                      .findChild<QLabel*>(QStringLiteral("videoText.keyHint"))
                      ->isVisibleTo(&section()),
                  hasBox);
        // Two keys give two time buttons, which the set of names above cannot tell from one.
        EXPECT_EQ(section().keyTimeButtons().size(), each.text.trackingKeys.size());
    }
}

TEST_F(VideoTextTrackingSectionTest, ThePlayheadOutsideTheTextDisablesCursorAndKeyButtons) {
    VideoTextOverlay disabled = tracked(std::nullopt);
    disabled.enabled = false;
    // The text covers its start but not its end: 2 s counts as inside, 6 s does not. A disabled
    // text keeps the two buttons off even at 3 s. Choosing the object stays possible in each case.
    const struct {
        const char* name;
        VideoTextOverlay text;
        double at;
        bool enabled;
    } cases[] = {
        {"inside", tracked(std::nullopt), 3, true},
        {"at the start", tracked(std::nullopt), 2, true},
        {"at the end", tracked(std::nullopt), 6, false},
        {"before", tracked(std::nullopt), 1, false},
        {"a disabled text", disabled, 3, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        arrange(each.text);
        playhead(each.at);
        EXPECT_EQ(section().repairCursorButton().isEnabled(), each.enabled);
        EXPECT_EQ(section().addKeyButton().isEnabled(), each.enabled);
        EXPECT_TRUE(section().trackButton().isEnabled());
    }
}

TEST_F(VideoTextTrackingSectionTest, KeyRowsGoToAndRemoveTheirKeys) {
    arrange(tracked(std::nullopt, {3, 4.5}));
    ASSERT_EQ(section().keyTimeButtons().size(), 2u);
    // The label has hours, minutes, seconds and three digits of milliseconds.
    EXPECT_EQ(section().keyTimeButtons()[1]->text(), QStringLiteral("00:00:04.500"));
    EXPECT_EQ(section().keyTimeButtons()[0]->toolTip(), QStringLiteral("Перейти к ключу привязки"));

    // The time goes to the key after ending text entry.
    playhead(2.5);
    section().keyTimeButtons()[1]->click();
    settle();
    EXPECT_EQ(finishes, 1);
    EXPECT_NEAR(model.currentTime.get(), 4.5, model.frameDuration());

    // The bin removes its key as one undo step; the removal buttons post nothing.
    const std::size_t undos = model.undoCount();
    QPushButton* bin =
        section().findChildren<QPushButton*>(QStringLiteral("videoText.removeKey"))[0];
    EXPECT_EQ(bin->accessibleName(), QStringLiteral("Удалить ключ привязки"));
    bin->click();
    settle();
    ASSERT_EQ(stored(1).trackingKeys.size(), 1u);
    EXPECT_EQ(stored(1).trackingKeys[0].id, id(101));
    EXPECT_EQ(model.undoCount(), undos + 1);
    // The buttons are asked for anew after each change; pointers from before a removal are not
    // used again.
    ASSERT_EQ(section().keyTimeButtons().size(), 1u);
    section().clearKeysButton().click();
    settle();
    EXPECT_TRUE(stored(1).trackingKeys.empty());
    EXPECT_FALSE(section().clearKeysButton().isVisibleTo(&section()));
    section().clearTrackingButton().click();
    settle();
    // Clearing the tracking also removes the box, which turns the first button's title back to
    // that of an untracked text.
    EXPECT_FALSE(stored(1).trackingBox);
    EXPECT_EQ(section().trackButton().text(), QStringLiteral("Привязать к движению объекта…"));
    // Still the single request from the jump to a key: none of the three removals asked for the
    // text entry to end.
    EXPECT_EQ(finishes, 1);
}

TEST_F(VideoTextTrackingSectionTest, AKeyAtSeventyFiveAndAHalfSecondsReadsWithMilliseconds) {
    // The key lies far outside the text and the 8 s video. It serves only to carry seconds over
    // into minutes, 75.5 s being 1 min 15.5 s, and the next check makes sure that it was stored at
    // all.
    arrange(tracked(std::nullopt, {75.5}));
    ASSERT_EQ(stored(1).trackingKeys.size(), 1u);
    ASSERT_EQ(section().keyTimeButtons().size(), 1u);
    EXPECT_EQ(section().keyTimeButtons()[0]->text(), QStringLiteral("00:01:15.500"));
}

TEST_F(VideoTextTrackingSectionTest, ContinuationButtonsEndTextEntryFirst) {
    arrange(tracked(std::nullopt));
    playhead(3);
    const struct {
        const char* name;
        // The button is looked up when the case runs, not when the table is built. The lambdas
        // spell out the reference return type, as they would otherwise try to copy a widget, which
        // Qt does not allow.
        std::function<QPushButton&()> button;
        int posts;
    } cases[] = {
        {"from the cursor", [&]() -> QPushButton& { return section().repairCursorButton(); }, 1},
        {"a key here", [&]() -> QPushButton& { return section().addKeyButton(); }, 1},
        {"the object again", [&]() -> QPushButton& { return section().trackButton(); }, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const int before = finishes;
        each.button().click();
        // Compared right after the click, before the event loop runs, so the request must be
        // posted within the click itself. The count grows over the cases, hence the difference.
        EXPECT_EQ(finishes - before, each.posts);
        // Each button may start preparing a tracking setup. It has to finish and be dismissed
        // before the next case, or that one would begin with the setup of the previous one still
        // open.
        ASSERT_TRUE(test::waitUntil([&] { return !texts().isPreparingVideoTextTracking; }));
        texts().dismissVideoTextTrackingSetup();
        settle();
    }
}

} // namespace
} // namespace morvane
