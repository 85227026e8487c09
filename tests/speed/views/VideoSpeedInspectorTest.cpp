/*
 * Exercises the speed page of the inspector through its own widgets, with a real editor model
 * behind it. Tests put records into the model with store(), which also redraws the page, pick an
 * effect with select(), find controls by object name with child() and then read the outcome back
 * from the model. Edits that must be undoable go through roundTrip(), which checks the state after
 * the gesture, after undo and after redo. The page shows model changes only once refresh() has
 * run, so the helpers call it after each change. Labels are compared as exact Russian text, which
 * makes the default locale part of the setup.
 */
#include "speed/views/VideoSpeedInspector.h"

#include "audio/VideoAudioClip.h"
#include "audio/editing/VideoAudioEditing.h"
#include "controls/DisclosureGroup.h"
#include "controls/EditorTheme.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "core/TimecodeFormatter.h"
#include "document/FeatureTable.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"
#include "platform/Uuid.h"
#include "speed/SpeedPreviewStandIn.h"
#include "speed/editing/VideoSpeedEditing.h"
#include "speed/views/VideoSpeedCurveChoice.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "text/VideoTextOverlay.h"
#include "tracking/VideoAutoZoom.h"
#include "tracking/VideoBlurRegion.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

constexpr double frame = 1.0 / 30; // the standard fixture's frame

// The number fills the last twelve digits, padded with zeros, so ids sort in the same order as
// their numbers. The test of exclusion choices relies on that.
QUuid idOf(int n) {
    return *Uuid::parse(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')));
}

// Entry and exit rates, both curves and the envelope keep the defaults of the type; a test that
// needs ramps sets them itself.
VideoSpeedEffect effectOf(int n, double start, double end, double rate = 2) {
    VideoSpeedEffect effect;
    effect.id = idOf(n);
    effect.start = start;
    effect.end = end;
    effect.rate = rate;
    return effect;
}

// The speed page on a real editor with the standard 3 s, 30 fps fixture and the null audio
// output; the preview's preparation is counted instead of run. Numbers are Russian.
class VideoSpeedInspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        ASSERT_TRUE(folder.isValid());
        const QString source = folder.filePath(QStringLiteral("talk.mp4"));
        // The editor opens a copy in the temporary folder, so the shared fixture is not the file
        // being edited.
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        test::skipSpeedPreviews(model.componentRegistry().get<VideoSpeedEditing>());
        // The editor must be idle before the hook below is replaced and the page is built, or work
        // left from loading could disable controls in the first checks.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        model.componentRegistry().get<VideoAudioEditing>().prepareVideoAudioPreview = [] {};
        // Registers an activity whose state is read from the busy flag, so a test can make the
        // editor busy without running a job.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        inspector = std::make_unique<VideoSpeedInspector>(model, speed());
        inspector->resize(320, 1400);
        inspector->show();
    }
    // The default locale is global to the process; left Russian, it would change number formatting
    // in tests that run later.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    VideoSpeedEditing& speed() { return model.componentRegistry().get<VideoSpeedEditing>(); }
    std::vector<VideoSpeedEffect> effects() { return speed().selectionSpeedEffects().vector(); }
    // Returns a copy of the effect as the model holds it now, so call it again after each change.
    // An unknown number records a failure and gives a default effect, which lets the test go on.
    VideoSpeedEffect stored(int n) {
        for (const VideoSpeedEffect& effect : effects())
            if (effect.id == idOf(n))
                return effect;
        ADD_FAILURE() << "no effect " << n;
        return {};
    }
    // Replaces the whole list for one record type and leaves the lists of other types alone. The
    // sync comes before the refresh so that the page is redrawn from the stored values.
    template <class Record> void store(std::vector<Record> list) {
        model.storeSelectionValue(FeatureTable::entry<Record>(),
                                  CowVector<Record>(std::move(list)));
        model.syncSelectedSegment();
        inspector->refresh();
    }
    void select(int n) {
        speed().selectSpeedEffect(idOf(n));
        inspector->refresh();
    }

    // Throws when no widget has that name and type, because a reference cannot be null; the test
    // then fails with the name as its message. Several widgets share a name, such as the buttons
    // in each row, so pass the row or block as within to get the right one.
    template <class T> T& child(const QString& name, QWidget* within = nullptr) {
        T* found = (within ? within : inspector.get())->findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Asks whether the widget would be visible if the inspector were, so the answer does not
    // depend on the state of the inspector's own window.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }
    std::vector<QWidget*> rows() {
        std::vector<QWidget*> found;
        for (QWidget* row : inspector->findChildren<QWidget*>(QStringLiteral("speed.row")))
            found.push_back(row);
        return found;
    }
    QWidget& block(const QString& name) { return child<QWidget>(name); }
    // Entry and exit hold tiles with the same curve names, so the search is limited to the block
    // of one transition.
    VideoSpeedCurveChoice& tile(const QString& transition, const char* curve) {
        return child<VideoSpeedCurveChoice>(QString::fromLatin1(curve), &block(transition));
    }

    // Runs a gesture that must be one undo step; `expect` checks the state after it, after undo
    // and after redo.
    void roundTrip(const std::function<void()>& gesture,
                   const std::function<void(bool done)>& expect) {
        // The count must grow by exactly one: no growth means the gesture wrote nothing, and more
        // means it was split into several steps. The callback runs three times, so it has to read
        // live state instead of values saved earlier. A failed ASSERT here leaves only this
        // helper, and the calling test carries on.
        const std::size_t undos = model.undoCount();
        gesture();
        // A change may start the preview's preparation; undo waits for it.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        inspector->refresh();
        EXPECT_EQ(model.undoCount(), undos + 1);
        expect(true);
        EXPECT_EQ(model.checkInvariants().join(u'\n'), QString());
        // Undo and redo are each followed by a wait and a refresh, so the callback sees the
        // redrawn page as well as the model.
        model.undo();
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        inspector->refresh();
        expect(false);
        model.redo();
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        inspector->refresh();
        expect(true);
        EXPECT_EQ(model.checkInvariants().join(u'\n'), QString());
    }

    // Destruction runs from the bottom up: the inspector goes before the model it refers to, and
    // the folder is removed last, after the model that opened a file in it.
    QTemporaryDir folder;
    EditorViewModel model{test::editorOptions()};
    bool busy = false;
    std::unique_ptr<VideoSpeedInspector> inspector;
};

