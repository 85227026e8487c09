#include "merge/views/VideoMergeView.h"

#include "../editing/VideoMergeFixture.h"
#include "controls/ElidedLabel.h"
#include "controls/SegmentedPicker.h"
#include "core/TimecodeFormatter.h"
#include "merge/editing/VideoMergeModel.h"
#include "merge/views/VideoMergeFileList.h"
#include "merge/views/VideoMergeRow.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/VirtualScreen.h"
#include "tools/ToolLocator.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace morvane {
namespace {

using test::waitUntil;

const QString fewerThanTwo = QStringLiteral("Добавьте не менее двух видео. Автоматический режим "
                                            "выберет способ склейки после проверки дорожек.");
const QString refusalTail = QStringLiteral(" Выберите автоматический режим или совместимый MP4.");

// The window over a real join model: files are inspected by the real ffprobe, joins run the
// real ffmpeg. Its "Закрыть" hides it as the editor's sheet does.
class VideoMergeViewTest : public ::testing::Test {
protected:
    VideoMergeViewTest() {
        model.dialogs.reveal = [this](const QString& path) { revealed << path; };
        view = std::make_unique<VideoMergeView>(model, [this] {
            ++closes;
            view->hide();
        });
        view->show();
        settle();
    }

    // The window redraws once per turn of the event loop.
    static void settle() { QTest::qWait(30); }
    bool idle() {
        const bool done = waitUntil([this] { return !model.isWorking(); });
        settle();
        return done;
    }
    // The files, added in one go and inspected.
    void load(const QStringList& paths) {
        model.add(paths);
        ASSERT_TRUE(idle());
        ASSERT_EQ(model.sources->size(), std::size_t(paths.size()));
    }
    void loadCopies(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths << files.video(name);
        load(paths);
    }
    QStringList names() const {
        QStringList result;
        for (const MergeSource& source : model.sources.get())
            result << QFileInfo(source.url.toLocalFile()).fileName();
        return result;
    }
    QUuid idOf(const QString& name) const {
        for (const MergeSource& source : model.sources.get())
            if (QFileInfo(source.url.toLocalFile()).fileName() == name)
                return source.id;
        return {};
    }
    VideoMergeRow& row(int index) { return *view->rows().at(std::size_t(index)); }
    // Keeps the model adding until cancelled: the next add waits in a stand-in ffprobe.
    void startStalledAdd() {
        const QString ffprobe = files.stalling(QStringLiteral("ffprobe"), QStringLiteral("*slow*"));
        model.locateTools = [ffprobe] {
            MediaTools tools = ToolLocator::locateMediaTools();
            tools.ffprobe = ffprobe;
            return tools;
        };
        model.add({files.video(QStringLiteral("slow.mp4"))});
        ASSERT_TRUE(waitUntil([this] { return files.stalledProcess() != 0; }));
        settle();
        ASSERT_TRUE(model.isWorking());
    }
    void stopStalledAdd() {
        model.cancel();
        ASSERT_TRUE(idle());
        model.locateTools = &ToolLocator::locateMediaTools;
    }

    // A drop of `data` onto `target`, made by hand as the window system delivers it: the drop
    // goes to the widget that took the drag's entry, and only when one did.
    static bool drop(QWidget& target, QMimeData& data) {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(20, 20), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent event(QPointF(20, 20), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }
    static std::unique_ptr<QMimeData> urls(const QList<QUrl>& list) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(list);
        return data;
    }

