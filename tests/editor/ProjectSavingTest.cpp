#include "editor/EditorViewModel.h"

#include "document/ProjectFile.h"
#include "editor/EditorTestOptions.h"
#include "editor/RecentDocuments.h"
#include "platform/Uuid.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace morvane {
namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sets a file's modification time `secondsAgo` before now.
void age(const QString& path, int secondsAgo) {
    const utimbuf times{::time(nullptr) - secondsAgo, ::time(nullptr) - secondsAgo};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

QStringList hiddenFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

class ProjectSavingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        model.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
            return saveAnswer;
        };
    }

    void open(const QString& path) {
        ASSERT_TRUE(test::openAndLoad(model, path));
        ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    }

    QString leftoverOf(const QString& projectName, const QString& identity) {
        return folder.filePath(u'.' + projectName + QStringLiteral(".Morvane-save-") + identity +
                               QStringLiteral(".tmp"));
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/saving-XXXXXX")};
    EditorViewModel model{test::editorOptions()};
    std::optional<QString> saveAnswer;
};

// A save onto a full disk keeps the previous file and says in Russian that the disk is full,
// naming the project; no staged file stays behind.
TEST_F(ProjectSavingTest, AFullDiskKeepsTheOldFileAndSaysSo) {
    const QString disk = folder.filePath(QStringLiteral("disk"));
    test::SmallDisk small(disk);
    if (!small.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << small.why().toStdString();
    open(test::MediaFixtures::standard());
    const QString project = disk + QStringLiteral("/проект.morvane");
    saveAnswer = project;
    model.saveProject(false);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    const QByteArray saved = contents(project);
    ASSERT_FALSE(saved.isEmpty());

    // Fill the disk to the last byte.
    {
        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    model.updateIn(1.0);
    model.addSegment();
    model.saveProject(false);
    ASSERT_TRUE(model.alert->has_value());
    EXPECT_EQ(model.alert.get()->title, QStringLiteral("Не удалось сохранить проект"));
    EXPECT_EQ(
        model.alert.get()->message,
        QStringLiteral("Не удалось записать файл «%1»: на диске недостаточно места.").arg(project));
    EXPECT_EQ(contents(project), saved);
    EXPECT_TRUE(model.isProjectDirty.get());
    EXPECT_EQ(hiddenFiles(disk),
              (QStringList{QStringLiteral("filler"), QStringLiteral("проект.morvane")}));
}

// A video named with 125 Cyrillic letters: the save panel proposes a project name that fits
// the file system's 255 bytes, cut at a letter, and the project is saved under it.
TEST_F(ProjectSavingTest, TheProposedNameOfALongNamedVideoFits) {
    const QString letters = QString(125, QChar(0x0436)); // ж
    const QString video = folder.filePath(letters + QStringLiteral(".mp4"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), video));
    open(video);
    QString proposed;
    model.dialogs.chooseSaveFile = [&](const QString&, const QString& name) {
        proposed = name;
        return std::optional<QString>(folder.filePath(name));
    };
    model.saveProject(false);
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".morvane"))) << proposed.toStdString();
    EXPECT_TRUE(proposed.startsWith(QString(120, QChar(0x0436))));
    EXPECT_LE(proposed.toUtf8().size(), 255);
    EXPECT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(proposed)));
}

// Staged saves are hidden, carry the project's name and our mark, and fit the file system's
// 255-byte names even for a long Cyrillic project name.
TEST_F(ProjectSavingTest, StagedNamesAreHiddenOursAndFit) {
    const QString plain = ProjectFile::stagedPath(folder.filePath(QStringLiteral("p.morvane")));
    const QString name = QFileInfo(plain).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral(".p.morvane.Morvane-save-"))) << name.toStdString();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".tmp")));
    EXPECT_TRUE(Uuid::parse(name.mid(24, 36)).has_value()) << name.toStdString();
    EXPECT_NE(ProjectFile::stagedPath(folder.filePath(QStringLiteral("p.morvane"))), plain);

    const QString longName = QString(120, QChar(0x0436)) + QStringLiteral(".morvane");
    const QString staged = QFileInfo(ProjectFile::stagedPath(folder.filePath(longName))).fileName();
    EXPECT_LE(QFile::encodeName(staged).size(), 255);
    EXPECT_TRUE(staged.startsWith(QStringLiteral(".") + QString(100, QChar(0x0436)) +
                                  QStringLiteral(".Morvane-save-")))
        << staged.toStdString();
    ProjectFile::write(folder.filePath(longName), "{}");
    EXPECT_EQ(contents(folder.filePath(longName)), "{}");
}

