/*
 * Tests the text editor that draws an overlay's text with coloured ranges and reports edits to its
 * owner. push brings in the overlay and a selection; typing goes out through changed and then
 * selectionChanged, while undo and redo leave as requests for the owner to carry out. The fixture
 * logs these callbacks, and its order list puts text and selection reports in one sequence. The
 * tests act on the inner text view and read colours back from its document.
 */
#include "controls/StyledTextEditor.h"
#include "controls/EditorStyledTextView.h"
#include "text/VideoTextOverlay.h"

#include "PointerEvents.h"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

QColor colorAt(StyledTextEditor& editor, int position) {
    QTextCursor cursor(editor.textView().document());
    // A text cursor's format is that of the character before it, so character 2 is read with the
    // cursor at 3.
    cursor.setPosition(position + 1);
    return cursor.charFormat().foreground().color();
}

struct EditorFixture : ::testing::Test {
    StyledTextEditor editor;
    VideoTextOverlay overlay;
    std::vector<QString> texts;
    std::vector<StyledTextEditor::Selection> selections;
    std::vector<QString> order;
    int undos = 0;
    int redos = 0;

    void SetUp() override {
        overlay.text = QStringLiteral("Привет");
        overlay.style.textColor = VideoRGBA::white;
        // A range is start, length and colour: the first two letters are red.
        overlay.colorRanges = {{0, 2, {1, 0, 0, 1}}};
        editor.changed = [this](const QString& text) {
            texts.push_back(text);
            order.push_back(QStringLiteral("text"));
        };
        editor.selectionChanged = [this](StyledTextEditor::Selection selection) {
            selections.push_back(selection);
            order.push_back(QStringLiteral("selection"));
        };
        editor.undo = [this] { ++undos; };
        editor.redo = [this] { ++redos; };
        editor.resize(260, 120);
        // Pushed after the callbacks are set, with the caret behind the sixth and last letter.
        editor.push(overlay, {6, 0});
        editor.show();
    }
};

TEST_F(EditorFixture, CtrlZGoesToTheModelHistory) {
    editor.textView().setFocus();
    QTest::keyClick(&editor.textView(), Qt::Key_X, Qt::NoModifier);
    ASSERT_EQ(texts.size(), 1u);
    QTest::keyClick(&editor.textView(), Qt::Key_Z, Qt::ControlModifier);
    // The shortcut is passed on and the view does not undo by itself, so there is one history and
    // the text count stays at 1.
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(editor.textView().toPlainText(), QStringLiteral("Приветx")); // not undone
    QTest::keyClick(&editor.textView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(redos, 1);
    EXPECT_EQ(texts.size(), 1u);
}

TEST_F(EditorFixture, TypingReportsTheTextThenTheSelectionInTheBaseColour) {
    editor.textView().setFocus();
    order.clear();
    QTextCursor cursor = editor.textView().textCursor();
    cursor.setPosition(2); // right after the red range
    editor.textView().setTextCursor(cursor);
    // Cleared a second time so that a selection report from moving the caret is not taken for one
    // from typing.
    order.clear();
    selections.clear();
    key(editor.textView(), Qt::Key_unknown, Qt::NoModifier, QStringLiteral("ё"));
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Прёивет")}));
    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("text"), QStringLiteral("selection")}));
    EXPECT_EQ(selections.back(), (StyledTextEditor::Selection{3, 0}));
    // Qt gives typed text the format of the character before it, here red; the editor has to put
    // the base colour in its place.
    EXPECT_EQ(colorAt(editor, 2), QColor(Qt::white));
    EXPECT_EQ(colorAt(editor, 1), QColor(Qt::red));
}

TEST_F(EditorFixture, DrawsOnlyRangesInsideTheText) {
    overlay.text = QStringLiteral("Hello");
    // Each of these is left out whole, not cut to fit: the first would end at 12 in a text of 5,
    // the second starts below zero, the third is empty.
    overlay.colorRanges = {{2, 10, {1, 0, 0, 1}}, {-1, 2, {1, 0, 0, 1}}, {0, 0, {1, 0, 0, 1}}};
    editor.push(overlay, {});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(colorAt(editor, i), QColor(Qt::white)) << i;
    }
    // 2 + 3 is 5, the length of the text, so a range reaching exactly to the end is drawn on
    // characters 2 to 4.
    overlay.colorRanges = {{2, 3, {0, 0, 1, 1}}};
    editor.push(overlay, {});
    EXPECT_EQ(colorAt(editor, 1), QColor(Qt::white));
    EXPECT_EQ(colorAt(editor, 2), QColor(Qt::blue));
    EXPECT_EQ(colorAt(editor, 4), QColor(Qt::blue));
    EXPECT_EQ(editor.textView().toPlainText(), QStringLiteral("Hello"));
}

TEST_F(EditorFixture, AnUnchangedPushLeavesTheTextStorageAlone) {
    // This signal also fires when only formats change, so a count of zero means the colours were
    // not rewritten either.
    QSignalSpy spy(editor.textView().document(), &QTextDocument::contentsChange);
    editor.push(overlay, {1, 1});
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(texts.empty());
}

TEST_F(EditorFixture, KeepsTheCaretForTheSameOverlayAndTakesTheBindingForANewOne) {
    QTextCursor cursor = editor.textView().textCursor();
    cursor.setPosition(3);
    editor.textView().setTextCursor(cursor);
    // The id is the same, so the pushed selection is ignored and the caret stays at 3.
    editor.push(overlay, {0, 0});
    EXPECT_EQ(editor.currentSelection(), (StyledTextEditor::Selection{3, 0}));

    VideoTextOverlay other = overlay;
    other.id = QUuid::createUuid();
    other.text = QStringLiteral("abc");
    // A new id makes the pushed selection count: from 1, the length 99 is cut to the 2 characters
    // left in "abc".
    editor.push(other, {1, 99}); // clamped into the text
    EXPECT_EQ(editor.currentSelection(), (StyledTextEditor::Selection{1, 2}));
}

TEST_F(EditorFixture, ADisabledEditorCanNeitherBeEditedNorSelected) {
    editor.setEnabled(false);
    editor.push(overlay, {0, 0});
    QTest::keyClicks(&editor.textView(), QStringLiteral("abc"));
    EXPECT_EQ(editor.textView().toPlainText(), overlay.text);
    EXPECT_EQ(editor.textView().textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_TRUE(texts.empty());
}

TEST_F(EditorFixture, FocusReportsEditing) {
    std::vector<bool> editing;
    editor.editing = [&](bool began) { editing.push_back(began); };
    editor.push(overlay, {0, 0});
    // The focus events are sent straight to the view, so the result does not hang on the window
    // being activated.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(&editor.textView(), &in);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&editor.textView(), &out);
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
}

} // namespace
