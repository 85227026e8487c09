#include "WindowJourney.h"

#include "app/MorvaneApp.h"
#include "app/SelectionInspectorView.h"
#include "controls/InspectorNotice.h"
#include "text/VideoTextOverlay.h"
#include "text/editing/VideoTextEditing.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Whether all of `widget` lies inside the view of `scroll`.
bool inView(const QWidget& widget, const QScrollArea& scroll) {
    const QWidget* view = scroll.viewport();
    const QRect shown(widget.mapTo(view, QPoint(0, 0)), widget.size());
    return widget.isVisible() && view->rect().contains(shown);
}

// A page taller than its view with a notice at its foot, as the sidebar's sections have.
struct TallPage {
    QScrollArea scroll;
    QWidget* page = new QWidget;
    QWidget* top = new QPushButton(QStringLiteral("Команда"), page);
    QLabel* notice = new QLabel(page);

    TallPage() {
        auto* column = new QVBoxLayout(page);
        column->addWidget(top);
        column->addSpacing(1500);
        notice->setWordWrap(true);
        column->addWidget(notice);
        notice->hide();
        scroll.setWidgetResizable(true);
        scroll.setWidget(page);
        scroll.resize(320, 400);
        scroll.show();
    }
};

// A notice that appears, or shows another text, is scrolled into view once laid out; one that
// stays as it was leaves the page where the user scrolled it, and one that goes hides.
TEST(InspectorNotice, ANoticeThatAppearsOrChangesIsScrolledIntoView) {
    TallPage tall;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tall.scroll));
    QScrollBar& bar = *tall.scroll.verticalScrollBar();
    ASSERT_EQ(bar.value(), 0);

    InspectorNotice::show(*tall.notice, QStringLiteral("Участок слишком короткий."));
    EXPECT_TRUE(waitUntil([&] { return inView(*tall.notice, tall.scroll); }));

    bar.setValue(0);
    InspectorNotice::show(*tall.notice, QStringLiteral("Участок слишком короткий."));
    test::runEventsFor(100);
    EXPECT_EQ(bar.value(), 0) << "the same notice again leaves the page alone";

    InspectorNotice::show(*tall.notice, QStringLiteral("Выберите объект заново."));
    EXPECT_TRUE(waitUntil([&] { return inView(*tall.notice, tall.scroll); }));
    EXPECT_EQ(tall.notice->text(), QStringLiteral("Выберите объект заново."));

    InspectorNotice::show(*tall.notice, std::nullopt);
    EXPECT_TRUE(tall.notice->isHidden());
}

const QUuid textID = QUuid::fromString(QStringLiteral("{3B8D2C41-7E5A-4F10-9A2B-6C1D0E4F8A37}"));

// The editor at its default size on a 6 s video with a text over its first 3 s, and IN–OUT set
// to 4–6 s, after it: tracking the text has no stretch to follow. The user scrolls the text's
// page to the top and presses «Привязать к движению объекта…»; the notice that answers is shown
// where the user looks, not below the page's fold.
TEST(NoticeReveal, TheTrackingNoticeOfATextOutsideInOutIsShownInView) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = test::journeyVideoIn(folder, "notice-reveal.mp4");
    ASSERT_FALSE(source.isEmpty());
    EffectRecords records;
    records.videoTexts = {
        VideoTextOverlay{.id = textID, .start = 0, .end = 3, .text = QStringLiteral("Заголовок")}};
    const QString path = folder.filePath(QStringLiteral("проект.morvane"));
    ProjectFile::write(
        path, QByteArray::fromStdString(
                  test::journeyProject(source, QStringLiteral("Текст"), records).fileText()));
    MorvaneApp app(test::makeModel());
    EditorViewModel& model = app.model();
    const auto settled = [&] {
        return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
               !model.isBusy() && model.mediaInfo->has_value();
    };
    app.window().resize(1280, 850);
    app.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    model.openVideo(path);
    ASSERT_TRUE(waitUntil(settled, 60000));
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();
    texts.selectVideoText(textID);
    model.showInspectorSection(InspectorSection::text);
    model.updateIn(4, false);
    model.updateOut(6, false);
    ASSERT_TRUE(waitUntil(settled));
    test::runEventsFor(200);
    ASSERT_TRUE(texts.selectedVideoText().has_value());

    SelectionInspectorView& sidebar = *app.window().findChild<SelectionInspectorView*>();
    QScrollArea& scroll = sidebar.scrollArea();
    auto& track = test::namedChild<QPushButton>(sidebar, QStringLiteral("videoText.track"));
    auto& notice = test::namedChild<QWidget>(sidebar, QStringLiteral("videoText.notice"));
    ASSERT_EQ(track.text(), QStringLiteral("Привязать к движению объекта…"));
    test::scrollIntoView(track);
    ASSERT_TRUE(inView(track, scroll));
    ASSERT_FALSE(notice.isVisible());

    QTest::mouseClick(&track, Qt::LeftButton, {}, track.rect().center());

    ASSERT_TRUE(waitUntil([&] { return texts.videoTextTrackingNotice->has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return inView(notice, scroll); }))
        << "the notice at " << notice.mapTo(scroll.viewport(), QPoint(0, 0)).y() << " in a view "
        << scroll.viewport()->height() << " high";
    EXPECT_TRUE(app.window().grab().save(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/notice-reveal.png")));
}

} // namespace
} // namespace morvane
