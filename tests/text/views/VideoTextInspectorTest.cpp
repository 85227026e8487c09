/*
 * Drives the text page of the inspector with a real editor model, a generated clip and three
 * stored texts. A test acts on the page through its child widgets, through their callbacks or by
 * key and mouse events, lets the model and the event loop settle, then compares the stored texts
 * with what the widgets show. Undo counts are taken before and after an action, because a whole
 * typing session, drag or picker visit has to land as one step. The tests share no state: the
 * fixture builds model, clip selection and page anew for each of them.
 */
#include "text/views/VideoTextInspector.h"

#include "controls/DisclosureGroup.h"
#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/EditorStyledTextView.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/FontPicker.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/StyleEditor.h"
#include "controls/VideoOverlayTransformControls.h"
#include "controls/VideoPivotControl.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "text/VideoTextColorEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextTimingSection.h"

#include <QAction>
#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;

// Components are whole numbers, so colours read back from the model can be compared with == and
// need no tolerance.
const VideoRGBA blue{0, 0, 1, 1};
const VideoRGBA red{1, 0, 0, 1};

// 8 s of 25 fps picture with sound: the frame is 0.04 s.
QString video25() {
    // The arguments describe two generated inputs, a test picture and a sine tone, encoded into
    // one file. The rate of 25 gives the 1/25 = 0.04 s step that the timing test computes its
    // limits from.
    return test::MediaFixtures::make(
        QStringLiteral("text-inspector-25fps.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x240:rate=25:duration=8"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=1000:duration=8"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
         QStringLiteral("aac"), QStringLiteral("-shortest")});
}

// The number becomes the last group of the UUID, padded with zeros to 12 decimal digits: 2 gives
// 00000000-0000-0000-0000-000000000002. The same n therefore always names the same text, which
// lets id() rebuild an identifier without looking anything up.
VideoTextOverlay textOf(int n, double start, double end, const QString& characters) {
    VideoTextOverlay text;
    text.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')));
    text.start = start;
    text.end = end;
    text.text = characters;
    return text;
}