// ---------------------------------------------------------------------------------------------
// States and rows

TEST_F(VideoSpeedInspectorTest, ThePageShowsAHintTheSelectionHintOrTheSelectedEffect) {
    // With no effects at all the general hint shows. Once effects exist but none is selected, the
    // selection hint takes its place, and there is still no editor.
    EXPECT_TRUE(shown(QStringLiteral("speed.hint")));
    EXPECT_FALSE(shown(QStringLiteral("speed.selectHint")));
    EXPECT_EQ(inspector->editor(), nullptr);

    store(std::vector{effectOf(1, 0.5, 1.5), effectOf(2, 2, 2.5, 0.75)});
    EXPECT_FALSE(shown(QStringLiteral("speed.hint")));
    EXPECT_TRUE(shown(QStringLiteral("speed.selectHint")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("speed.selectHint")).text(),
              QStringLiteral("Выберите эффект скорости на таймлайне."));
    EXPECT_EQ(inspector->editor(), nullptr);

    select(2);
    ASSERT_NE(inspector->editor(), nullptr);
    EXPECT_FALSE(shown(QStringLiteral("speed.selectHint")));
    EXPECT_DOUBLE_EQ(child<FilledValueControl>(QStringLiteral("speed.rate")).value(), 0.75);
    // IN–OUT is the whole 3 s: 1 s at 2× and 0.5 s at 0.75× take 0.5 s and 0.667 s.
    EXPECT_NEAR(speed().selectedOutputDuration(), model.duration() - 1.5 + 0.5 + 0.5 / 0.75, 1e-6);
    // The label has to match the duration as the formatter writes it, so the test does not repeat
    // the time format.
    EXPECT_EQ(child<QLabel>(QStringLiteral("speed.result")).text(),
              QStringLiteral("Результат IN–OUT: ") +
                  TimecodeFormatter::string(speed().selectedOutputDuration(), true));

    // Both groups are folded whenever another effect's editor is built.
    child<DisclosureGroup>(QStringLiteral("speed.ramps")).setExpanded(true);
    select(1);
    EXPECT_FALSE(child<DisclosureGroup>(QStringLiteral("speed.ramps")).isExpanded());
    EXPECT_FALSE(child<DisclosureGroup>(QStringLiteral("speed.exclusions")).isExpanded());

    // While the editor is busy nothing can be used.
    busy = true;
    // Changing the plain flag notifies nobody; the page learns of it from this refresh.
    inspector->refresh();
    EXPECT_FALSE(child<QPushButton>(QStringLiteral("speed.addSpeedUp")).isEnabled());
    EXPECT_FALSE(child<FilledValueControl>(QStringLiteral("speed.rate")).isEnabled());
    EXPECT_FALSE(rows().front()->isEnabled());
    busy = false;
    inspector->refresh();
    EXPECT_TRUE(child<FilledValueControl>(QStringLiteral("speed.rate")).isEnabled());
}

