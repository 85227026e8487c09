#include "ShellTestSupport.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/ModelSheet.h"
#include "app/MorvaneApp.h"
#include "playback/PreviewArea.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "transcript/editing/TranscriptEditing.h"
#include "transcript/views/TranscriptMontageView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// The subtitles page opens the transcript window; while it is shown it holds the editor's one
// preview, and it gives the same preview back to the main window when "Готово" closes it.
TEST(TranscriptEditorSheet, TheWindowBorrowsTheOnePreviewAndGivesItBack) {
    MorvaneApp app{test::makeModel()};
    EditorViewModel& model = app.model();
    model.openVideo(test::MediaFixtures::standard());
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy() && model.mediaInfo->has_value(); }));
    ContentView& content = app.window().content();
    QPointer<PreviewArea> preview = content.findChild<PreviewArea*>();
    ASSERT_TRUE(preview);
    const QSize minimum = preview->minimumSize();
    ModelSheet& sheet = app.window().transcriptEditorSheet();
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return sheet.dialog() != nullptr;
    };

    ASSERT_TRUE(model.commands().run(u"presentTranscriptEditor"));
    ASSERT_TRUE(shown());
    auto* window = qobject_cast<TranscriptMontageView*>(sheet.dialog());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window->size(), QSize(1000, 700));
    EXPECT_TRUE(window->isAncestorOf(preview));
    EXPECT_FALSE(content.isAncestorOf(preview));

    window->findChild<QPushButton*>(QStringLiteral("done"))->click();
    EXPECT_FALSE(model.componentRegistry().get<TranscriptEditing>().showsTranscriptEditor);
    EXPECT_FALSE(shown());
    // The window gives the preview back as it is deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(preview) << "the same preview, not a new one";
    EXPECT_TRUE(content.isAncestorOf(preview));
    EXPECT_EQ(preview->minimumSize(), minimum);
}

} // namespace
} // namespace morvane