// The text page on a real editor with the 25 fps fixture and three texts: A "Альфа" 0–2 s,
// B "Бета" 2–5 s and C "Гамма" 5–7 s. Undo steps are counted on the model.
class VideoTextInspectorTest : public ::testing::Test {
protected:
    // The order matters: the clip is loaded before texts are stored on its selection, and the page
    // is built last, so it starts with three texts in the model. store() does not settle while
    // there is no page yet, hence the explicit settle() at the end.
    void SetUp() override {
        ASSERT_TRUE(test::openAndLoad(model, video25()));
        settle();
        // The closure reads the fixture's flag each time it is asked, so a test turns the model
        // busy by setting `busy`, without running a real job.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        store({textOf(1, 0, 2, QStringLiteral("Альфа")), textOf(2, 2, 5, QStringLiteral("Бета")),
               textOf(3, 5, 7, QStringLiteral("Гамма"))});
        inspector = std::make_unique<VideoTextInspector>(model, texts());
        inspector->resize(340, 1800);
        inspector->show();
        settle();
    }
    // The page holds on to the model, so it goes first, while the model and the `busy` flag read
    // by the job closure are still alive.
    void TearDown() override { inspector.reset(); }

    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }
    // Waits for running work, then pumps events twice so that work posted during the first pass is
    // handled too. It cannot succeed while `busy` is set, so tests clear the flag first. A failed
    // ASSERT here leaves only this helper; the calling test carries on.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Replaces the whole list of texts straight in the model, past the page's own controls. Tests
    // use it to set up a state or to imitate a change made elsewhere, which the page then has to
    // pick up.
    void store(std::vector<VideoTextOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(list)));
        model.syncSelectedSegment();
        if (inspector)
            settle();
    }
    QUuid id(int n) { return textOf(n, 0, 0, {}).id; }
    // Returns a copy, so a value kept in a test does not follow later edits; call it again after
    // each action.
    VideoTextOverlay stored(int n) {
        for (const VideoTextOverlay& text : texts().selectionVideoTexts())
            if (text.id == id(n))
                return text;
        // Non-fatal, because a function that returns a value cannot use ASSERT. The test goes on
        // with a default text, so further failures after this message are usually its consequence.
        ADD_FAILURE() << "no text " << n;
        return {};
    }
    void select(int n) {
        texts().selectVideoText(id(n));
        settle();
    }
    // Copies the list, edits the matching text and stores everything back. A number that matches
    // no text stores the list unchanged and reports nothing.
    void change(int n, const std::function<void(VideoTextOverlay&)>& edit) {
        std::vector<VideoTextOverlay> list = texts().selectionVideoTexts().vector();
        for (VideoTextOverlay& text : list)
            if (text.id == id(n))
                edit(text);
        store(std::move(list));
    }

    // Finds the first descendant with this object name and type. Names that occur once per row or
    // per menu, such as "videoText.select", need `within`, or the first match anywhere on the page
    // is returned. A missing widget throws, which GoogleTest reports as a failure of the test,
    // instead of handing back a null reference.
    template <class T> T& child(const QString& name, QWidget* within = nullptr) {
        T* found = (within ? within : inspector.get())->findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Asks whether the widget would be visible with the page on screen, so a hidden ancestor
    // between the two counts as hidden, while the state of the window itself does not matter.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }
    // All rows share one object name; the "textID" property tells them apart.
    QWidget& row(int n) {
        for (QWidget* each : inspector->findChildren<QWidget*>(QStringLiteral("videoText.row")))
            if (each->property("textID").toUuid() == id(n))
                return *each;
        throw std::runtime_error("no row");
    }
    // Needs a selected text, since the page has a text editor only then.
    QTextEdit& textView() { return inspector->textEditor()->textView(); }
    // Types `characters` into the text editor, one key event each (Cyrillic too).
    void type(const QString& characters) {
        // The key code is unknown on purpose: the view inserts the text carried by the event, so
        // letters without a Qt key constant of their own work the same way as Latin ones.
        for (const QChar character : characters)
            test::key(textView(), Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::processEvents();
    }
    StyleEditor& style() { return *inspector->styleEditor(); }
    // Selects characters [from, from + length) in the text editor as the user would.
    void selectCharacters(int from, int length) {
        // The first setPosition drops the old selection and places the anchor, the second moves
        // only the caret. A length of 0 leaves a plain caret at `from`. Positions count UTF-16
        // units.
        QTextCursor cursor = textView().textCursor();
        cursor.setPosition(from);
        cursor.setPosition(from + length, QTextCursor::KeepAnchor);
        textView().setTextCursor(cursor);
        QCoreApplication::processEvents();
    }
    // Runs a colour-picker visit of `button` that tries `colors` in turn.
    void pickColors(EditorColorButton& button, const std::vector<VideoRGBA>& colors) {
        // Calls the button's callbacks in the order of a real visit: open, begin editing, one
        // change per colour, end editing, close. The changes must lie between editing(true) and
        // editing(false), since that pair marks what belongs to one undo step.
        button.click();
        button.editing(true);
        for (const VideoRGBA& color : colors)
            button.changed(color);
        button.editing(false);
        button.dismiss();
        settle();
    }
    // Drags a value row's bar from its left edge to `fraction` of its width and back.
    void dragRow(FilledValueControl& row, double fraction) {
        // The pointer returns only half of the way: with a fraction of 0.9 it is pressed at 4 px,
        // moved to 90 % of the width, then to 45 % and released there. The two moves give at least
        // one intermediate value that must not become an undo step of its own.
        QWidget& bar = row.input();
        const double y = bar.height() / 2.0;
        test::press(bar, QPointF(4, y));
        test::move(bar, QPointF(bar.width() * fraction, y));
        test::move(bar, QPointF(bar.width() * fraction / 2, y));
        test::release(bar, QPointF(bar.width() * fraction / 2, y));
        settle();
    }

    // Declared before `inspector`, so it is also destroyed after it if TearDown has not already
    // released the page.
    EditorViewModel model{test::editorOptions()};
    std::unique_ptr<VideoTextInspector> inspector;
    bool busy = false;
};

// ---------------------------------------------------------------------------------------------
// Typing

TEST_F(VideoTextInspectorTest, OneTypingSessionIsOneUndoStepAndUndoInsideTheEditorEndsIt) {
    // The caret of a freshly opened editor is at 0, so "abc" lands in front of "Альфа". Settling
    // does not end the session: the text is already stored and counted as one step while
    // typingID() and the adjusting flag are still set.
    select(1);
    ASSERT_NE(inspector->textEditor(), nullptr);
    const std::size_t before = model.undoCount();
    textView().setFocus();
    type(QStringLiteral("abc"));
    settle();
    EXPECT_EQ(stored(1).text, QStringLiteral("abcАльфа"));
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_EQ(inspector->typingID(), id(1));
    EXPECT_TRUE(texts().isAdjustingVideoText.get());

    // The shortcut goes to the text view, yet it has to undo the whole session in the model, not
    // one character in the view's own history. Stored text and view are both checked, as they
    // could drift apart.
    QTest::keyClick(&textView(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(stored(1).text, QStringLiteral("Альфа"));
    EXPECT_EQ(textView().toPlainText(), QStringLiteral("Альфа"));
    EXPECT_FALSE(texts().isAdjustingVideoText.get());
    EXPECT_FALSE(inspector->typingID());

    // Redo has to bring the whole session back at once, even though the undo has ended it.
    QTest::keyClick(&textView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(stored(1).text, QStringLiteral("abcАльфа"));
}

TEST_F(VideoTextInspectorTest, SelectingAnotherTextEndsTheSessionAndOpensAFreshEditor) {
    select(1);
    // The first two letters are selected, so typing "Ш" replaces them: "Альфа" becomes "Шьфа".
    selectCharacters(0, 2);
    // A QPointer turns null when its object is destroyed, which is how the test sees that the
    // editor of A was replaced and not refilled with B's text.
    QPointer<StyledTextEditor> first = inspector->textEditor();
    const std::size_t before = model.undoCount();
    type(QStringLiteral("Ш"));
    settle();
    ASSERT_TRUE(texts().isAdjustingVideoText.get());

    child<QPushButton>(QStringLiteral("videoText.select"), &row(2)).click();
    settle();
    EXPECT_EQ(texts().selectedVideoTextID(), id(2));
    EXPECT_FALSE(texts().isAdjustingVideoText.get());
    EXPECT_FALSE(inspector->typingID());
    EXPECT_EQ(stored(1).text, QStringLiteral("Шьфа"));
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_TRUE(first.isNull()) << "B gets an editor of its own";
    EXPECT_EQ(textView().toPlainText(), QStringLiteral("Бета"));
    // Neither range may carry over from A, where two letters were selected: a stale range would
    // let the next formatting command colour letters of B that nobody chose.
    EXPECT_EQ(inspector->selectedTextRange(), (StyledTextEditor::Selection{0, 0}));
    EXPECT_EQ(inspector->formattingRange(), (StyledTextEditor::Selection{0, 0}));
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoText.colorHint")).text(),
              QStringLiteral("Выделите часть текста, чтобы задать ей отдельный цвет"));
    selectCharacters(1, 2);
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoText.colorHint")).text(),
              QStringLiteral("Цвет применится к выделенному тексту"));

    // The one step of A's typing is undone whole.
    model.undo();
    settle();
    EXPECT_EQ(stored(1).text, QStringLiteral("Альфа"));
}

TEST_F(VideoTextInspectorTest, TheFinishEntryNotificationEndsTheSession) {
    // Typing leaves a session open; the click on another control has to close it before that
    // control acts, or its change would be merged into the typing step.
    select(2);
    type(QStringLiteral("x"));
    settle();
    ASSERT_TRUE(inspector->typingID());
    // The font button posts it, as every text control does before it acts.
    style().fontButton().click();
    settle();
    EXPECT_FALSE(inspector->typingID());
    EXPECT_FALSE(texts().isAdjustingVideoText.get());
    EXPECT_TRUE(style().showsFonts());
    style().closeFonts();
}

TEST_F(VideoTextInspectorTest, InputIsDroppedWhileBusyAndForATextNoLongerSelected) {
    select(1);
    const std::size_t before = model.undoCount();
    // The flag is set only around the direct call and no events run in between, so the refusal
    // must come from acceptTextInput itself and not from a disabled widget.
    busy = true;
    inspector->acceptTextInput(QStringLiteral("чужое"));
    busy = false;
    settle();
    EXPECT_EQ(stored(1).text, QStringLiteral("Альфа"));
    // The view must also show the stored text, otherwise the refused input would look accepted.
    EXPECT_EQ(textView().toPlainText(), QStringLiteral("Альфа"));

    // The editor of A still reports after B was selected elsewhere (the canvas, the lane).
    StyledTextEditor* editorOfA = inspector->textEditor();
    // No settle() between the selection and the late report: once a selection has settled, the
    // previous editor is gone, and the raw pointer would dangle.
    texts().selectVideoText(id(2));
    editorOfA->changed(QStringLiteral("поздно"));
    settle();
    EXPECT_EQ(stored(1).text, QStringLiteral("Альфа"));
    EXPECT_EQ(stored(2).text, QStringLiteral("Бета"));
    // Neither refused input may leave a step behind, not even an empty one.
    EXPECT_EQ(model.undoCount(), before);
    EXPECT_FALSE(texts().isAdjustingVideoText.get());
}

TEST_F(VideoTextInspectorTest, CharactersTypedInsideAColouredWordTakeItsColour) {
    // All five letters are red. The caret then goes between the second and third letter, so "ё"
    // gives "Алёьфа" and the coloured stretch has to grow from five units to six.
    change(1, [](VideoTextOverlay& text) {
        text = VideoTextColorEditing::applyingTextColor(text, red, 0, 5);
    });
    select(1);
    selectCharacters(2, 0);
    type(QStringLiteral("ё"));
    settle();
    const VideoTextOverlay text = stored(1);
    EXPECT_EQ(text.text, QStringLiteral("Алёьфа"));
    // Checks every unit, because a hole at the inserted letter and a lost tail at offset 5 are
    // different mistakes; the offset is printed on failure.
    for (int offset = 0; offset < 6; ++offset)
        EXPECT_EQ(VideoTextColorEditing::color(text, offset), red) << offset;
}

// ---------------------------------------------------------------------------------------------
// Rows

TEST_F(VideoTextInspectorTest, RowTitles) {
    // A title is the first line that has something on it, or "Текст" with the number if there is
    // none. In the last case the blank line and the leading spaces go, the two trailing spaces
    // stay, and the line break takes its \r along.
    const struct {
        QString text;
        int number;
        QString title;
    } cases[] = {
        {QStringLiteral("  \n \n\t"), 3, QStringLiteral("Текст 3")},
        {QString(), 1, QStringLiteral("Текст 1")},
        {QStringLiteral("Первая строка\nВторая"), 2, QStringLiteral("Первая строка")},
        {QStringLiteral("\n  Привет  \r\nмир"), 1, QStringLiteral("Привет  ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(VideoTextInspector::title(textOf(1, 0, 1, c.text), c.number), c.title);
    }
    // The same rule seen through the rows: the blank text is third in the list, so its fallback
    // number is 3.
    change(3, [](VideoTextOverlay& text) { text.text = QStringLiteral(" \n "); });
    change(2, [](VideoTextOverlay& text) { text.text = QStringLiteral("Первая\nВторая"); });
    EXPECT_EQ(child<QPushButton>(QStringLiteral("videoText.select"), &row(3)).accessibleName(),
              QStringLiteral("Выбрать текст: Текст 3"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("videoText.select"), &row(2)).accessibleName(),
              QStringLiteral("Выбрать текст: Первая"));
    EXPECT_EQ(child<QToolButton>(QStringLiteral("videoText.remove"), &row(2)).accessibleName(),
              QStringLiteral("Удалить текст: Первая"));
}

TEST_F(VideoTextInspectorTest, TheContextMenuDisablesAndEnablesAText) {
    QWidget& second = row(2);
    // The row's first action is the menu entry under test. value(0) gives null for a row without
    // actions, which the next line catches.
    QAction* toggle = second.actions().value(0);
    ASSERT_NE(toggle, nullptr);
    auto& choose = child<QPushButton>(QStringLiteral("videoText.select"), &second);
    const auto opacity = [&] {
        // The cast relies on the button having an opacity effect even at full opacity, so the
        // effect's value changes while the object stays.
        return static_cast<QGraphicsOpacityEffect*>(choose.graphicsEffect())->opacity();
    };
    EXPECT_EQ(toggle->text(), QStringLiteral("Отключить эффект"));
    EXPECT_EQ(opacity(), 1.0);
    EXPECT_FALSE(child<QWidget>(QStringLiteral("videoText.paused"), &second).isVisibleTo(&second));

    const std::size_t before = model.undoCount();
    toggle->trigger();
    settle();
    EXPECT_FALSE(stored(2).enabled);
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_DOUBLE_EQ(opacity(), 0.55);
    EXPECT_TRUE(child<QWidget>(QStringLiteral("videoText.paused"), &second).isVisibleTo(&second));
    EXPECT_EQ(toggle->text(), QStringLiteral("Включить эффект"));

    toggle->trigger();
    settle();
    EXPECT_TRUE(stored(2).enabled);
    EXPECT_EQ(opacity(), 1.0);
    EXPECT_FALSE(child<QWidget>(QStringLiteral("videoText.paused"), &second).isVisibleTo(&second));
}

TEST_F(VideoTextInspectorTest, AddingStopsAt128TextsAndTheListIsLockedWhileBusy) {
    // Tests both sides of the limit: with 127 texts one more may be added, with 128 the button is
    // off.
    for (const int count : {127, 128}) {
        SCOPED_TRACE(count);
        std::vector<VideoTextOverlay> many;
        for (int n = 1; n <= count; ++n)
            many.push_back(textOf(n, 0, 1, QStringLiteral("т")));
        store(std::move(many));
        EXPECT_EQ(child<QPushButton>(QStringLiteral("videoText.add")).isEnabled(), count < 128);
    }
    // Back to a single text, so that the button is enabled again and the count of 2 after the
    // click can only come from it.
    store({textOf(1, 0, 2, QStringLiteral("Альфа"))});
    child<QPushButton>(QStringLiteral("videoText.add")).click();
    settle();
    EXPECT_EQ(texts().selectionVideoTexts().size(), 2u);
    EXPECT_TRUE(inspector->textEditor() != nullptr) << "the new text is selected";

    // Setting the flag tells nobody. The notification makes the page read the state again, and
    // plain event processing follows because settle() would wait for a model that stays busy.
    busy = true;
    model.notifyWillChange(Topic::jobs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(child<QWidget>(QStringLiteral("videoText.editing")).isEnabled());
    EXPECT_FALSE(shown(QStringLiteral("videoText.progress"))) << "no tracking runs";
    busy = false;
    model.notifyWillChange(Topic::jobs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(child<QWidget>(QStringLiteral("videoText.editing")).isEnabled());
}

TEST_F(VideoTextInspectorTest, TheEditButtonOpensAndClosesEditingOnTheVideo) {
    // Without a selection the page shows the hint in place of the button. Selecting a text opens
    // editing on the video at once, so the button starts out as "Готово" and the first click
    // closes.
    EXPECT_TRUE(shown(QStringLiteral("videoText.hint")));
    EXPECT_FALSE(shown(QStringLiteral("videoText.edit")));
    select(2);
    EXPECT_FALSE(shown(QStringLiteral("videoText.hint")));
    auto& edit = child<QPushButton>(QStringLiteral("videoText.edit"));
    EXPECT_EQ(edit.text(), QStringLiteral("Готово"));
    edit.click();
    settle();
    EXPECT_FALSE(texts().isEditingVideoText.get());
    EXPECT_EQ(edit.text(), QStringLiteral("Изменить на видео"));
    edit.click();
    settle();
    EXPECT_TRUE(texts().isEditingVideoText.get());
}

// ---------------------------------------------------------------------------------------------
// Typography

TEST_F(VideoTextInspectorTest, TheColourButtonColoursTheWholeTextOrTheSelectedUnits) {
    select(1);
    EditorColorButton& button = style().textColorButton();
    const std::size_t before = model.undoCount();
    // Two colours are tried in one visit; only the last is stored. With nothing selected the
    // colour goes to the text's base style, so no colour ranges appear.
    pickColors(button, {red, blue});
    EXPECT_EQ(stored(1).style.textColor, blue);
    EXPECT_TRUE(stored(1).colorRanges.empty());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Основной цвет текста"));
    EXPECT_EQ(model.undoCount(), before + 1) << "one visit, one step";

    // The second letter becomes red on a blue text, so the selection of letters 1 to 3 has mixed
    // colours and the button must pick one to show.
    change(1, [](VideoTextOverlay& text) {
        text = VideoTextColorEditing::applyingTextColor(text, red, 1, 1);
    });
    selectCharacters(1, 3);
    // The visit is written out here instead of using pickColors(), which would close the picker
    // before its name and value could be read.
    button.click();
    QCoreApplication::processEvents();
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Цвет выделенного текста"));
    EXPECT_EQ(button.value(), red) << "the colour at the selection's first unit";
    button.editing(true);
    button.changed({0, 1, 0, 1});
    button.editing(false);
    button.dismiss();
    settle();
    const VideoTextOverlay text = stored(1);
    EXPECT_EQ(text.style.textColor, blue);
    const VideoRGBA green{0, 1, 0, 1};
    // Offsets 1, 2 and 3 turn green, replacing the older red range; 0 and 4 keep the blue of the
    // base style.
    for (int offset = 0; offset < 5; ++offset)
        EXPECT_EQ(VideoTextColorEditing::color(text, offset),
                  offset >= 1 && offset < 4 ? green : blue)
            << offset;
}

TEST_F(VideoTextInspectorTest, TraitButtonsAreOneStepEachAndPlainKeepsTheLines) {
    // "Plain" clears bold and italic but is not a full reset: underline belongs to the lines and
    // has to survive.
    change(1, [](VideoTextOverlay& text) {
        text.style.bold = true;
        text.style.underline = true;
    });
    select(1);
    child<QPushButton>(QStringLiteral("style.plain")).click();
    settle();
    EXPECT_FALSE(stored(1).style.bold);
    EXPECT_FALSE(stored(1).style.italic);
    EXPECT_TRUE(stored(1).style.underline);

    auto& bold = child<QToolButton>(QStringLiteral("style.bold"));
    const std::size_t before = model.undoCount();
    bold.click();
    settle();
    EXPECT_TRUE(stored(1).style.bold);
    EXPECT_TRUE(bold.isChecked());
    EXPECT_EQ(bold.accessibleDescription(), QStringLiteral("Включено"));
    bold.click();
    settle();
    EXPECT_FALSE(stored(1).style.bold);
    EXPECT_EQ(bold.accessibleDescription(), QStringLiteral("Выключено"));
    EXPECT_EQ(model.undoCount(), before + 2);
}

TEST_F(VideoTextInspectorTest, ADragOfSizeIsOneUndoStepAndStaysInItsBounds) {
    select(1);
    auto& size = child<FilledValueControl>(QStringLiteral("style.size"));
    const std::size_t before = model.undoCount();
    // The drag passes through several sizes, but only its end may count as a step, and the
    // adjusting flag must be down again after the release.
    dragRow(size, 0.9);
    EXPECT_NE(stored(1).style.fontSize, 44);
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_FALSE(texts().isAdjustingVideoText.get());
    EXPECT_GE(stored(1).style.fontSize, 4);

    // The width never stores less than 1 %.
    auto& width = child<FilledValueControl>(QStringLiteral("style.width"));
    // Calling the callbacks directly skips the limits of the bar, so 0.0 really arrives and has to
    // be raised to 0.01 on the way to the model.
    width.onEditingChanged(true);
    width.onChange(0.0);
    width.onEditingChanged(false);
    settle();
    EXPECT_DOUBLE_EQ(stored(1).width, 0.01);
}

TEST_F(VideoTextInspectorTest, ARotationTypedInTheTypographySectionIsOneUndoStep) {
    select(2);
    auto& section = child<VideoOverlayTransformControls>(QStringLiteral("videoText.transform"));
    EXPECT_EQ(section.parentWidget(), &style().typography());
    EXPECT_TRUE(shown(QStringLiteral("videoText.transform")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("videoText.transformHint")).text(),
              QStringLiteral("Круг над правым углом поворачивает текст. Удерживайте Ctrl и тяните "
                             "угол, чтобы изменить перспективу."));
    EXPECT_FALSE(section.disclosure().isExpanded());
    section.disclosure().setExpanded(true);

    // A press and release on the number without a move opens the entry for typing; a drag would
    // change the value instead.
    FilledValueInputView& input = section.rotation().input();
    const QPointF number = input.numberArea().center();
    const std::size_t before = model.undoCount();
    test::press(input, number);
    test::release(input, number);
    ASSERT_TRUE(input.isTyping());
    input.entry()->setText(QStringLiteral("-25"));
    QTest::keyClick(input.entry(), Qt::Key_Return);
    settle();
    // The transform is optional and absent until the first edit. Typing a rotation creates it,
    // with the pivot at its default of 0.5.
    ASSERT_TRUE(stored(2).transform.has_value());
    EXPECT_EQ(stored(2).transform->rotationDegrees, -25);
    EXPECT_EQ(stored(2).transform->pivotX, 0.5);
    EXPECT_EQ(model.undoCount(), before + 1);
    EXPECT_FALSE(texts().isAdjustingVideoText.get());

    // The section shows the stored transform of the text selected next.
    change(3, [](VideoTextOverlay& text) {
        text.transform = VideoOverlayTransform{.pivotX = 0.25, .rotationDegrees = 40};
    });
    select(3);
    // Looked up again after the selection changed, since the page replaces widgets for a new text
    // and the earlier reference may no longer be valid.
    auto& next = child<VideoOverlayTransformControls>(QStringLiteral("videoText.transform"));
    EXPECT_EQ(next.rotation().value(), 40);
    EXPECT_EQ(next.pivot().x(), 0.25);

    // One undo has to reach the rotation of B although C was changed since. That works only
    // because store() adds no undo step.
    model.undo();
    settle();
    EXPECT_FALSE(stored(2).transform.has_value());
}

TEST_F(VideoTextInspectorTest, AMissingFontIsNamedAndKeptUntilAnotherIsChosen) {
    select(1);
    EXPECT_EQ(style().fontButton().accessibleName(), QStringLiteral("Шрифт текста"));
    EXPECT_EQ(StyleEditor::fontDisplayName(std::nullopt), QStringLiteral("Системный шрифт"));
    EXPECT_FALSE(shown(QStringLiteral("style.fontWarning")));

    // A name that matches no installed font is shown as it is, with a warning, and is not replaced
    // in the stored style.
    change(1, [](VideoTextOverlay& text) {
        text.style.fontName = QStringLiteral("NoSuchFont-Regular");
    });
    EXPECT_TRUE(shown(QStringLiteral("style.fontWarning")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("style.fontWarningText")).text(),
              QStringLiteral("Шрифт недоступен. Используется системный; сохранённое имя: "
                             "NoSuchFont-Regular"));
    EXPECT_EQ(StyleEditor::fontDisplayName(QStringLiteral("NoSuchFont-Regular")),
              QStringLiteral("NoSuchFont-Regular"));
    // Another style edit must write the missing name back unchanged, so a project keeps its font
    // for a machine that has it.
    child<QToolButton>(QStringLiteral("style.italic")).click();
    settle();
    EXPECT_EQ(stored(1).style.fontName, QStringLiteral("NoSuchFont-Regular"));

    style().fontButton().click();
    settle();
    ASSERT_NE(style().fontPicker(), nullptr);
    // The system font is stored as no name at all; choosing it also closes the picker and removes
    // the warning.
    style().fontPicker()->systemRow().click();
    settle();
    EXPECT_FALSE(stored(1).style.fontName);
    EXPECT_FALSE(style().showsFonts());
    EXPECT_FALSE(shown(QStringLiteral("style.fontWarning")));

    // An installed family's regular face is stored by its PostScript name.
    style().fontButton().click();
    settle();
    FontPicker& picker = *style().fontPicker();
    // Needs the DejaVu Serif family on the test machine. indexOf gives -1 without it, and the
    // assertion stops the test before a row is clicked.
    const int row = int(picker.shownFamilies().indexOf(QStringLiteral("DejaVu Serif")));
    ASSERT_GE(row, 0);
    picker.clickRow(row);
    settle();
    EXPECT_EQ(stored(1).style.fontName, QStringLiteral("DejaVuSerif"));
    EXPECT_EQ(StyleEditor::fontDisplayName(QStringLiteral("DejaVuSerif")),
              QStringLiteral("DejaVu Serif"));
    // Lookup ignores case, and the display name comes from the font found: "dejavuserif-bold"
    // reads "DejaVu Serif Bold", whereas an unknown name is returned as written.
    EXPECT_EQ(StyleEditor::fontDisplayName(QStringLiteral("dejavuserif-bold")),
              QStringLiteral("DejaVu Serif Bold"));
}

// ---------------------------------------------------------------------------------------------
// Plate

TEST_F(VideoTextInspectorTest, ThePlateRowsFollowItsSwitchAndItsKind) {
    select(1);
    EXPECT_FALSE(shown(QStringLiteral("style.plateRows")));
    auto& enabled = child<QCheckBox>(QStringLiteral("style.plateEnabled"));
    EXPECT_EQ(enabled.text(), QStringLiteral("Плашка под текстом"));
    enabled.click();
    settle();
    ASSERT_TRUE(stored(1).style.backgroundEnabled);
    EXPECT_TRUE(shown(QStringLiteral("style.plateRows")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("style.plateColorCaption")).text(),
              QStringLiteral("Цвет плашки"));
    EXPECT_FALSE(shown(QStringLiteral("style.plateBlur")));

    // Colour and radius are set while the plate is on, then the plate is switched off and on
    // again, to show that the switch hides the rows without resetting their values.
    pickColors(style().plateColorButton(), {red});
    change(1, [](VideoTextOverlay& text) { text.style.cornerRadius = 30; });
    enabled.click();
    settle();
    EXPECT_FALSE(shown(QStringLiteral("style.plateRows")));
    EXPECT_EQ(stored(1).style.backgroundColor, red) << "values are kept while the plate is off";
    EXPECT_EQ(stored(1).style.cornerRadius, 30);
    enabled.click();
    settle();

    // The second button of the kind control selects blur. It changes the caption and adds the blur
    // row, while the accessible name of the colour button and the stored colour stay the same.
    child<QWidget>(QStringLiteral("style.plateKind"))
        .findChildren<QPushButton*>()
        .value(1)
        ->click();
    settle();
    EXPECT_EQ(stored(1).style.backgroundMode, VideoTextBackgroundMode::blur);
    EXPECT_EQ(child<QLabel>(QStringLiteral("style.plateColorCaption")).text(),
              QStringLiteral("Тонирование стекла"));
    EXPECT_EQ(style().plateColorButton().accessibleName(), QStringLiteral("Цвет плашки"));
    EXPECT_TRUE(shown(QStringLiteral("style.plateBlur")));
    // "Размытие фона" comes right after the colour row, before the plate opacity.
    QLayout* rows = child<QWidget>(QStringLiteral("style.plateRows")).layout();
    // Positions in the layout are kind 0, colour 1, blur 2 and opacity 3.
    const int blurAt = rows->indexOf(&child<QWidget>(QStringLiteral("style.plateBlur")));
    EXPECT_EQ(rows->indexOf(&child<QWidget>(QStringLiteral("style.plateOpacity"))), blurAt + 1);
    EXPECT_EQ(blurAt, 2) << "after the kind and colour rows";
    EXPECT_EQ(child<QLabel>(QStringLiteral("style.plateColorCaption")).parentWidget(),
              &child<QWidget>(QStringLiteral("style.plateRows")));
    EXPECT_EQ(stored(1).style.backgroundColor, red);
}

// ---------------------------------------------------------------------------------------------
// Timing

TEST_F(VideoTextInspectorTest, TheAnimationHintFollowsTheMenus) {
    using enum VideoTextEnterAnimation;
    // Blur wins over scaling, whichever side it is on: bounce with blurFade gives the blur hint.
    // Scale and bounce share one hint, and without any animation the hint is empty.
    const struct {
        VideoTextEnterAnimation enter, exit;
        QString hint;
    } cases[] = {
        {none, none, QString()},
        {scale, none, QStringLiteral("Плавное изменение масштаба")},
        {none, bounce, QStringLiteral("Плавное изменение масштаба")},
        {bounce, blurFade, QStringLiteral("Размытие и плавная прозрачность")},
        {blurFade, none, QStringLiteral("Размытие и плавная прозрачность")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoTextTimingSection::hint(c.enter, c.exit), c.hint);

    select(2);
    VideoTextTimingSection& timing = *inspector->timingSection();
    EXPECT_FALSE(shown(QStringLiteral("timing.hint")));
    // Both menu buttons have a label named "value", so the search is limited to one of them.
    EXPECT_EQ(child<QLabel>(QStringLiteral("value"), &timing.enterMenuButton()).text(),
              QStringLiteral("Без анимации"));
    const auto choose = [&](QToolButton& menuButton, int index) {
        menuButton.menu()->actions().value(index)->trigger();
        settle();
    };
    // The entries follow the order none, scale, bounce, blurFade, so index 2 picks bounce and 3
    // picks blurFade below. A visible icon marks the current choice.
    const QList<QAction*> items = timing.enterMenuButton().menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[0]->isIconVisibleInMenu());
    EXPECT_FALSE(items[1]->isIconVisibleInMenu());

    const std::size_t before = model.undoCount();
    choose(timing.enterMenuButton(), 2);
    choose(timing.exitMenuButton(), 3);
    EXPECT_EQ(stored(2).enterAnimation, bounce);
    EXPECT_EQ(stored(2).exitAnimation, blurFade);
    EXPECT_EQ(model.undoCount(), before + 2);
    EXPECT_TRUE(shown(QStringLiteral("timing.hint")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("timing.hintText")).text(),
              QStringLiteral("Размытие и плавная прозрачность"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("value"), &timing.enterMenuButton()).text(),
              QStringLiteral("Увеличение с отскоком"));
    EXPECT_TRUE(timing.enterMenuButton().menu()->actions()[2]->isIconVisibleInMenu());
    // Picking the entry that is already set must not create an empty undo step.
    choose(timing.exitMenuButton(), 3);
    EXPECT_EQ(model.undoCount(), before + 2) << "the current choice changes nothing";
}

TEST_F(VideoTextInspectorTest, TheTimeFieldsKeepAFrameBetweenStartAndEnd) {
    const double duration = model.duration();
    // The start may go up to one frame before the end, and the end down to one frame after the
    // start: for 2–5 s that is 5 - 0.04 = 4.96 and 2 + 0.04 = 2.04. For 0–0.02 s the first sum is
    // -0.02, so the limit stops at 0.
    const struct {
        double start, end;
        double startUpper, endLower;
    } cases[] = {
        {2, 5, 4.96, 2.04},
        {1, 1.02, 0.98, 1.04},
        {0, 0.02, 0, 0.04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        change(2, [&](VideoTextOverlay& text) {
            text.start = c.start;
            text.end = c.end;
        });
        select(2);
        // Fetched in each round, after the change and the selection, so that the limits read
        // belong to the current case.
        VideoTextTimingSection& timing = *inspector->timingSection();
        EXPECT_EQ(timing.startField().parameters().lower, 0);
        EXPECT_NEAR(timing.startField().parameters().upper, c.startUpper, 1e-9);
        EXPECT_NEAR(timing.endField().parameters().lower, c.endLower, 1e-9);
        EXPECT_EQ(timing.endField().parameters().upper, duration);
        EXPECT_NEAR(timing.startField().parameters().step, 0.04, 1e-9);
    }

    // A drag of a field is one step.
    change(2, [](VideoTextOverlay& text) {
        text.start = 2;
        text.end = 5;
    });
    select(2);
    ScrubbableTimeField& end = inspector->timingSection()->endField();
    const std::size_t before = model.undoCount();
    // Two commits inside one editing pair stand for a drag through 5.5 s to 6 s: the last value is
    // stored, and both together make one step.
    end.onEditingChanged(true);
    end.onCommit(5.5);
    end.onCommit(6);
    end.onEditingChanged(false);
    settle();
    EXPECT_EQ(stored(2).start, 2);
    EXPECT_NEAR(stored(2).end, 6, 1e-9);
    EXPECT_EQ(model.undoCount(), before + 1);
}

TEST_F(VideoTextInspectorTest, CheckPlaysTheTextFromItsStartOrPauses) {
    change(3, [](VideoTextOverlay& text) { text.enterAnimation = VideoTextEnterAnimation::scale; });
    select(3);
    auto& check = child<QPushButton>(QStringLiteral("timing.check"));
    // The playhead is parked well before the text, so playback from 5 s shows that the button has
    // sought to the text's start first.
    model.playback().seek(1);
    settle();
    check.click();
    ASSERT_TRUE(waitUntil([&] { return model.playback().isTransportRunning(); }, 10000));
    // The upper bound leaves room for the time that passes before the test notices the running
    // transport, yet lies within the text, which ends at 7 s.
    EXPECT_GE(model.currentTime.get(), 5 - 1e-6);
    EXPECT_LT(model.currentTime.get(), 6.5);
    // Lets the playhead leave 5 s. Without this pause the last check could pass even if the second
    // click did not return to the start.
    test::runEventsFor(300);
    check.click();
    settle();
    EXPECT_FALSE(model.playback().isTransportRunning());
    EXPECT_NEAR(model.currentTime.get(), 5, 1e-6) << "paused at the text's start";
}

} // namespace
} // namespace morvane