    test::VideoMergeFiles files;
    VideoMergeModel model;
    std::unique_ptr<VideoMergeView> view;
    int closes = 0;
    QStringList revealed;
};

TEST_F(VideoMergeViewTest, AnEmptyOrSingleListShowsThePlaceholderAndAsksForTwoVideos) {
    EXPECT_EQ(view->size().width(), VideoMergeView::width);
    EXPECT_TRUE(view->fileList().placeholder().isVisible());
    EXPECT_EQ(view->summaryText().text(), QStringLiteral("0 видео · 00:00:00.000"));
    EXPECT_FALSE(view->clearButton().isEnabled());
    EXPECT_EQ(view->modeLine(0).text(), fewerThanTwo);
    EXPECT_FALSE(view->modeLine(1).isVisible());
    EXPECT_EQ(view->folderText().fullText(), QStringLiteral("Папка будет выбрана при сохранении"));
    EXPECT_FALSE(view->exportButton().isEnabled());
    EXPECT_FALSE(view->progressSection().isVisible());
    EXPECT_FALSE(view->errorArea().isVisible());
    EXPECT_FALSE(view->revealButton().isVisible());

    loadCopies({QStringLiteral("one.mp4")});
    EXPECT_FALSE(view->fileList().placeholder().isVisible());
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(view->modeLine(0).text(), fewerThanTwo);
    EXPECT_EQ(view->summaryText().text(),
              QStringLiteral("1 видео · ") +
                  TimecodeFormatter::string(model.sources->front().info.duration, true));
    EXPECT_TRUE(view->clearButton().isEnabled());
    EXPECT_FALSE(view->exportButton().isEnabled());

    QTest::mouseClick(&view->clearButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.sources->empty());
    EXPECT_TRUE(view->rows().empty());
    EXPECT_TRUE(view->fileList().placeholder().isVisible());
}

// Two copies of one video join by stream copy; with a video of another frame size they can be
// joined only by a re-encode, which the automatic mode chooses and the lossless mode refuses.
TEST_F(VideoMergeViewTest, TheModeDescriptionSaysHowTheListWillBeJoined) {
    const QString standard = files.video(QStringLiteral("a.mp4"));
    const QString same = files.video(QStringLiteral("b.mp4"));
    const QString odd = test::MediaFixtures::oddSize();
    struct Case {
        const char* name;
        QStringList paths;
        int mode;
        QString symbol;
        QStringList lines;
        bool orange;
    };
    const QStringList reasons = [&] {
        load({standard, odd});
        const QStringList all = model.reasons();
        model.clear();
        return all;
    }();
    ASSERT_FALSE(reasons.isEmpty());
    const std::vector<Case> cases{
        {"stream copy",
         {standard, same},
         0,
         QStringLiteral("checkmark.shield"),
         {QStringLiteral("Совместимы · копирование видео и выбранного звука без перекодирования "
                         "· MP4")},
         false},
        {"automatic re-encode",
         {standard, odd},
         0,
         QString(),
         {QStringLiteral("H.264 / AAC · 320 × 240 · 30.00 fps по первому видео. Другие пропорции "
                         "вписываются с полями."),
          QStringLiteral("Одна выбранная аудиодорожка, стерео 48 кГц. Если звука нет — тишина. "
                         "Главы и встроенные дорожки субтитров не переносятся."),
          reasons.front()},
         false},
        {"lossless refused",
         {standard, odd},
         1,
         QString(),
         {reasons.join(u' ') + refusalTail},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.clear();
        load(c.paths);
        QTest::mouseClick(&view->modePicker().segment(c.mode), Qt::LeftButton);
        settle();
        EXPECT_EQ(model.mode.get(), VideoMergeModes::allCases.at(std::size_t(c.mode)));
        EXPECT_EQ(view->modeDescription().symbol, c.symbol);
        QStringList shown;
        for (int i = 0; i < 3; ++i)
            if (view->modeLine(i).isVisible())
                shown << view->modeLine(i).text();
        EXPECT_EQ(shown, c.lines);
        EXPECT_EQ(view->modeDescription().lines.front().tone ==
                      VideoMergeModeDescription::Tone::warning,
                  c.orange);
        EXPECT_EQ(view->exportButton().isEnabled(), !c.orange);
    }
}

TEST(VideoMergeViewPercent, TheProgressIsCutToWholePercents) {
    const std::vector<std::pair<double, QString>> cases{{0, QStringLiteral("0 %")},
                                                        {0.425, QStringLiteral("42 %")},
                                                        {0.999, QStringLiteral("99 %")},
                                                        {1, QStringLiteral("100 %")},
                                                        {std::nan(""), QStringLiteral("0 %")}};
    for (const auto& [progress, text] : cases)
        EXPECT_EQ(VideoMergeView::percentText(progress), text) << progress;
}

// While the model adds, everything that would change the list or close the window is off and
// only "Отмена" is offered; a join that ends shows "Готово" and the file manager's button.
TEST_F(VideoMergeViewTest, WhileWorkingOnlyCancelIsOfferedAndTheWindowStays) {
    loadCopies({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    EXPECT_TRUE(view->exportButton().isEnabled());
    ASSERT_NO_FATAL_FAILURE(startStalledAdd());

    EXPECT_TRUE(view->cancelButton().isVisible());
    EXPECT_FALSE(view->closeButton().isVisible());
    EXPECT_FALSE(view->exportButton().isVisible());
    EXPECT_TRUE(view->progressSection().isVisible());
    EXPECT_EQ(view->statusText().fullText(), QStringLiteral("Проверяю 1 / 1 · slow.mp4"));
    EXPECT_EQ(view->percentLabel().text(), QStringLiteral("0 %"));
    for (QWidget* control : std::initializer_list<QWidget*>{
             &view->addButton(), &view->clearButton(), &view->modePicker(), &view->normalizeBox(),
             &view->changeFolderButton(), &row(0), &row(1)})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(row(1).upButton().isEnabled());
    EXPECT_FALSE(row(0).soundPicker().isEnabled());

    view->reject();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QCloseEvent closing;
    QApplication::sendEvent(view.get(), &closing);
    EXPECT_FALSE(closing.isAccepted());
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(view->isVisible());

    QTest::mouseClick(&view->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.status.get(), QStringLiteral("Добавление остановлено"));
    model.locateTools = &ToolLocator::locateMediaTools;
    EXPECT_FALSE(view->progressSection().isVisible());
    EXPECT_TRUE(view->closeButton().isVisible());
    EXPECT_TRUE(row(0).isEnabled());

    const QString output = files.folder() + QStringLiteral("/joined.mp4");
    model.exportTo(output);
    ASSERT_TRUE(idle());
    ASSERT_EQ(model.outputURL.get(), std::optional<QString>(output))
        << model.error->value_or(QString()).toStdString();
    EXPECT_TRUE(view->doneLabel().isVisible());
    EXPECT_TRUE(view->revealButton().isVisible());
    EXPECT_EQ(view->folderText().fullText(), files.folder());
    QTest::mouseClick(&view->revealButton(), Qt::LeftButton);
    EXPECT_EQ(revealed, QStringList{output});

    // Idle, Escape is "Закрыть".
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(VideoMergeViewTest, RowsShowTheirFileMoveWithTheArrowsAndPickTheirSound) {
    loadCopies({QStringLiteral("only.mp4")});
    EXPECT_FALSE(row(0).upButton().isEnabled());
    EXPECT_FALSE(row(0).downButton().isEnabled());
    model.clear();

    const QString silent = files.folder() + QStringLiteral("/silent.mp4");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::noAudio(), silent));
    const QString two = files.folder() + QStringLiteral("/two.mkv");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::twoAudioStreams(), two));
    load({files.video(QStringLiteral("a.mp4")), silent, two});
    settle();

    struct Arrows {
        bool up;
        bool down;
    };
    const std::vector<Arrows> arrows{{false, true}, {true, true}, {true, false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row(i).positionText().text(), QString::number(i + 1));
        EXPECT_EQ(row(i).upButton().isEnabled(), arrows[std::size_t(i)].up) << i;
        EXPECT_EQ(row(i).downButton().isEnabled(), arrows[std::size_t(i)].down) << i;
    }
    const MergeSource& first = model.sources->front();
    EXPECT_EQ(row(0).nameText().fullText(), QStringLiteral("a.mp4"));
    EXPECT_EQ(row(0).nameText().toolTip(), first.url.toLocalFile());
    EXPECT_EQ(row(0).detailsText().text(), first.info.resolutionText() + QStringLiteral(" · ") +
                                               first.info.frameRateText() + QStringLiteral(" · ") +
                                               first.info.videoCodec + QStringLiteral(" · ") +
                                               TimecodeFormatter::string(first.info.duration));
    EXPECT_EQ(row(0).upButton().toolTip(), QStringLiteral("Выше"));
    EXPECT_EQ(row(0).downButton().toolTip(), QStringLiteral("Ниже"));
    EXPECT_EQ(row(0).removeButton().toolTip(), QStringLiteral("Удалить из списка"));

    // A file without sound shows the text in place of the picker.
    EXPECT_FALSE(row(1).soundPicker().isVisible());
    EXPECT_TRUE(row(1).noSoundText().isVisible());
    EXPECT_EQ(row(1).noSoundText().text(), QStringLiteral("Без звука"));

    QComboBox& picker = row(2).soundPicker();
    EXPECT_TRUE(picker.isVisible());
    EXPECT_FALSE(row(2).noSoundText().isVisible());
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Звук для two.mkv"));
    const MergeSource& withTwo = model.sources->at(2);
    ASSERT_EQ(picker.count(), 3);
    EXPECT_EQ(picker.itemText(0), QStringLiteral("Без звука"));
    EXPECT_EQ(picker.itemData(0).toInt(), -1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(picker.itemText(i + 1), withTwo.info.audioTracks[std::size_t(i)].title());
        EXPECT_EQ(picker.itemData(i + 1).toInt(), withTwo.info.audioTracks[std::size_t(i)].id);
    }
    EXPECT_EQ(picker.currentData().toInt(), *withTwo.audioIndex);

    // Choosing "Без звука" takes the file's sound away; then the picker shows it.
    const QUuid twoID = withTwo.id;
    picker.activated(0);
    settle();
    EXPECT_FALSE(model.sources->at(2).audioIndex.has_value());
    EXPECT_EQ(picker.currentText(), QStringLiteral("Без звука"));
    picker.setCurrentIndex(2);
    picker.activated(2);
    settle();
    EXPECT_EQ(model.sources->at(2).audioIndex, std::optional<int>(picker.itemData(2).toInt()));

    // The arrows move the row, which keeps its widgets.
    VideoMergeRow* moved = &row(2);
    QTest::mouseClick(&moved->upButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(names(), (QStringList{"a.mp4", "two.mkv", "silent.mp4"}));
    EXPECT_EQ(&row(1), moved);
    EXPECT_EQ(moved->id(), twoID);
    EXPECT_EQ(moved->positionText().text(), QStringLiteral("2"));
    EXPECT_TRUE(moved->downButton().isEnabled());
    QTest::mouseClick(&row(0).removeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(names(), (QStringList{"two.mkv", "silent.mp4"}));
    EXPECT_EQ(view->rows().size(), 2u);
}

TEST_F(VideoMergeViewTest, LevellingIsOfferedOnlyWhenSomeFileGivesSound) {
    const QString silent = files.folder() + QStringLiteral("/silent.mp4");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::noAudio(), silent));
    load({silent, files.video(QStringLiteral("a.mp4"))});
    QCheckBox& levelling = view->normalizeBox();
    EXPECT_TRUE(levelling.isEnabled());
    EXPECT_FALSE(view->normalizeNote().isVisible());
    QTest::mouseClick(&levelling, Qt::LeftButton);
    settle();
    EXPECT_TRUE(model.normalizeAudio);
    EXPECT_TRUE(view->normalizeNote().isVisible());
    EXPECT_EQ(view->modeLine(0).text(), QStringLiteral("H.264 / AAC · 320 × 240 · 30.00 fps по "
                                                       "первому видео. Другие пропорции "
                                                       "вписываются с полями."));

    row(1).soundPicker().activated(0);
    settle();
    EXPECT_FALSE(levelling.isEnabled()) << "no file has a chosen sound";
}

TEST_F(VideoMergeViewTest, DroppedFilesAreAddedInOneGoInDropOrder) {
    const QList<QUrl> dropped{QUrl::fromLocalFile(files.video(QStringLiteral("c.mp4"))),
                              QUrl::fromLocalFile(files.video(QStringLiteral("a.mp4"))),
                              QUrl::fromLocalFile(files.video(QStringLiteral("b.mp4")))};
    VideoMergeFileList& list = view->fileList();

    auto hovering = urls(dropped);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, hovering.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(list.isTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&list, &leave);
    EXPECT_FALSE(list.isTargeted());

    QMimeData text;
    text.setText(files.video(QStringLiteral("a.mp4")));
    EXPECT_FALSE(drop(list, text));
    auto none = urls({});
    EXPECT_FALSE(drop(list, *none));
    settle();
    EXPECT_FALSE(model.isWorking());

    // All three reach one add: a second add during the first would be refused.
    EXPECT_TRUE(drop(list, *urls(dropped)));
    EXPECT_TRUE(model.isWorking());
    ASSERT_TRUE(idle());
    EXPECT_EQ(names(), (QStringList{"c.mp4", "a.mp4", "b.mp4"}));
    EXPECT_FALSE(model.error->has_value());

    // A URL that names no local file reaches the model, which says why it is not added.
    EXPECT_TRUE(drop(list, *urls({QUrl(QStringLiteral("https://example.com/clip.mp4"))})));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.sources->size(), 3u);
    EXPECT_EQ(model.error.get(),
              std::optional<QString>(QStringLiteral("«clip.mp4»: Выберите локальный видеофайл.")));

