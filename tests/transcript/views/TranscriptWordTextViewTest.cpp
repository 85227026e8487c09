#include "transcript/views/TranscriptWordTextView.h"

#include "transcript/TranscriptTrackFixture.h"

#include "controls/EditorTheme.h"
#include "support/Gallery.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::pauseID;
using test::timedCue;
using test::timedTrack;
using test::wordID;
using Selection = TranscriptMontageDocument::Selection;

// Two lines: "раз ⏸ 0,750 с два три" and "четыре пять".
class TranscriptWordTextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 400);
        view.show();
        show(document);
    }

    void show(const TranscriptMontageDocument& shown, const Selection& selected = {},
              double time = -1, bool enabled = true) {
        view.configure(shown, selected, time, false, enabled);
    }

    TranscriptNativeTextView& text() { return view.text(); }

    const TranscriptMontageToken& token(const TranscriptMontageToken::ID& id) const {
        return *std::find_if(document.tokens.begin(), document.tokens.end(),
                             [&](const TranscriptMontageToken& each) { return each.id == id; });
    }

    // The viewport point `dx` points right of the caret place before character `at`.
    QPoint beside(qsizetype at, int dx) {
        QTextCursor cursor(text().document());
        cursor.setPosition(int(at));
        return text().cursorRect(cursor).center() + QPoint(dx, 0);
    }

    void click(QPoint at) { QTest::mouseClick(text().viewport(), Qt::LeftButton, {}, at); }

    SubtitleCue first = timedCue({{QStringLiteral("раз"), 1.0, 1.2},
                                  {QStringLiteral("два"), 1.95, 2.2},
                                  {QStringLiteral("три"), 2.3, 2.6}});
    SubtitleCue second =
        timedCue({{QStringLiteral("четыре"), 3.0, 3.5}, {QStringLiteral("пять"), 3.6, 4.0}});
    TranscriptMontageDocument document{timedTrack({first, second}, 0, 10), 0, 10, std::nullopt};

    Selection reported;
    int selectionReports = 0;
    std::vector<double> seeks;
    int deletes = 0, undos = 0, redos = 0, toggles = 0, beeps = 0;
    TranscriptWordTextView view{TranscriptNativeTextView::Callbacks{
        .onSelection =
            [this](const Selection& ids) {
                reported = ids;
                ++selectionReports;
            },
        .onSeek = [this](double time) { seeks.push_back(time); },
        .onDelete = [this] { ++deletes; },
        .onUndo = [this] { ++undos; },
        .onRedo = [this] { ++redos; },
        .onTogglePlayback = [this] { ++toggles; },
        .onBeep = [this] { ++beeps; },
    }};
};

TEST_F(TranscriptWordTextViewTest, TokenRangesAreTextPositionsAcrossLines) {
    // A line feed is one position of the laid-out text, as it is one unit of the document text.
    EXPECT_EQ(text().document()->blockCount(), 2);
    EXPECT_EQ(text().document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'),
              document.text);
    const TranscriptMontageToken& five = token(wordID(second, 1));
    QTextCursor cursor(text().document());
    cursor.setPosition(int(five.range.location));
    cursor.setPosition(int(five.range.location + five.range.length), QTextCursor::KeepAnchor);
    EXPECT_EQ(cursor.selectedText(), QStringLiteral("пять"));
    text().setTextCursor(cursor);
    EXPECT_EQ(text().selectedTranscriptIDs(), Selection{five.id});
    EXPECT_EQ(reported, Selection{five.id});
}

TEST_F(TranscriptWordTextViewTest, AClickSnapsToTheWholeWordOrToNothing) {
    const TranscriptMontageToken& four = token(wordID(second, 0));
    // Before the first letter: the whole word, and the playhead goes to its start.
    click(beside(four.range.location, 2));
    EXPECT_EQ(text().textCursor().selectedText(), QStringLiteral("четыре"));
    EXPECT_EQ(reported, Selection{four.id});
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(seeks.back(), four.start);

    // After the last letter, on the space that follows: nothing, and no seek.
    click(beside(four.range.location + four.range.length, -2));
    EXPECT_FALSE(text().textCursor().hasSelection());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(seeks.size(), 1u);
}

TEST_F(TranscriptWordTextViewTest, AChipIsPressedAsAWholeEvenOnItsMargin) {
    const TranscriptMontageToken& pause = token(pauseID(first, 0));
    const std::vector<QRectF> chips = text().pauseChipBounds(pause);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_TRUE(text().pauseChipBounds(token(wordID(first, 0))).empty());
    // The widened margin lies outside the label's glyphs.
    const QPoint margin(int(chips[0].left()) + 1, int(chips[0].center().y()));
    ASSERT_EQ(text().pauseToken(margin)->id, pause.id);
    click(margin);
    EXPECT_EQ(reported, Selection{pause.id});
    EXPECT_EQ(text().textCursor().selectedText(), pause.text);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(seeks.back(), pause.start);

    // A drag from the chip over the next words keeps its own selection and seeks to the pause.
    const TranscriptMontageToken& three = token(wordID(first, 2));
    click(beside(three.range.location + three.range.length, -2));
    ASSERT_TRUE(reported.empty());
    QTest::mousePress(text().viewport(), Qt::LeftButton, {}, chips[0].center().toPoint());
    const QPoint insideThree = beside(three.range.location + 2, 0);
    QTest::mouseMove(text().viewport(), insideThree);
    QTest::mouseRelease(text().viewport(), Qt::LeftButton, {}, insideThree);
    EXPECT_EQ(reported, (Selection{pause.id, wordID(first, 1), three.id}));
    EXPECT_DOUBLE_EQ(seeks.back(), pause.start);
}

