#include "app/InterfaceLanguage.h"
#include "app/VideoMergePanelDialogs.h"
#include "app/WidgetDialogs.h"
#include "editor/RecentDocuments.h"
#include "support/EventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace morvane {
namespace {

// Acts on the next modal window of type `Window` once it shows (the panels run modally). The
// wait ends with the returned value unless it has acted by then.
template <typename Window> std::unique_ptr<QTimer> whenShown(std::function<void(Window&)> action) {
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto* window = qobject_cast<Window*>(QApplication::activeModalWidget())) {
            timer->stop();
            action(*window);
        }
    });
    timer->start(20);
    return poll;
}

void pressEnter(QFileDialog& panel) {
    auto* name = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    QTest::keyClick(name, Qt::Key_Return);
}

class FilePanelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InterfaceLanguage::install();
        RecentDocuments::clear();
    }

    QTemporaryDir folder;
    std::optional<QString> document;
    EditorDialogs dialogs =
        WidgetDialogs::make([] { return nullptr; }, [this] { return document; });
};

// The save panel proposes a name with double quotes; Enter saves under exactly that name,
// also when a file named like the quoted part exists, and asks in Russian before replacing.
TEST_F(FilePanelsTest, AProposedNameWithQuotesIsSavedUnderThatName) {
    document = folder.path();
    const QString name = QStringLiteral("-Фильм \"тест\" 'кавычки' 1.morvane");
    QFile(folder.filePath("тест.morvane")).open(QIODevice::WriteOnly);

    QString shownName;
    QString unexpected;
    std::unique_ptr<QTimer> question;
    const auto panel = whenShown<QFileDialog>([&](QFileDialog& shown) {
        shownName = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        // Nothing exists under the proposed name: no question may come.
        question = whenShown<QMessageBox>([&](QMessageBox& box) {
            unexpected = box.text();
            box.button(QMessageBox::No)->click();
            shown.reject();
        });
        pressEnter(shown);
    });
    EXPECT_EQ(dialogs.chooseSaveFile(QStringLiteral("Сохранить проект"), name),
              folder.filePath(name));
    EXPECT_EQ(shownName, name);
    EXPECT_EQ(unexpected, QString());
    question.reset();

    // Replacing asks Qt's question in Russian; "Нет" keeps the panel open, "Да" takes the name.
    QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
    QString asked;
    std::unique_ptr<QTimer> again;
    const auto replacing = whenShown<QFileDialog>([&](QFileDialog& shown) {
        question = whenShown<QMessageBox>([&](QMessageBox& box) {
            asked = box.text();
            box.button(QMessageBox::No)->click();
            again = whenShown<QMessageBox>(
                [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); });
            QTimer::singleShot(50, &shown, [&shown] { pressEnter(shown); });
        });
        pressEnter(shown);
    });
    EXPECT_EQ(dialogs.chooseSaveFile(QStringLiteral("Сохранить проект"), name),
              folder.filePath(name));
    EXPECT_EQ(asked, name + QStringLiteral(" уже существует.\nЗаменить его?"));

    // Names without quotes are Qt's own: the extension is added when left out.
    const auto typed = whenShown<QFileDialog>([](QFileDialog& shown) {
        shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("план"));
        pressEnter(shown);
    });
    EXPECT_EQ(dialogs.chooseSaveFile(QStringLiteral("Сохранить проект"), name),
              folder.filePath(QStringLiteral("план.morvane")));
    // Cancelling chooses nothing.
    const auto cancelled = whenShown<QFileDialog>([](QFileDialog& shown) { shown.reject(); });
    EXPECT_EQ(dialogs.chooseSaveFile(QStringLiteral("Сохранить проект"), name), std::nullopt);
}

