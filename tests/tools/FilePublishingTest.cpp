/*
 * Exercises publishFile, which moves a finished staged file onto its destination, and
 * isUsableFile, which judges a file by its size. A test stages a file, calls publishFile and then
 * looks at both paths: after success the staged name is gone and the destination holds its bytes,
 * otherwise a staged file that existed is still there for the caller. Too small a file comes back
 * as an outcome other than published, while a refusal by the file system arrives as a
 * FileSystemError that carries errno. Real files, links and a FUSE mount are used, so the results
 * are those of the kernel.
 */
#include "tools/FilePublishing.h"

#include "support/FuseDrive.h"
#include "support/ProcessTestSupport.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// googletest builds a new fixture for each test, so no test sees the files of another; the folder
// is deleted with the fixture.
class FilePublishingTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes to paths under
    // a folder that was never created.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

// The floor is inclusive: 64 bytes with a minimum of 65 stay unpublished, 65 bytes with the same
// minimum go through. The last case shows that Replace::yes overwrites an old file.
TEST_F(FilePublishingTest, SizeFloorAndReplaceRule) {
    struct Case {
        qsizetype stagedBytes;
        std::int64_t minimumBytes;
        bool destinationExists;
        Replace replace;
        bool published;
    };
    const Case cases[] = {
        {0, 1, false, Replace::yes, false},  {1, 1, false, Replace::yes, true},
        {64, 65, false, Replace::no, false}, {65, 65, false, Replace::no, true},
        {10, 1, true, Replace::yes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stagedBytes << " bytes, minimum " << c.minimumBytes);
        const QString staged = path(QStringLiteral(".Morvane-staged.mp4"));
        const QString destination = path(QStringLiteral("итог.mp4"));
        // The cases share one destination name. Without this, the file published by the second
        // case would still be there when the third expects none.
        QFile::remove(destination);
        const QByteArray content(c.stagedBytes, 'n');
        writeFile(staged, content);
        if (c.destinationExists)
            writeFile(destination, "old");

        const PublishOutcome outcome = publishFile(staged, destination, c.minimumBytes, c.replace);

        EXPECT_EQ(outcome == PublishOutcome::published, c.published);
        // The staged file is consumed only by success; a file below the floor is left for the
        // caller to remove, as the end of the loop does.
        EXPECT_EQ(QFile::exists(staged), !c.published);
        if (c.published)
            EXPECT_EQ(readFile(destination), content);
        else
            EXPECT_EQ(QFile::exists(destination), c.destinationExists);
        QFile::remove(staged);
    }
}

// Replacing takes the place of what lies at the destination, leaving no second file beside it:
// a file or a link is replaced (the link's target stays), a folder is refused and kept.
TEST_F(FilePublishingTest, ReplaceTakesTheDestinationsPlaceAndLeavesNothingBehind) {
    enum class Existing { file, link, folder };
    const struct {
        const char* what;
        Existing existing;
        bool published;
    } cases[] = {
        {"a file", Existing::file, true},
        {"a link", Existing::link, true},
        {"a folder", Existing::folder, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so that the listing below shows what this case left. The
        // link's target lies in the fixture's folder and does not appear in it.
        QTemporaryDir place;
        ASSERT_TRUE(place.isValid());
        const QString staged = place.filePath(QStringLiteral(".Morvane-staged.mp4"));
        const QString destination = place.filePath(QStringLiteral("итог.mp4"));
        const QString target = path(QStringLiteral("target.mp4"));
        writeFile(staged, QByteArray(100, 'n'));
        switch (c.existing) {
        case Existing::file:
            writeFile(destination, "old");
            break;
        case Existing::link:
            writeFile(target, "the link's target");
            ASSERT_TRUE(QFile::link(target, destination));
            break;
        case Existing::folder:
            ASSERT_TRUE(QDir(place.path()).mkdir(QStringLiteral("итог.mp4")));
            break;
        }
        // Both ways out are tied to the table: returning is right only for a published case,
        // throwing only for the folder, and then with EISDIR.
        try {
            EXPECT_EQ(publishFile(staged, destination, 1, Replace::yes), PublishOutcome::published);
            EXPECT_TRUE(c.published);
        } catch (const FileSystemError& error) {
            EXPECT_FALSE(c.published);
            EXPECT_EQ(error.errorNumber(), EISDIR);
        }
        if (c.published) {
            // Reading the destination would follow a link, so the content alone could not tell a
            // replaced link from an overwritten target. This check and the one on the target
            // settle it.
            EXPECT_FALSE(QFileInfo(destination).isSymLink());
            EXPECT_EQ(readFile(destination), QByteArray(100, 'n'));
            // Hidden entries are listed too, since a leftover staged file begins with a dot and
            // would otherwise go unnoticed.
            EXPECT_EQ(QDir(place.path())
                          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("итог.mp4")});
        } else {
            EXPECT_TRUE(QFileInfo(destination).isDir());
            EXPECT_EQ(readFile(staged), QByteArray(100, 'n'));
        }
        if (c.existing == Existing::link) {
            EXPECT_EQ(readFile(target), "the link's target");
        }
    }
}

