/*
 * Checks two rules of timeline output: a path that leads to a source file is refused, and a
 * reframe plan is padded to the longer of its own end and a given duration. The path test makes
 * real files and links in a temporary folder, then runs a table of outputs through one helper. The
 * padding test works on values alone.
 */
#include "render/EditorTimelineIntegrity.h"

#include "core/MorvaneError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace morvane;

namespace {

// The exception becomes a bool so that refused and accepted paths share one table. A MorvaneError
// of another case still returns true, but the EXPECT fails the test.
bool refuses(const QString& output, const QStringList& sources) {
    try {
        EditorTimelineIntegrity::protectOutput(output, sources);
        return false;
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::outputMatchesInput);
        return true;
    }
}

TEST(EditorTimelineIntegrity, ProtectOutputRefusesEveryNameOfASource) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const QString source = folder.filePath(QStringLiteral("исходник.mp4"));
    const QString other = folder.filePath(QStringLiteral("music.wav"));
    for (const QString& path : {source, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    const QString symbolic = folder.filePath(QStringLiteral("link.mp4"));
    ASSERT_TRUE(QFile::link(source, symbolic));
    const QString hard = folder.filePath(QStringLiteral("hard.mp4"));
    // A hard link has no target to resolve, so comparing resolved paths would miss it; the match
    // needs the identity of the file itself.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(hard).constData()),
              0);
    // Never created: its row has no file to identify, so the refusal must come from the path.
    const QString missing = folder.filePath(QStringLiteral("missing.mp4"));

    const struct {
        const char* name;
        QString output;
        QStringList sources;
        bool refused;
    } cases[] = {
        {"same path", source, {other, source}, true},
        {"symbolic link", symbolic, {source}, true},
        {"hard link", hard, {other, source}, true},
        {"dot and dot-dot",
         folder.filePath(QStringLiteral("sub/.././/исходник.mp4")),
         {source},
         true},
        {"new file", folder.filePath(QStringLiteral("new.mp4")), {source, other}, false},
        {"new file named like a missing source", missing, {missing}, true},
        {"another existing file", other, {source}, false},
        {"no sources", source, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refuses(c.output, c.sources), c.refused) << c.name;
}

TEST(EditorTimelineIntegrity, PaddingCoversTheLongerOfPlanAndDuration) {
    const VerticalReframe plan = VerticalReframe::stacked(0, 40, 1920, 1080);
    // The plan ends at 40: a duration of 30 keeps 40, 60 extends it to 60, and 40 changes nothing.
    const struct { double duration, end; } cases[] = {{30, 40}, {60, 60}, {40, 40}};
    for (const auto& c : cases) {
        const auto padded = EditorTimelineIntegrity::padding(plan, c.duration);
        ASSERT_TRUE(padded) << c.duration;
        EXPECT_EQ(padded->start, 0);
        EXPECT_EQ(padded->end, c.end);
        EXPECT_TRUE(padded->covers(0, 40)) << c.duration;
    }
    // The merge's limits hold: no length, or a source outside its sizes.
    EXPECT_FALSE(EditorTimelineIntegrity::padding(plan, 1e12));
    // A duration of 60 passed above, so the width of 10 is what makes this copy fail.
    VerticalReframe tiny = plan;
    tiny.sourceWidth = 10;
    EXPECT_FALSE(EditorTimelineIntegrity::padding(tiny, 60));
}

} // namespace