TEST_F(TranscriptWordTextViewTest, ApplyingKeepsOrCollapsesTheSelectionAsTheOwnerSays) {
    const TranscriptMontageToken& two = token(wordID(first, 1));
    click(beside(two.range.location, 2));
    ASSERT_EQ(reported, Selection{two.id});
    const int reports = selectionReports;

    // An equal document with the same selection: text and selection stay, nothing is reported.
    show(TranscriptMontageDocument(document), reported);
    EXPECT_EQ(text().textCursor().selectedText(), QStringLiteral("два"));
    // A different non-empty selection from outside is not written into the text.
    show(document, Selection{wordID(second, 0)});
    EXPECT_EQ(text().textCursor().selectedText(), QStringLiteral("два"));
    // The owner emptied its selection: the text's selection collapses to a caret at its start.
    show(document, {});
    EXPECT_FALSE(text().textCursor().hasSelection());
    EXPECT_EQ(text().textCursor().position(), two.range.location);
    EXPECT_EQ(selectionReports, reports);

    // A new document while a chip is selected: the words keep the text's own format.
    click(text().pauseChipBounds(token(pauseID(first, 0))).front().center().toPoint());
    ASSERT_EQ(reported, Selection{pauseID(first, 0)});
    show(TranscriptMontageDocument(timedTrack({first}, 0, 10), 0, 10, std::nullopt));
    QTextCursor word(text().document());
    word.setPosition(1);
    EXPECT_EQ(word.charFormat().font().pointSizeF(), 18);
    EXPECT_FALSE(word.charFormat().hasProperty(QTextFormat::ForegroundBrush));

    // A new, shorter document: the caret goes to the old start, clipped to the new text's end.
    text().setTextCursor([&] {
        QTextCursor end(text().document());
        end.movePosition(QTextCursor::End);
        return end;
    }());
    const TranscriptMontageDocument shorter(timedTrack({second}, 0, 10), 0, 10, std::nullopt);
    show(shorter);
    EXPECT_EQ(text().document()->toRawText().size(), shorter.text.size());
    EXPECT_EQ(text().textCursor().position(), shorter.text.size());
}

TEST_F(TranscriptWordTextViewTest, ThePlayheadWordIsMarkedAndATimeOutsideEveryTokenClearsIt) {
    show(document, {}, 1.1);
    EXPECT_EQ(text().activeTokenID(), wordID(first, 0));
    EXPECT_EQ(text().extraSelections().size(), 1);
    // A pause is active without a background of its own: its chip is drawn brighter.
    show(document, {}, 1.5);
    EXPECT_EQ(text().activeTokenID(), pauseID(first, 0));
    EXPECT_TRUE(text().extraSelections().isEmpty());
    show(document, {}, 2.9);
    EXPECT_FALSE(text().activeTokenID().has_value());
}

TEST_F(TranscriptWordTextViewTest, KeysGoToTheEditorAndDoNothingWhileInputIsOff) {
    text().setFocus();
    QTest::keyClick(&text(), Qt::Key_Backspace);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(beeps, 1);
    click(beside(token(wordID(first, 0)).range.location, 2));
    QTest::keyClick(&text(), Qt::Key_Delete);
    QTest::keyClick(&text(), Qt::Key_Space);
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 1);

    show(document, reported, -1, false);
    const std::size_t seeksBefore = seeks.size();
    QTest::keyClick(&text(), Qt::Key_Delete);
    QTest::keyClick(&text(), Qt::Key_Space);
    QTest::keyClick(&text(), Qt::Key_Z, Qt::ControlModifier);
    click(beside(token(wordID(second, 0)).range.location, 2));
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(seeks.size(), seeksBefore);
    EXPECT_EQ(text().textCursor().selectedText(), QStringLiteral("раз"));
}

TEST_F(TranscriptWordTextViewTest, TheFindBarSelectsTheNextMatchAndWrapsRound) {
    text().setFocus();
    QTest::keyClick(&text(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(view.findField().isVisible());
    view.findField().setText(QStringLiteral("пять"));
    QTest::keyClick(&view.findField(), Qt::Key_Return);
    EXPECT_EQ(reported, Selection{wordID(second, 1)});
    QTest::keyClick(&view.findField(), Qt::Key_Return);
    EXPECT_EQ(reported, Selection{wordID(second, 1)});
    QTest::keyClick(&view.findField(), Qt::Key_Escape);
    EXPECT_FALSE(view.findField().isVisible());
}

TEST_F(TranscriptWordTextViewTest, Look) {
    // The pause selected, the word under the playhead marked, a locked word in the second line.
    const TranscriptMontageDocument clipped(timedTrack({first, second}, 0, 10), 0, 3.8,
                                            std::nullopt);
    document = clipped;
    show(document, {}, 2.4);
    click(text().pauseChipBounds(token(pauseID(first, 0)))[0].center().toPoint());
    QWidget column;
    column.setAutoFillBackground(true);
    QPalette colours = column.palette();
    colours.setColor(QPalette::Window, EditorTheme::background());
    column.setPalette(colours);
    view.setParent(&column);
    column.resize(460, 220);
    view.setGeometry(column.rect());
    test::saveToGallery(column, QStringLiteral("transcript-word-text"));
    view.setParent(nullptr);
}

} // namespace
} // namespace morvane