    ASSERT_NO_FATAL_FAILURE(startStalledAdd());
    const QList<QUrl> late{QUrl::fromLocalFile(files.video(QStringLiteral("d.mp4")))};
    EXPECT_FALSE(drop(list, *urls(late)));
    EXPECT_FALSE(view->handleFiles(late));
    QDragEnterEvent busy(QPoint(20, 20), Qt::CopyAction, hovering.get(), Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(&list, &busy);
    EXPECT_FALSE(busy.isAccepted());
    ASSERT_NO_FATAL_FAILURE(stopStalledAdd());
    EXPECT_EQ(model.sources->size(), 3u);
}

// A row dragged onto another takes the place of that row; the drop goes by the row the window
// remembers, never by the text the drag carries.
TEST_F(VideoMergeViewTest, ARowDroppedOntoAnotherMovesToItsPlace) {
    struct Case {
        const char* dragged;
        const char* target;
        QStringList order;
    };
    const std::vector<Case> cases{
        {"A.mp4", "C.mp4", {"B.mp4", "C.mp4", "A.mp4", "D.mp4"}},
        {"D.mp4", "B.mp4", {"A.mp4", "D.mp4", "B.mp4", "C.mp4"}},
        {"B.mp4", "B.mp4", {"A.mp4", "B.mp4", "C.mp4", "D.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dragged + std::string(" onto ") + c.target);
        model.clear();
        loadCopies({"A.mp4", "B.mp4", "C.mp4", "D.mp4"});
        const std::vector<VideoMergeRow*> before = view->rows();
        std::unique_ptr<QMimeData> data(view->startRowDrag(idOf(c.dragged)));
        EXPECT_EQ(view->draggingID(), std::optional<QUuid>(idOf(c.dragged)));
        VideoMergeRow* target = nullptr;
        for (VideoMergeRow* row : before)
            if (row->id() == idOf(c.target))
                target = row;
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(drop(*target, *data));
        settle();
        EXPECT_EQ(names(), c.order);
        EXPECT_FALSE(view->draggingID().has_value());
        std::vector<VideoMergeRow*> after = view->rows();
        std::sort(after.begin(), after.end());
        std::vector<VideoMergeRow*> sorted = before;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(after, sorted) << "the rows keep their widgets";
    }

    // Without a remembered row, and for another program's text, nothing moves.
    std::unique_ptr<QMimeData> stale(view->startRowDrag(idOf("A.mp4")));
    ASSERT_TRUE(view->performRowDrop(idOf("A.mp4")));
    EXPECT_FALSE(drop(row(3), *stale));
    QMimeData text;
    text.setText(idOf("A.mp4").toString());
    std::unique_ptr<QMimeData> pending(view->startRowDrag(idOf("A.mp4")));
    EXPECT_FALSE(drop(row(3), text));
    EXPECT_EQ(names(), (QStringList{"A.mp4", "B.mp4", "C.mp4", "D.mp4"}));
    EXPECT_TRUE(view->draggingID().has_value()) << "a refused drop forgets nothing";
}

const char* dragSceneVariable = "MORVANE_MERGE_LIST_DRAG_SCENE";

// The virtual screen into the build folder as `name`.png, for review.
void screenshot(const QString& name) {
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"),
                  QCoreApplication::applicationDirPath() + u'/' + name + QStringLiteral(".png")});
    import.waitForFinished(60000);
}

// A drag held near an edge of the rows' view scrolls them, and stops at once when it moves away;
// no drag, no scrolling.
TEST_F(VideoMergeViewTest, ADragHeldNearAnEdgeScrollsTheRows) {
    if (!qEnvironmentVariable(dragSceneVariable).isEmpty())
        GTEST_SKIP();
    loadCopies({"A.mp4", "B.mp4", "C.mp4", "D.mp4", "E.mp4"});
    VideoMergeFileList& list = view->fileList();
    QWidget* viewport = list.scroller().viewport();
    QScrollBar* bar = list.scroller().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "five rows are taller than the view";
    std::unique_ptr<QMimeData> data(view->startRowDrag(idOf("A.mp4")));
    // As the window system delivers it: an entry into the widget, then a move; whether the
    // widget takes the drop there.
    const auto hover = [&](QWidget& over, QPoint at) {
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&over, &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&over, &move);
        return enter.isAccepted() && move.isAccepted();
    };
    // Over a row near the bottom edge: down until the end.
    VideoMergeRow& bottom = row(1);
    hover(bottom, bottom.mapFrom(viewport, QPoint(40, viewport->height() - 6)));
    EXPECT_TRUE(list.isAutoScrolling());
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !list.isAutoScrolling(); }, 1000)) << "it stops at the end";
    // Over the list near the top edge (in the margin above the first row shown): up, and no
    // drop there; moved to the middle, it stops there.
    EXPECT_FALSE(hover(list, list.mapFromGlobal(viewport->mapToGlobal(QPoint(4, 2)))));
    ASSERT_TRUE(list.isAutoScrolling());
    ASSERT_TRUE(waitUntil([&] { return bar->value() < bar->maximum() - 20; }, 5000));
    hover(list, list.mapFromGlobal(viewport->mapToGlobal(QPoint(4, viewport->height() / 2))));
    EXPECT_FALSE(list.isAutoScrolling());
    const int stopped = bar->value();
    test::runEventsFor(200);
    EXPECT_EQ(bar->value(), stopped);
    // A drag that leaves the list stops it as well.
    hover(list, list.mapFromGlobal(viewport->mapToGlobal(QPoint(4, 2))));
    ASSERT_TRUE(list.isAutoScrolling());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&list, &leave);
    EXPECT_TRUE(waitUntil([&] { return !list.isAutoScrolling(); }, 1000));
}

