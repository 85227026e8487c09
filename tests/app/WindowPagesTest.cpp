#include "ShellTestSupport.h"

#include "app/ContentView.h"
#include "app/EditorMenuBar.h"
#include "app/MainWindow.h"
#include "app/MorvaneApp.h"
#include "app/SelectionInspectorView.h"
#include "playback/editing/PlaybackEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

QString pagesFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots/pages";
    QDir().mkpath(folder);
    return folder;
}

// What of the sidebar reaches past its right edge (cut off: it does not scroll sideways).
QStringList overflowing(SelectionInspectorView& sidebar) {
    QScrollArea& scroll = sidebar.scrollArea();
    const int right = scroll.viewport()->width();
    QStringList found;
    if (scroll.widget()->width() > right)
        found.append(QStringLiteral("the content by %1 px").arg(scroll.widget()->width() - right));
    for (QWidget* each : scroll.widget()->findChildren<QWidget*>()) {
        if (!each->isVisibleTo(scroll.widget()))
            continue;
        const int edge = each->mapTo(scroll.viewport(), QPoint(each->width(), 0)).x();
        if (edge > right)
            found.append(
                QStringLiteral("%1 %2 by %3 px")
                    .arg(QString::fromLatin1(each->metaObject()->className()), each->objectName())
                    .arg(edge - right));
    }
    return found;
}

// The brightest text of a menu item, as drawn.
int brightest(QMenu& menu, QAction* action) {
    const QImage image = menu.grab().toImage();
    const QRect item = menu.actionGeometry(action).intersected(image.rect());
    int result = 0;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x)
            result = std::max(result, qGray(image.pixel(x, y)));
    return result;
}

class WindowPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.model().dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
    }

    void open() {
        app.model().openVideo(video);
        ASSERT_TRUE(waitUntil([&] {
            const EditorViewModel& model = app.model();
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   model.mediaInfo->has_value();
        }));
    }

    MorvaneApp app{test::makeModel()};
    QTemporaryDir folder;
    const QString video = folder.filePath("interview.mp4");
};

// Every page of the window at the sizes users have: the start screen, each section of the
// sidebar with a video open (the fragments long enough to scroll), and full-screen playback.
// The shots stay in the build folder for review; nothing in the sidebar is cut off at its
// right edge.
TEST_F(WindowPagesTest, EveryPageFitsItsWindowAtCommonSizes) {
    MainWindow& window = app.window();
    EditorViewModel& model = app.model();
    window.show();
    const QString shots = pagesFolder();
    SelectionInspectorView& sidebar = window.content().inspector();

    for (const QSize size : {QSize(1280, 850), QSize(1920, 1080)}) {
        const QString prefix =
            QStringLiteral("%1/%2x%3-").arg(shots).arg(size.width()).arg(size.height());
        window.resize(size);
        model.closeVideo();
        test::runEventsFor(50);
        ASSERT_EQ(window.content().page(), ContentView::Page::startScreen);
        EXPECT_TRUE(window.grab().save(prefix + "start.png"));
        EXPECT_EQ(overflowing(sidebar), QStringList()) << "start screen";

        open();
        for (int fragment = 0; fragment < 8; ++fragment) {
            model.storeCurrentTime(0.25 * fragment);
            model.setInAtCurrentTime();
            model.storeCurrentTime(0.25 * fragment + 0.2);
            model.setOutAtCurrentTime();
            model.addSegment();
        }
        for (const InspectorSection section :
             {InspectorSection::file, InspectorSection::range, InspectorSection::segments,
              InspectorSection::exportSection}) {
            const QString key = InspectorSections::rawValue(section);
            model.showInspectorSection(section);
            // A caption or time field that lays out again for its width settles the section in
            // a later pass.
            waitUntil([&] { return overflowing(sidebar).isEmpty(); }, 2000);
            EXPECT_TRUE(window.grab().save(prefix + key + ".png"));
            EXPECT_EQ(overflowing(sidebar), QStringList()) << key.toStdString();
            if (key == QStringLiteral("segments")) {
                EXPECT_TRUE(waitUntil(
                    [&] { return sidebar.scrollArea().verticalScrollBar()->isVisible(); }, 10000));
                EXPECT_EQ(overflowing(sidebar), QStringList()) << "scrolling fragments";
            }
        }
        model.playback().toggleFullScreenPlayback();
        ASSERT_TRUE(model.playback().isFullScreenPlayback);
        test::runEventsFor(50);
        EXPECT_TRUE(window.grab().save(prefix + "full-screen.png"));
        model.playback().endFullScreenPlayback();
    }
}

// With no document open, the items that need one are drawn dimmer than the others.
TEST_F(WindowPagesTest, DisabledMenuItemsAreDrawnDimmerThanEnabledOnes) {
    EditorMenuBar& menus = app.window().menus();
    QAction* open = menus.action("open");
    QAction* save = menus.action("save");
    ASSERT_TRUE(open->isEnabled());
    ASSERT_FALSE(save->isEnabled());
    auto* file = qobject_cast<QMenu*>(open->parent());
    ASSERT_NE(file, nullptr);
    file->adjustSize();
    EXPECT_TRUE(file->grab().save(pagesFolder() + "/file-menu.png"));
    EXPECT_GT(brightest(*file, open), brightest(*file, save) + 60);
}

} // namespace
} // namespace morvane