// Panels start in the open document's folder, else where the last panel chose a file, else
// beside the most recent document, else at home; never in the working directory.
TEST_F(FilePanelsTest, PanelsStartInTheDocumentsFolderThenTheLastOneUsed) {
    QTemporaryDir other;
    QDir(folder.path()).mkpath("project");
    const QString projectFolder = folder.filePath("project");
    const QString gone = folder.filePath("gone");
    struct Case {
        const char* what;
        std::optional<QString> document;
        QString last;
        QStringList recent;
        QString expected;
    };
    const std::vector<Case> cases{
        {"the open document", projectFolder, other.path(), {}, projectFolder},
        {"no document: the last folder", std::nullopt, other.path(), {}, other.path()},
        {"a document folder that is gone", gone, other.path(), {}, other.path()},
        {"the most recent document",
         std::nullopt,
         gone,
         {gone + "/a.mp4", projectFolder + "/b.morvane"},
         projectFolder},
        {"nothing known", std::nullopt, {}, {}, QDir::homePath()},
    };
    for (const Case& each : cases)
        EXPECT_EQ(WidgetDialogs::startFolder(each.document, each.last, each.recent), each.expected)
            << each.what;

    // The real panels: the open panel starts in the document's folder and offers videos and
    // projects first; what it chooses is where the next panel starts without a document.
    QFile(other.filePath("clip.mp4")).open(QIODevice::WriteOnly);
    document = projectFolder;
    QString startedIn;
    QStringList filters;
    const auto opening = whenShown<QFileDialog>([&](QFileDialog& panel) {
        startedIn = panel.directory().absolutePath();
        filters = panel.nameFilters();
        panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(other.filePath("clip.mp4"));
        pressEnter(panel);
    });
    EXPECT_EQ(dialogs.chooseOpenFile(QStringLiteral("Открыть видео или проект Тромбалки")),
              other.filePath("clip.mp4"));
    EXPECT_EQ(startedIn, projectFolder);
    EXPECT_EQ(filters, WidgetDialogs::openFilters());
    EXPECT_TRUE(filters.value(0).contains("*.avi") && filters.value(0).contains("*.morvane"));
    EXPECT_EQ(filters.value(1), QStringLiteral("Все файлы (*)"));

    document.reset();
    const auto saving = whenShown<QFileDialog>([&](QFileDialog& panel) {
        startedIn = panel.directory().absolutePath();
        panel.reject();
    });
    dialogs.chooseSaveFile(QStringLiteral("Сохранить проект"), QStringLiteral("a.morvane"));
    EXPECT_EQ(startedIn, QDir(other.path()).absolutePath());
}

// A panel given its own folder opens there, whatever the document's folder; a save panel shows
// its button, its proposed name and its one extension, and adds that extension to a bare name.
TEST_F(FilePanelsTest, PanelsWithTheirOwnFolderOpenThere) {
    document = folder.path();
    QTemporaryDir chosen;
    const QString own = QDir(chosen.path()).absolutePath();
    QString startedIn;
    QString button;
    QString shownName;
    QStringList filters;
    const auto saving = whenShown<QFileDialog>([&](QFileDialog& panel) {
        startedIn = panel.directory().absolutePath();
        button = panel.labelText(QFileDialog::Accept);
        shownName = panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        filters = panel.nameFilters();
        panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("a"));
        pressEnter(panel);
    });
    EXPECT_EQ(dialogs.chooseSavePanelFile(
                  {QStringLiteral("Сохранить аудиофрагмент"), QStringLiteral("Сохранить"), own,
                   QStringLiteral("talk_00-01-15.mp3"), QStringLiteral("mp3")}),
              QDir(own).filePath(QStringLiteral("a.mp3")));
    EXPECT_EQ(startedIn, own);
    EXPECT_EQ(button, QStringLiteral("Сохранить"));
    EXPECT_EQ(shownName, QStringLiteral("talk_00-01-15.mp3"));
    EXPECT_EQ(filters, QStringList{QStringLiteral("*.mp3")});

    const auto opening = whenShown<QFileDialog>([&](QFileDialog& panel) {
        startedIn = panel.directory().absolutePath();
        panel.reject();
    });
    dialogs.choosePanelFile(
        {QStringLiteral("Выбрать видео для извлечения аудио"), QStringLiteral("Выбрать"), {}, own});
    EXPECT_EQ(startedIn, own);
}