// Runs in a child process on a virtual screen: five rows in a view that shows three; the last
// row is pressed, carried up to the top edge of the view and held there while the rows scroll
// to the top, then let go without another move. It lands at the top.
TEST_F(VideoMergeViewTest, OneDragCarriesTheLastRowToTheTop) {
    if (qEnvironmentVariable(dragSceneVariable).isEmpty())
        GTEST_SKIP() << "run by VideoMergeListDragJourney on a virtual screen";
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    loadCopies({"A.mp4", "B.mp4", "C.mp4", "D.mp4", "E.mp4"});
    VideoMergeFileList& list = view->fileList();
    QWidget* viewport = list.scroller().viewport();
    QScrollBar* bar = list.scroller().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "five rows are taller than the view";
    bar->setValue(bar->maximum());
    test::runEventsFor(300);
    VideoMergeRow& last = row(4);
    // On the row's grip, left of its name; the top edge band of the view, over the first row
    // once the rows are at the top.
    const QPoint from = last.mapToGlobal(QPoint(14, last.height() / 2));
    const QPoint to = viewport->mapToGlobal(QPoint(14, 20));
    const auto at = [](QPoint point) {
        return QStringLiteral("xdotool mousemove %1 %2; sleep 0.15; ")
            .arg(point.x())
            .arg(point.y());
    };
    QString script = at(from) + QStringLiteral("xdotool mousedown 1; sleep 0.2; ");
    for (int step = 1; step <= 5; ++step)
        script += at(from + (to - from) * step / 5);
    // Held at the edge while the rows scroll, then let go where it stands.
    script += QStringLiteral("sleep 3; xdotool mouseup 1");
    screenshot(QStringLiteral("merge-list-drag-1-before"));
    QProcess pointer;
    // The drag runs its own event loop inside this one: the pointer moves from another process.
    pointer.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(pointer.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return pointer.state() == QProcess::NotRunning; }, 30000));
    settle();
    screenshot(QStringLiteral("merge-list-drag-2-after"));
    EXPECT_EQ(names(), (QStringList{"E.mp4", "A.mp4", "B.mp4", "C.mp4", "D.mp4"}));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(list.isAutoScrolling());
}

TEST(VideoMergeListDragJourney, OneDragCarriesTheLastRowToTheTop) {
    test::expectSceneToPass(dragSceneVariable, QStringLiteral("1"),
                            QStringLiteral("VideoMergeViewTest.OneDragCarriesTheLastRowToTheTop"));
}

} // namespace
} // namespace morvane