TEST_F(VideoSpeedInspectorTest, TheAddButtonsAddAtThePlayheadUpTo128Effects) {
    // The slow button must store a rate of 0.5 and select the new effect, which is why an editor
    // appears without a call to select().
    child<QPushButton>(QStringLiteral("speed.addSlowDown")).click();
    inspector->refresh();
    ASSERT_EQ(effects().size(), 1u);
    EXPECT_DOUBLE_EQ(effects().front().rate, 0.5);
    EXPECT_EQ(speed().selectedSpeedEffectID(), effects().front().id);
    EXPECT_NE(inspector->editor(), nullptr);

    // At 127 effects there is room for one more, so both buttons work; at 128 the list is full and
    // both are off.
    for (const int count : {127, 128}) {
        SCOPED_TRACE(count);
        std::vector<VideoSpeedEffect> list;
        // Each effect lasts 0.02 s and starts where the one before ends, so even 128 of them take
        // 2.56 s and fit into the 3 s fixture without overlap.
        for (int n = 1; n <= count; ++n)
            list.push_back(effectOf(n, (n - 1) * 0.02, n * 0.02));
        store(list);
        EXPECT_EQ(child<QPushButton>(QStringLiteral("speed.addSpeedUp")).isEnabled(), count == 127);
        EXPECT_EQ(child<QPushButton>(QStringLiteral("speed.addSlowDown")).isEnabled(),
                  count == 127);
    }
}

TEST_F(VideoSpeedInspectorTest, RowsNameTheEffectAndItsRateAndTheBinRemovesItInOneStep) {
    // A name of its own replaces the word for speeding up or slowing down, which otherwise follows
    // from the rate: 2 is a speed-up and 0.75 a slowdown. Rates are written with two decimals and
    // a comma.
    VideoSpeedEffect named = effectOf(3, 2.6, 2.9, 16);
    named.name = QStringLiteral("Пробежка");
    store(std::vector{effectOf(1, 0.5, 1.5), effectOf(2, 2, 2.5, 0.75), named});
    select(2);
    const std::vector<QWidget*> shownRows = rows();
    ASSERT_EQ(shownRows.size(), 3u);
    QStringList titles;
    for (QWidget* row : shownRows)
        titles << child<QPushButton>(QStringLiteral("speed.select"), row).text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Ускорение · 2,00×"),
                                   QStringLiteral("Замедление · 0,75×"),
                                   QStringLiteral("Пробежка · 16,00×")}));
    // Selection shows only in the colour inside the button's style sheet: accent for the selected
    // row, secondary for another.
    const auto colour = [&](QWidget* row) {
        return child<QPushButton>(QStringLiteral("speed.select"), row).styleSheet();
    };
    EXPECT_TRUE(colour(shownRows[1]).contains(EditorTheme::accent().name(QColor::HexArgb)));
    EXPECT_TRUE(colour(shownRows[0]).contains(EditorTheme::secondary().name(QColor::HexArgb)));
    EXPECT_EQ(child<QToolButton>(QStringLiteral("speed.remove"), shownRows[1]).toolTip(),
              QStringLiteral("Удалить эффект скорости"));

    // A click on a row selects its effect.
    child<QPushButton>(QStringLiteral("speed.select"), shownRows[0]).click();
    EXPECT_EQ(speed().selectedSpeedEffectID(), idOf(1));

    // Effect 1 is selected at this point, so the bin of the second row removes an effect that is
    // not selected. The rows are looked up afresh inside the gesture, because earlier pointers may
    // not outlive a redraw.
    roundTrip([&] { child<QToolButton>(QStringLiteral("speed.remove"), rows()[1]).click(); },
              [&](bool done) {
                  EXPECT_EQ(effects().size(), done ? 2u : 3u);
                  EXPECT_EQ(rows().size(), done ? 2u : 3u);
              });
}