// What a save killed half-way left beside the project is removed by the next save and by the
// next opening of that project: only our staged files of that project, owned by this user and
// older than this program.
TEST_F(ProjectSavingTest, LeftoversOfInterruptedSavesAreRemovedOnSaveAndOpen) {
    const QString source = folder.filePath(QStringLiteral("v.mp4"));
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
    open(source);
    const QString project = folder.filePath(QStringLiteral("p.morvane"));
    const QString uuid = Uuid::text(QUuid::createUuid());
    const QString old = leftoverOf(QStringLiteral("p.morvane"), uuid);
    const QString fresh = leftoverOf(QStringLiteral("p.morvane"), Uuid::text(QUuid::createUuid()));
    const QString otherProject = leftoverOf(QStringLiteral("q.morvane"), uuid);
    const QString notOurs = leftoverOf(QStringLiteral("p.morvane"), QStringLiteral("x"));
    const QString othersFile = leftoverOf(QStringLiteral("p.morvane"), uuid.toLower());
    for (const QString& path : {old, fresh, otherProject, notOurs, othersFile})
        write(path, "{\"version\":");
    for (const QString& path : {old, otherProject, notOurs, othersFile})
        age(path, 3600);
    const bool canGiveAway =
        ::geteuid() == 0 && ::chown(QFile::encodeName(othersFile).constData(), 65534, 65534) == 0;

    saveAnswer = project;
    model.saveProject(false);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh)) << "a save of another running editor";
    EXPECT_TRUE(QFile::exists(otherProject));
    EXPECT_TRUE(QFile::exists(notOurs));
    if (canGiveAway) {
        EXPECT_TRUE(QFile::exists(othersFile));
        ASSERT_EQ(::chown(QFile::encodeName(othersFile).constData(), ::geteuid(), ::getegid()), 0);
    }
    QFile::remove(othersFile);

    // Opening the project removes an old leftover too.
    model.closeVideo();
    write(old, "{");
    age(old, 3600);
    open(project);
    EXPECT_EQ(model.projectURL.get(), project);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));

    // Saves of a project opened through a link are staged beside the file the link leads to:
    // that is where its leftovers are looked for.
    model.closeVideo();
    write(old, "{");
    age(old, 3600);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("links")));
    const QString link = folder.filePath(QStringLiteral("links/link.morvane"));
    ASSERT_TRUE(QFile::link(project, link));
    open(link);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(fresh));
}

// A project saved for the first time, and one saved under a new name, appear in the recent
// files at once.
TEST_F(ProjectSavingTest, AFirstSaveIsARecentDocument) {
    RecentDocuments::clear();
    EditorViewModel recording{test::editorOptions({}, true)};
    recording.dialogs.chooseSaveFile = [this](const QString&, const QString&) {
        return saveAnswer;
    };
    ASSERT_TRUE(test::openAndLoad(recording, test::MediaFixtures::standard()));
    saveAnswer = folder.filePath(QStringLiteral("first.morvane"));
    recording.saveProject(false);
    EXPECT_EQ(RecentDocuments::paths().value(0), *saveAnswer);
    saveAnswer = folder.filePath(QStringLiteral("second.morvane"));
    recording.saveProject(true);
    EXPECT_EQ(RecentDocuments::paths().mid(0, 2),
              (QStringList{*saveAnswer, folder.filePath(QStringLiteral("first.morvane"))}));
}

} // namespace
} // namespace morvane