TEST_F(FilePublishingTest, NoReplaceKeepsAnExistingDestination) {
    const QString staged = path(QStringLiteral(".Тромбалка-сборка-1.mp4"));
    const QString destination = path(QStringLiteral("joined.mp4"));
    writeFile(staged, QByteArray(100, 'n'));
    writeFile(destination, "the user's file");
    try {
        (void)publishFile(staged, destination, 1, Replace::no);
        ADD_FAILURE() << "replaced an existing file";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorNumber(), EEXIST);
        // The error names the destination, the path that is in the way, and not the staged file.
        EXPECT_EQ(error.path(), destination);
    }
    EXPECT_EQ(readFile(destination), "the user's file");
    EXPECT_EQ(readFile(staged), QByteArray(100, 'n'));
}

// A FUSE drive refuses the no-replace flag itself; the name is then reserved before the move.
TEST_F(FilePublishingTest, NoReplaceOnADriveWithoutTheFlagNeverReplacesEither) {
    const FuseDrive drive(path(QStringLiteral("backing")), path(QStringLiteral("drive")));
    // Mounting depends on the machine, so a failed mount skips the test and does not fail it.
    if (!drive.isMounted())
        GTEST_SKIP() << "cannot mount a FUSE drive here: " << drive.why().toStdString();
    const QString on = path(QStringLiteral("drive/"));
    writeFile(on + QStringLiteral("probe"), "x");
    // Calls the kernel directly to prove that this drive rejects RENAME_NOREPLACE. If it took the
    // flag, publishFile would succeed without its other way of working and the rest would show
    // nothing about it.
    ASSERT_NE(::renameat2(AT_FDCWD, QFile::encodeName(on + QStringLiteral("probe")).constData(),
                          AT_FDCWD, QFile::encodeName(on + QStringLiteral("moved")).constData(),
                          RENAME_NOREPLACE),
              0);
    // errno is read straight after the failed call, before other library calls can overwrite it.
    ASSERT_EQ(errno, EINVAL) << "the drive knows the flag: nothing to test";

    const QString staged = on + QStringLiteral(".Тромбалка-сборка-1.mp4");
    writeFile(staged, QByteArray(100, 'n'));
    // First the free name: the publication must work without the flag and leave no staged file.
    EXPECT_EQ(publishFile(staged, on + QStringLiteral("joined.mp4"), 1, Replace::no),
              PublishOutcome::published);
    EXPECT_EQ(readFile(on + QStringLiteral("joined.mp4")), QByteArray(100, 'n'));
    EXPECT_FALSE(QFile::exists(staged));

    // Where the user's file is written: through the drive, or behind its back (the
    // drive learns of it only when asked, as with a file another computer writes on NFS).
    enum class Existing { throughTheDrive, behindTheDrive };
    const struct {
        const char* what;
        Existing existing;
        int errorNumber;
    } cases[] = {
        {"an existing destination", Existing::throughTheDrive, EEXIST},
        {"a destination written behind the drive's back", Existing::behindTheDrive, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString destination = on + QStringLiteral("taken.mp4");
        // Removed through the drive, which clears the file the previous case left in the backing
        // folder as well.
        QFile::remove(destination);
        // The staged name is free after the publication above, so it is written anew for each
        // case.
        writeFile(staged, QByteArray(100, 'n'));
        if (c.existing == Existing::throughTheDrive)
            writeFile(destination, "the user's file");
        if (c.existing == Existing::behindTheDrive)
            writeFile(path(QStringLiteral("backing/taken.mp4")), "the user's file");
        try {
            (void)publishFile(staged, destination, 1, Replace::no);
            ADD_FAILURE() << "published";
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber);
        }
        EXPECT_TRUE(QFileInfo::exists(staged));
        // Comparing the content, and not mere existence, also catches a reservation that emptied
        // the user's file.
        EXPECT_EQ(readFile(destination), "the user's file");
    }
}

// Both cases end in ENOENT for different reasons: the staged file is absent, or the destination's
// folder is. The destination is added to the messages to tell them apart.
TEST_F(FilePublishingTest, FailuresKeepErrno) {
    writeFile(path(QStringLiteral("staged")), "content");
    const struct {
        QString staged;
        QString destination;
        int errorNumber;
    } cases[] = {
        {path(QStringLiteral("missing")), path(QStringLiteral("out")), ENOENT},
        {path(QStringLiteral("staged")), path(QStringLiteral("no-folder/out")), ENOENT},
    };
    for (const auto& c : cases) {
        try {
            (void)publishFile(c.staged, c.destination, 1, Replace::yes);
            ADD_FAILURE() << c.destination.toStdString();
        } catch (const FileSystemError& error) {
            EXPECT_EQ(error.errorNumber(), c.errorNumber) << c.destination.toStdString();
        }
    }
    // The second case had a real staged file, and the failed move must not cost the user its
    // content.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("staged"))));
}

// The bound is strict: 64 bytes are refused and 65 accepted. A link is judged by the file it leads
// to. A folder and a missing path give false and do not throw, so callers can ask about paths that
// may not exist.
TEST_F(FilePublishingTest, UsableFilesHoldMoreThan64Bytes) {
    writeFile(path(QStringLiteral("64")), QByteArray(64, 'x'));
    writeFile(path(QStringLiteral("65")), QByteArray(65, 'x'));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("65")), path(QStringLiteral("link"))));

    EXPECT_FALSE(isUsableFile(path(QStringLiteral("64"))));
    EXPECT_TRUE(isUsableFile(path(QStringLiteral("65"))));
    EXPECT_TRUE(isUsableFile(path(QStringLiteral("link"))));
    EXPECT_FALSE(isUsableFile(path(QStringLiteral("folder"))));
    EXPECT_FALSE(isUsableFile(path(QStringLiteral("missing"))));
}

} // namespace
