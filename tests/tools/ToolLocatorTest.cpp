/*
 * Checks the search for command-line tools in two stages: building the ordered list of candidate
 * paths, then picking the first one that can be run. The list tests use made-up folders and touch
 * no files, the picking test builds a small tree of its own, and the last test needs ffmpeg and
 * ffprobe installed on the machine.
 */
#include "tools/ToolLocator.h"

#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

TEST(ToolLocatorTest, CandidatesInSearchOrder) {
    const QStringList paths = ToolLocator::candidates(
        QStringLiteral("ffmpeg"), QStringLiteral("/app/share/morvane"),
        QStringLiteral("/home/u/bin::/usr/bin:/home/u/tools/../bin:/usr/local/bin/"));

    // The resource folder and the two system folders come ahead of PATH, whatever its order. Of
    // the five PATH entries the empty one gives nothing, "tools/../bin" cleans to the /home/u/bin
    // already listed, and both system folders are repeats, so PATH adds a single candidate.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/app/share/morvane/Tools/ffmpeg"),
                                  QStringLiteral("/app/share/morvane/ffmpeg"),
                                  QStringLiteral("/usr/local/bin/ffmpeg"),
                                  QStringLiteral("/usr/bin/ffmpeg"),
                                  QStringLiteral("/home/u/bin/ffmpeg")}));
}

TEST(ToolLocatorTest, RelativePathEntryCountsFromTheCurrentFolder) {
    const QStringList paths =
        ToolLocator::candidates(QStringLiteral("ffprobe"), QString(), QStringLiteral("./bin"));
    EXPECT_EQ(paths.last(), QDir::current().absoluteFilePath(QStringLiteral("bin/ffprobe")));
    EXPECT_EQ(paths.first(), QStringLiteral("/usr/local/bin/ffprobe")); // no resource folder
}

TEST(ToolLocatorTest, FirstExecutableFileWins) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    for (const char* sub :
         {"resources/Tools", "resources", "plain", "folder/ffmpeg", "installed", "other"})
        ASSERT_TRUE(QDir().mkpath(root + u'/' + QLatin1String(sub)));
    // Not executable: skipped even when running as root.
    writeFile(root + QStringLiteral("/plain/ffmpeg"), "#!/bin/sh\n");
    const QString installed =
        writeScript(root + QStringLiteral("/installed"), QStringLiteral("ffmpeg"), QString());
    const QString other =
        writeScript(root + QStringLiteral("/other"), QStringLiteral("ffmpeg"), QString());
    // Each entry tests one rule in turn: a file without execute permission, a directory named
    // ffmpeg, the expected match spelled with "..", and a later executable that must lose.
    const QString path = root + QStringLiteral("/plain:") + root + QStringLiteral("/folder:") +
                         root + QStringLiteral("/other/../installed:") + other.section(u'/', 0, -2);

    // The filter drops the system folders, which come before PATH and where an installed ffmpeg
    // would win.
    EXPECT_EQ(ToolLocator::firstExecutable(
                  ToolLocator::candidates(QStringLiteral("ffmpeg"), QString(), path).filter(root)),
              installed); // standardised: no ".." left

    const QString shipped =
        writeScript(root + QStringLiteral("/resources/Tools"), QStringLiteral("ffmpeg"), QString());
    // No filter is needed here, since the resource folder precedes the system folders.
    EXPECT_EQ(ToolLocator::firstExecutable(ToolLocator::candidates(
                  QStringLiteral("ffmpeg"), root + QStringLiteral("/resources"), path)),
              shipped);

    EXPECT_EQ(ToolLocator::firstExecutable(
                  ToolLocator::candidates(QStringLiteral("no-such-program-here"), root, path)),
              std::nullopt);
}

TEST(ToolLocatorTest, FindsTheInstalledFfmpegAndFfprobe) {
    const MediaTools tools = ToolLocator::locateMediaTools();
    // Stops the test before the optional paths below are dereferenced.
    ASSERT_TRUE(tools.isComplete()) << tools.missingNames().join(u' ').toStdString();
    EXPECT_TRUE(tools.ffmpeg->endsWith(QStringLiteral("/ffmpeg")));
    EXPECT_TRUE(tools.ffprobe->endsWith(QStringLiteral("/ffprobe")));
}

} // namespace