// ---------------------------------------------------------------------------------------------
// The fields

TEST_F(VideoSpeedInspectorTest, TheTimeFieldsKeepAFrameBetweenTheEdgesAndInsideTheTimeline) {
    const double duration = model.duration();
    struct Case {
        const char* what;
        VideoSpeedEffect effect;
        double startUpper;
        double endLower;
    };
    // A frame is about 0.033 s. In the second case the end of 0.02 less a frame is negative, so
    // the start's upper limit becomes 0. In the third, a start 0.01 before the end plus a frame
    // passes the timeline, so the end's lower limit becomes the duration. Without these clamps a
    // field could offer times outside the video.
    const Case cases[] = {
        {"in the middle", effectOf(1, 1, 2), 2 - frame, 1 + frame},
        {"ending within the first frame", effectOf(1, 0, 0.02), 0, frame},
        {"starting within a frame of the end", effectOf(1, duration - 0.01, duration),
         duration - frame, duration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(std::vector{c.effect});
        select(1);
        const auto& start = child<ScrubbableTimeField>(QStringLiteral("speed.start")).parameters();
        const auto& end = child<ScrubbableTimeField>(QStringLiteral("speed.end")).parameters();
        EXPECT_EQ(start.label, QStringLiteral("Начало"));
        EXPECT_DOUBLE_EQ(start.lower, 0);
        EXPECT_NEAR(start.upper, c.startUpper, 1e-9);
        EXPECT_NEAR(end.lower, c.endLower, 1e-9);
        EXPECT_DOUBLE_EQ(end.upper, duration);
        EXPECT_DOUBLE_EQ(start.step, frame);
    }

    // A committed end keeps the drawn start and goes through the clamped retime.
    store(std::vector{effectOf(1, 1, 2), effectOf(2, 2.5, 2.9)});
    select(1);
    // The requested end of 2.8 would run into the second effect, which starts at 2.5, so 2.5 is
    // stored. Undo brings back 2.
    roundTrip([&] { child<ScrubbableTimeField>(QStringLiteral("speed.end")).onCommit(2.8); },
              [&](bool done) {
                  EXPECT_DOUBLE_EQ(stored(1).start, 1);
                  EXPECT_DOUBLE_EQ(stored(1).end, done ? 2.5 : 2);
              });
}

TEST_F(VideoSpeedInspectorTest, ARampsLengthReachesTheEnvelopeAndNeverAnHour) {
    struct Case {
        const char* what;
        std::optional<double> envelopeStart;
        std::optional<double> envelopeEnd;
        double upper;
    };
    // Without an envelope the limit is the effect's own length, 1.5 − 1 = 0.5. With one it is the
    // envelope's length, 2.9 − 0.2 = 2.7. The last envelope spans 10000 s and is cut to 3600.
    const Case cases[] = {
        {"the effect", std::nullopt, std::nullopt, 0.5},
        {"a wider envelope", 0.2, 2.9, 2.7},
        {"an envelope of hours", -5000, 5000, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoSpeedEffect effect = effectOf(1, 1, 1.5);
        effect.envelopeStart = c.envelopeStart;
        effect.envelopeEnd = c.envelopeEnd;
        store(std::vector{effect});
        select(1);
        // Both ramps get the same limit, so neither is reduced by the length of the other.
        for (const char* side : {"speed.entry", "speed.exit"}) {
            const auto& length = child<FilledValueControl>(QStringLiteral("length"),
                                                           &block(QString::fromLatin1(side)))
                                     .parameters();
            EXPECT_NEAR(length.upper, c.upper, 1e-9);
            EXPECT_EQ(length.unit, QStringLiteral("с"));
            EXPECT_EQ(length.decimals, 2);
        }
    }
}

TEST_F(VideoSpeedInspectorTest, CurveTilesFollowTheRampsDirectionAndAChoiceIsOneStep) {
    VideoSpeedEffect effect = effectOf(1, 0.5, 2.5);
    effect.entryRate = 0.5;
    effect.exitRate = 4;
    store(std::vector{effect});
    select(1);
    EXPECT_EQ(child<QWidget>(QStringLiteral("curves"), &block(QStringLiteral("speed.entry")))
                  .accessibleName(),
              QStringLiteral("Вход: характер изменения скорости"));
    // From 0.5× into 2×: rising; from 2× out to 4×: rising too.
    EXPECT_FALSE(tile(QStringLiteral("speed.entry"), "linear").isDescending());
    EXPECT_FALSE(tile(QStringLiteral("speed.exit"), "easeIn").isDescending());
    // Nothing has set a curve yet, so smooth is the default being checked. The choice must also be
    // told to screen readers through the description.
    EXPECT_TRUE(tile(QStringLiteral("speed.entry"), "smooth").isSelected());
    EXPECT_EQ(tile(QStringLiteral("speed.entry"), "smooth").accessibleDescription(),
              QStringLiteral("Выбрано"));

    // From 4× into 2×: falling; out to 1×: falling.
    effect.entryRate = 4;
    effect.exitRate = 1;
    // No new select() is needed: the effect keeps its id, so it stays selected while its rates
    // change.
    store(std::vector{effect});
    EXPECT_TRUE(tile(QStringLiteral("speed.entry"), "linear").isDescending());
    EXPECT_TRUE(tile(QStringLiteral("speed.exit"), "linear").isDescending());

    // The reference is used again after the click, the undo and the redo, so refreshes must update
    // this tile in place. Rebuilding the tiles would leave it dangling.
    VideoSpeedCurveChoice& linear = tile(QStringLiteral("speed.entry"), "linear");
    EXPECT_EQ(linear.accessibleName(),
              QStringLiteral("Равномерно. Скорость меняется равномерно на всём переходе."));
    roundTrip([&] { linear.click(); },
              [&](bool done) {
                  EXPECT_EQ(stored(1).entryCurve,
                            done ? VideoSpeedCurve::linear : VideoSpeedCurve::smooth);
                  // The exit curve has to stay smooth throughout, which shows that a choice
                  // affects only its own transition.
                  EXPECT_EQ(stored(1).exitCurve, VideoSpeedCurve::smooth);
                  EXPECT_EQ(linear.isSelected(), done);
              });
}

TEST_F(VideoSpeedInspectorTest, ARateDragOfThirtyStepsIsOneUndoStep) {
    store(std::vector{effectOf(1, 0.5, 2.5)});
    select(1);
    FilledValueInputView& input = child<FilledValueControl>(QStringLiteral("speed.rate")).input();
    double dragged = 0;
    roundTrip(
        [&] {
            // The drag starts at a tenth of the field's width and moves 2 pixels per step, so
            // after 30 steps it is 60 pixels to the right, the point where the button is released.
            const QPointF from(input.width() * 0.1, input.height() / 2.0);
            test::press(input, from);
            for (int step = 1; step <= 30; ++step)
                test::move(input, from + QPointF(step * 2, 0));
            // The flag must be up during the drag and down after the release; it is checked here
            // because the release ends the adjustment.
            EXPECT_TRUE(speed().isAdjustingSpeed);
            test::release(input, from + QPointF(60, 0));
            // The final rate depends on the width of the field, so it is recorded instead of being
            // written as a constant. The checks after the gesture and after redo both compare with
            // it.
            dragged = stored(1).rate;
        },
        [&](bool done) { EXPECT_DOUBLE_EQ(stored(1).rate, done ? dragged : 2.0); });
    // This guards the round trip above: a drag that changed nothing would leave the rate at 2, and
    // its comparisons of the rate would still hold.
    EXPECT_GT(dragged, 2.0);
    EXPECT_FALSE(speed().isAdjustingSpeed);

    // The enabled switch writes the latest effect, not the one the page drew.
    VideoSpeedEffect changedElsewhere = stored(1);
    changedElsewhere.rate = 3;
    store(std::vector{changedElsewhere});
    child<QCheckBox>(QStringLiteral("speed.enabled")).click();
    EXPECT_FALSE(stored(1).enabled);
    // Rate 3 must survive the click; writing back a whole effect remembered from earlier would
    // restore the dragged rate.
    EXPECT_DOUBLE_EQ(stored(1).rate, 3);
}

TEST_F(VideoSpeedInspectorTest, AWriteToAnEffectThatIsGoneDoesNothing) {
    store(std::vector{effectOf(1, 0.5, 1.5), effectOf(2, 2, 2.5)});
    select(1);
    // The checkbox is fetched while effect 1 exists, and so it still belongs to that effect when
    // it is clicked.
    QCheckBox& enabled = child<QCheckBox>(QStringLiteral("speed.enabled"));
    // The list changes under the page before it redraws.
    model.storeSelectionValue(FeatureTable::entry<VideoSpeedEffect>(),
                              CowVector<VideoSpeedEffect>(std::vector{effectOf(2, 2, 2.5)}));
    // Counted after the list was replaced, so that only the click could change it.
    const std::size_t undos = model.undoCount();
    enabled.click();
    EXPECT_EQ(model.undoCount(), undos);
    // The click must not fall through to the remaining effect either.
    EXPECT_TRUE(stored(2).enabled);
}

// ---------------------------------------------------------------------------------------------
// Exclusions

TEST_F(VideoSpeedInspectorTest, ExclusionChoicesGroupNameAndSortTheSelectionsObjects) {
    // Both webcam pieces carry this group id, so they are offered as one choice under the group's
    // id, 900, and not under 80 or 81. That also places the webcam last in the order of ids.
    const QUuid camera = idOf(900);
    VideoMediaOverlay piece1;
    piece1.id = idOf(80);
    piece1.name = QStringLiteral("cam-1");
    piece1.webcamGroupID = camera;
    VideoMediaOverlay piece2 = piece1;
    piece2.id = idOf(81);
    VideoMediaOverlay picture;
    picture.id = idOf(50);
    picture.name = QStringLiteral("Логотип");
    VideoTextOverlay text;
    text.id = idOf(30);
    text.text = QStringLiteral("Очень длинная подпись, которая не поещается в строку");
    text.end = 2;
    VideoDynamicOverlay stopwatch;
    stopwatch.id = idOf(10);
    // Blur regions are whole records: the editor checks them.
    const auto region = [](int id) {
        VideoBlurRegion made;
        made.id = idOf(id);
        made.end = 2;
        made.box = {0.1, 0.1, 0.2, 0.2};
        return made;
    };
    VideoBlurRegion onMedia = region(70);
    // A region bound to a media object is not offered as a choice of its own, but it still counts
    // in the numbering: the unnamed region after it is called number 2.
    onMedia.targetMediaID = picture.id;
    const VideoBlurRegion unnamed = region(20);
    VideoBlurRegion named = region(40);
    named.name = QStringLiteral("Номер машины");
    VideoAutoZoom zoom1;
    zoom1.id = idOf(95);
    // The second zoom has the lower id, so it comes first among the choices yet keeps the number
    // 2. Numbers follow the order in the list, while the choices are sorted by id.
    VideoAutoZoom zoom2;
    zoom2.id = idOf(5);
    store(std::vector{piece1, piece2, picture});
    store(std::vector{text});
    store(std::vector{stopwatch});
    store(std::vector{onMedia, unnamed, named});
    store(std::vector{zoom1, zoom2});

    using Choice = VideoSpeedInspector::Choice;
    EXPECT_EQ(VideoSpeedInspector::visualChoices(model),
              (std::vector<Choice>{
                  {idOf(5), QStringLiteral("Приближение 2")},
                  {idOf(10), QStringLiteral("Секундомер")},
                  {idOf(20), QStringLiteral("Объект и фон 2")},
                  {idOf(30), QStringLiteral("Текст · Очень длинная подпись, которая не по")},
                  {idOf(40), QStringLiteral("Номер машины")},
                  {idOf(50), QStringLiteral("Логотип")},
                  {idOf(95), QStringLiteral("Приближение 1")},
                  {camera, QStringLiteral("Вебкамера · изображение")},
              }));
    // Ties the expected title to its limit: the text is cut after 36 characters, even in the
    // middle of a word.
    EXPECT_EQ(QStringLiteral("Очень длинная подпись, которая не по").size(), 36);

    // Added audio: one choice per logical track, titled by its first clip.
    VideoAudioClip first;
    first.id = idOf(61);
    first.name = QStringLiteral("Музыка");
    first.trackID = idOf(60);
    // Being a copy, the second clip shares track id 60 and adds no choice. The voice clip has no
    // track id, so its own id, 7, stands for it and sorts first.
    VideoAudioClip second = first;
    second.id = idOf(62);
    second.name = QStringLiteral("Музыка 2");
    VideoAudioClip voice;
    voice.id = idOf(7);
    voice.name = QStringLiteral("Голос");
    store(std::vector{first, second, voice});
    EXPECT_EQ(VideoSpeedInspector::audioChoices(model),
              (std::vector<Choice>{{idOf(7), QStringLiteral("Звук · Голос")},
                                   {idOf(60), QStringLiteral("Звук · Музыка")}}));

    // The toggles: with the clips, zooms and stopwatch gone (their stand-ins above are not valid
    // records), the objects that are left.
    store(std::vector<VideoAudioClip>{});
    store(std::vector<VideoAutoZoom>{});
    store(std::vector<VideoDynamicOverlay>{});
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    store(std::vector{effectOf(1, 0.5, 2.5)});
    select(1);
    QStringList titles;
    QCheckBox* webcam = nullptr;
    // The checkboxes must come in the same order as the sorted choices, and each keeps its id in a
    // property. The webcam's box is found by that id, not by its label.
    for (QCheckBox* box : inspector->findChildren<QCheckBox*>(QStringLiteral("speed.exclusion"))) {
        titles << box->text();
        if (box->property("choiceID").toUuid() == camera)
            webcam = box;
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Объект и фон 2"),
                                   QStringLiteral("Текст · Очень длинная подпись, которая не по"),
                                   QStringLiteral("Номер машины"), QStringLiteral("Логотип"),
                                   QStringLiteral("Вебкамера · изображение")}));
    EXPECT_EQ(model.checkInvariants().join(u'\n'), QString());
    ASSERT_TRUE(webcam);
    child<DisclosureGroup>(QStringLiteral("speed.exclusions")).setExpanded(true);
    // The group's id is what gets stored, so one tick covers both webcam pieces. The pointer is
    // used again after undo and redo, which requires the box to survive each refresh.
    roundTrip([&] { webcam->click(); },
              [&](bool done) {
                  EXPECT_EQ(stored(1).excludedObjectIDs.contains(camera), done);
                  EXPECT_EQ(webcam->isChecked(), done);
              });
    // The main audio has no object id to put in the list, so it is excluded through a flag of its
    // own on the effect.
    roundTrip([&] { child<QCheckBox>(QStringLiteral("speed.primaryAudio")).click(); },
              [&](bool done) { EXPECT_EQ(stored(1).excludesPrimaryAudio, done); });
}

} // namespace
} // namespace morvane
