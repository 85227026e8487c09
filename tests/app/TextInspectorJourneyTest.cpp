/*
 * Drives the text inspector of the real editor window with pointer and keyboard input. The two
 * tests form a pair split by an environment variable: the journey test builds a small project and
 * hands it to runJourney with the scene's name, and the scene skips itself unless the variable
 * holds a project path. Inside the scene input goes mostly through the widgets, while the results
 * are read from the selected text in VideoTextEditing. Each step builds on the text left by the
 * one before it, so their order matters.
 */
#include "WindowJourney.h"

#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/EditorStyledTextView.h"
#include "controls/FontPicker.h"
#include "controls/StyleEditor.h"
#include "playback/EffectStillImageView.h"
#include "text/VideoTextColorEditing.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInspector.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

const char* projectVariable = "MORVANE_TEXT_INSPECTOR_PROJECT";
// Compared with EXPECT_EQ further down, so the colour must reach the stored text without any
// rounding.
const VideoRGBA blue{0, 0.35, 1, 1};

// Clicks the middle of a widget with the pointer of the virtual screen.

// Runs in a child process on the virtual screen: a text is added from the inspector, written,
// one word coloured blue, set in italics on a glass plate.
TEST(TextInspectorScene, WriteColourAndPlate) {
    const QString path = qEnvironmentVariable(projectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by TextInspectorJourney on a virtual screen";
    test::JourneyWindow program;
    // A fatal assertion inside a helper returns only from that helper; the wrapper ends the scene
    // as well.
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1260, 790)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();
    model.playback().scrub(1.0);
    model.showInspectorSection(InspectorSection::text);
    auto* inspector = program.window.findChild<VideoTextInspector*>();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(waitUntil([&] { return inspector->isVisible(); }));

    auto* add = inspector->findChild<QPushButton*>(QStringLiteral("videoText.add"));
    test::clickWidget(*add);
    ASSERT_TRUE(waitUntil([&] { return texts.selectedVideoText().has_value(); }));
    // The selection in the model and the editor widget are awaited separately, because
    // textEditor() can still be null once a text is selected.
    ASSERT_TRUE(waitUntil([&] { return inspector->textEditor() != nullptr; }));

    // Replaces "Текст" with the new words: one typing session. The virtual screen's keyboard
    // has no Cyrillic layout, so the words come from the clipboard (Ctrl+V) and the space is
    // typed.
    QTextEdit& view = inspector->textEditor()->textView();
    // The click gives the view the keyboard focus, and Ctrl+A selects the old words so that the
    // first paste replaces them.
    test::clickWidget(view);
    test::xdotool({"key", "--clearmodifiers", "ctrl+a"});
    QGuiApplication::clipboard()->setText(QStringLiteral("Добрый"));
    test::xdotool({"key", "--clearmodifiers", "ctrl+v"});
    test::xdotool({"type", "--delay", "40", " "});
    // The first paste has to be handled before the clipboard changes, or it would insert the
    // second word instead.
    test::runEventsFor(200);
    QGuiApplication::clipboard()->setText(QStringLiteral("день"));
    test::xdotool({"key", "--clearmodifiers", "ctrl+v"});
    ASSERT_TRUE(waitUntil(
        [&] { return texts.selectedVideoText()->text == QStringLiteral("Добрый день"); }, 20000))
        << "typed: \"" << texts.selectedVideoText()->text.toStdString() << "\"";

    // "день" selected in the editor and coloured.
    QTextCursor cursor = view.textCursor();
    // "Добрый " fills positions 0 to 6, so "день" starts at 7 and the selection ends at 11, just
    // past its last letter.
    cursor.setPosition(7);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    // textCursor() returns a copy, so the selection takes effect only once it is set back.
    view.setTextCursor(cursor);
    test::runEventsFor(200);
    StyleEditor& style = *inspector->styleEditor();
    EditorColorButton& color = style.textColorButton();
    test::clickWidget(color);
    ASSERT_TRUE(color.isPresented());
    // The colour is fed in through the button's own calls, with the change placed between the
    // start and the end of editing.
    color.editing(true);
    color.changed(blue);
    color.editing(false);
    color.dismiss();
    test::runEventsFor(300);

    test::clickWidget(*inspector->findChild<QToolButton*>(QStringLiteral("style.italic")));
    test::clickWidget(*inspector->findChild<QCheckBox*>(QStringLiteral("style.plateEnabled")));
    QWidget* kind = inspector->findChild<QWidget*>(QStringLiteral("style.plateKind"));
    test::clickWidget(*kind->findChildren<QPushButton*>().value(1));

    const VideoTextOverlay text = *texts.selectedVideoText();
    EXPECT_EQ(text.text, QStringLiteral("Добрый день"));
    // Index 8 lies in "день" and takes the new colour; index 2 lies in "Добрый" and must still
    // answer the colour of the whole text's style.
    EXPECT_EQ(VideoTextColorEditing::color(text, 8), blue);
    EXPECT_EQ(VideoTextColorEditing::color(text, 2), text.style.textColor);
    EXPECT_TRUE(text.style.italic);
    EXPECT_TRUE(text.style.backgroundEnabled);
    EXPECT_EQ(text.style.backgroundMode, VideoTextBackgroundMode::blur);
    test::runEventsFor(1500);
    test::screenshot(QStringLiteral("text-inspector-glass"));

    // The font list hangs from the font button, the system font marked.
    test::clickWidget(style.fontButton());
    // The picker can be null until the list opens, hence the test before isVisible().
    ASSERT_TRUE(waitUntil([&] { return style.fontPicker() && style.fontPicker()->isVisible(); }));
    test::runEventsFor(500);
    test::screenshot(QStringLiteral("text-inspector-fonts"));
    EXPECT_FALSE(style.fontPicker()->markedRow());
    test::xdotool({"key", "--clearmodifiers", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return !style.showsFonts(); }, 5000));
    // Closing the list with Escape picks nothing, so the text still has no font name of its own.
    EXPECT_FALSE(texts.selectedVideoText()->style.fontName);
}

TEST(TextInspectorJourney, ATextIsWrittenColouredAndPlatedFromTheInspector) {
    // In the child the variable is set; without this skip the journey could start itself again
    // from there.
    if (!qEnvironmentVariable(projectVariable).isEmpty())
        GTEST_SKIP();
    const QString source = test::journeyVideo("text-inspector-journey.mp4");
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = 6;
    ClipSegment fragment;
    fragment.name = QStringLiteral("Текст");
    fragment.end = 6;
    project.segments = {fragment};
    // The string must match the scene's suite and test name, so renaming the scene means changing
    // it here too.
    test::runJourney(projectVariable, project,
                     QStringLiteral("TextInspectorScene.WriteColourAndPlate"));
}

} // namespace
} // namespace morvane