TEST_F(FilePanelsTest, TheSeveralFilesPanelGivesEveryChosenFile) {
    for (const char* name : {"дубль 1.wav", "дубль 2.wav"}) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QString title;
    QString button;
    const auto choosing = whenShown<QFileDialog>([&](QFileDialog& panel) {
        title = panel.windowTitle();
        button = panel.labelText(QFileDialog::Accept);
        panel.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QStringLiteral("\"дубль 1.wav\" \"дубль 2.wav\""));
        pressEnter(panel);
    });
    const QStringList chosen = dialogs.choosePanelFiles(
        {QStringLiteral("Записи для замены звука"), QStringLiteral("Добавить"), {}, folder.path()});
    EXPECT_EQ(chosen, (QStringList{folder.filePath(QStringLiteral("дубль 1.wav")),
                                   folder.filePath(QStringLiteral("дубль 2.wav"))}));
    EXPECT_EQ(title, QStringLiteral("Записи для замены звука"));
    EXPECT_EQ(button, QStringLiteral("Добавить"));

    const auto cancelling = whenShown<QFileDialog>([](QFileDialog& panel) { panel.reject(); });
    EXPECT_TRUE(dialogs
                    .choosePanelFiles({QStringLiteral("Записи для замены звука"),
                                       QStringLiteral("Добавить"),
                                       {},
                                       folder.path()})
                    .isEmpty());
}

// A typed name holding double quotes is that one file when it exists, in the join window's
// "Добавить видео" panel and the editor's open panels; a quoted list still chooses its files,
// and a quoted name that names no file leaves "Добавить" disabled.
TEST_F(FilePanelsTest, ATypedNameWithQuotesThatExistsIsChosen) {
    const QString quoted = QStringLiteral("Фильм \"тест\".mp4");
    // `тест` is what a list reading of the name looks for.
    for (const QString& name :
         {quoted, QStringLiteral("тест"), QStringLiteral("a.mp4"), QStringLiteral("b.mp4")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("video");
    }
    const VideoMergeDialogs merge = VideoMergePanelDialogs::make([] { return nullptr; });
    const std::function<QStringList()> panels[] = {
        merge.chooseFiles,
        [this] {
            return dialogs.choosePanelFiles({QStringLiteral("Записи для замены звука"),
                                             QStringLiteral("Добавить"),
                                             {},
                                             folder.path()});
        },
        [this] {
            const std::optional<QString> chosen = dialogs.choosePanelFile(
                {QStringLiteral("Выбрать видео"), QStringLiteral("Выбрать"), {}, folder.path()});
            return chosen ? QStringList{*chosen} : QStringList();
        },
    };
    struct Case {
        QString typed;
        QStringList chosen;
        bool single;
    };
    const Case cases[] = {
        {quoted, {folder.filePath(quoted)}, true},
        {QStringLiteral("\"a.mp4\" \"b.mp4\""),
         {folder.filePath(QStringLiteral("a.mp4")), folder.filePath(QStringLiteral("b.mp4"))},
         false},
        {QStringLiteral("Фильм \"нет\".mp4"), {}, true},
    };
    for (std::size_t panel = 0; panel < std::size(panels); ++panel)
        for (const Case& c : cases) {
            if (panel == 2 && !c.single)
                continue;
            SCOPED_TRACE(std::to_string(panel) + ": " + c.typed.toStdString());
            bool enabled = false;
            const auto typing = whenShown<QFileDialog>([&](QFileDialog& shown) {
                shown.setDirectory(folder.path());
                test::runEventsFor(100);
                shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(c.typed);
                // The folder's listing and the selection that follows the name come later.
                test::runEventsFor(300);
                QAbstractButton* accept =
                    shown.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
                enabled = accept->isEnabled();
                if (enabled)
                    accept->click();
                else
                    shown.reject();
            });
            EXPECT_EQ(panels[panel](), c.chosen);
            EXPECT_EQ(enabled, !c.chosen.isEmpty());
        }
}

} // namespace
} // namespace morvane
