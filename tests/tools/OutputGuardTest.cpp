/*
 * Checks that an output can never be written over one of its own sources, and how staged files are
 * named. OutputGuard::check returns quietly when the output is distinct from every source and
 * throws a MorvaneError when it is, or may be, the same file. OutputGuard::resolvedPath gives the
 * normalised form of a path, even where parts of it do not exist. StagedOutput builds the
 * temporary name beside the destination and refuses a destination that is the input.
 */
#include "tools/OutputGuard.h"
#include "core/MorvaneError.h"
#include "tools/FileSystemError.h"
#include "tools/StagedOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace morvane;

namespace {

class OutputGuardTest : public ::testing::Test {
protected:
    // The existing subfolder gives the tests a real folder to step into and out of with "..", and
    // the input's name has Cyrillic letters and a space so that encoding and quoting matter.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        input = folder.filePath(QStringLiteral("входное видео.mp4"));
        write(input);
    }

    // ASSERT_TRUE needs a function that returns void. When it fails it leaves this helper alone,
    // and the calling test goes on.
    static void write(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    // Turns the guard's answer into a bool. A MorvaneError with a case other than
    // outputMatchesInput still counts as a refusal here, but fails the test.
    static bool refuses(const QString& output, const QStringList& sources) {
        try {
            OutputGuard::check(output, sources);
            return false;
        } catch (const MorvaneError& e) {
            EXPECT_EQ(e.errorCase(), MorvaneError::Case::outputMatchesInput);
            return true;
        }
    }

    QTemporaryDir folder;
    QString input;
};

// Each refused row spells the same file differently; the allowed rows show that neither a missing
// folder in the path nor an existing but different file is enough for a refusal.
TEST_F(OutputGuardTest, RefusesTheInputUnderAnyName) {
    ASSERT_TRUE(QFile::link(input, path(QStringLiteral("link.mp4"))));
    // A hard link is a second name of the same file and points to nothing, so comparing resolved
    // paths cannot reveal it; the identity of the file itself has to be compared.
    ASSERT_EQ(::link(QFile::encodeName(input).constData(),
                     QFile::encodeName(path(QStringLiteral("hard.mp4"))).constData()),
              0);
    ASSERT_TRUE(QFile::link(folder.path(), path(QStringLiteral("folder-link"))));
    write(path(QStringLiteral("other.mp4")));

    struct Case {
        const char* name;
        QString output;
        bool refused;
    };
    const Case cases[] = {
        {"same path", input, true},
        {"symbolic link", path(QStringLiteral("link.mp4")), true},
        {"hard link", path(QStringLiteral("hard.mp4")), true},
        {"path with ..", path(QStringLiteral("sub/../входное видео.mp4")), true},
        {"path with .", path(QStringLiteral("./входное видео.mp4")), true},
        {"linked folder", path(QStringLiteral("folder-link/входное видео.mp4")), true},
        {"new file", path(QStringLiteral("новый.mp4")), false},
        {"new file in a new folder", path(QStringLiteral("new/../новый.mp4")), false},
        {"other existing file", path(QStringLiteral("other.mp4")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refuses(c.output, {input}), c.refused) << c.name;
}

// The first source never matches, so the refusal of audio.wav proves that the check goes on to the
// second. With no sources there is nothing to collide with, even though the output exists.
TEST_F(OutputGuardTest, ChecksEverySource) {
    write(path(QStringLiteral("audio.wav")));
    const QString output = path(QStringLiteral("out.mp4"));
    write(output);
    EXPECT_FALSE(refuses(output, {input, path(QStringLiteral("audio.wav"))}));
    EXPECT_TRUE(
        refuses(path(QStringLiteral("audio.wav")), {input, path(QStringLiteral("audio.wav"))}));
    EXPECT_FALSE(refuses(output, {}));
}

TEST_F(OutputGuardTest, AnExistingOutputIsRefusedWhenASourceCannotBeExamined) {
    const QString output = path(QStringLiteral("out.mp4"));
    const QString vanished = path(QStringLiteral("пропавший.mp4"));
    // Nothing to overwrite yet: no collision is possible.
    EXPECT_FALSE(refuses(output, {vanished}));
    write(output);
    // Now there is a file to lose, and the source cannot be compared with it. The doubt counts as
    // a match.
    EXPECT_TRUE(refuses(output, {vanished}));
}

TEST_F(OutputGuardTest, TellsAMissingOutputANameTooLongAndAnUnreadableOneApart) {
    // Nothing there: written freely.
    EXPECT_FALSE(refuses(path(QStringLiteral("новое.mp4")), {input}));
    // 130 Cyrillic letters are 260 bytes: no file system here holds such a name. It is no sign
    // that the output may be the source.
    const QString tooLong = path(QString(130, QChar(0x044F)) + QStringLiteral(".mp4"));
    try {
        OutputGuard::check(tooLong, {input});
        ADD_FAILURE() << "a name that cannot exist was let through";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.errorNumber(), ENAMETOOLONG);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Слишком длинное имя файла."));
    }
    // A name that cannot be examined (a link that leads to itself) may still be the source:
    // refused.
    const QString loop = path(QStringLiteral("loop.mp4"));
    // Following this link fails with ELOOP, so a plain existence check would report it as missing
    // and the output would pass as new.
    ASSERT_TRUE(QFile::link(loop, loop));
    EXPECT_TRUE(refuses(loop, {input}));
}

TEST_F(OutputGuardTest, ResolvedPathNormalisesWhatDoesNotExist) {
    // The expected paths start from the canonical folder, since the temporary folder may itself be
    // reached through a link.
    const QString real = QFileInfo(folder.path()).canonicalFilePath();
    // Nothing under "a" exists, so the dots are resolved by text: "b/.." cancels out and "." drops
    // away, which leaves a/c/d.mp4.
    EXPECT_EQ(OutputGuard::resolvedPath(path(QStringLiteral("a/b/../c/./d.mp4"))),
              real + QStringLiteral("/a/c/d.mp4"));
    // Going up from the root stays at the root.
    EXPECT_EQ(OutputGuard::resolvedPath(QStringLiteral("/../..")), QStringLiteral("/"));
    EXPECT_EQ(OutputGuard::resolvedPath(QStringLiteral("/")), QStringLiteral("/"));
    // The current folder belongs to the whole process, so it is put back before the fixture
    // deletes the one used here.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    EXPECT_EQ(OutputGuard::resolvedPath(QStringLiteral("sub/x")), real + QStringLiteral("/sub/x"));
    QDir::setCurrent(previous);
}

TEST_F(OutputGuardTest, StagedNameIsHiddenBesideTheDestination) {
    const QString destination = path(QStringLiteral("sub/Фрагмент 1.mp4"));
    const QString staged = StagedOutput::forDestination(input, destination);
    EXPECT_EQ(QFileInfo(staged).absolutePath(),
              QFileInfo(path(QStringLiteral("sub"))).canonicalFilePath());
    // The staged name is a dot, a fixed prefix, an upper-case UUID and the destination's
    // extension.
    const QRegularExpression name(QStringLiteral(
        "^\\.Morvane-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4$"));
    EXPECT_TRUE(name.match(QFileInfo(staged).fileName()).hasMatch()) << staged.toStdString();
    EXPECT_FALSE(QFileInfo::exists(staged)) << "naming creates no file";
    // The same arguments give another name each time, so two runs towards one destination do not
    // share a staged file.
    EXPECT_NE(StagedOutput::forDestination(input, destination), staged);

    // A destination without an extension leaves the separating dot at the end of the name.
    EXPECT_TRUE(
        StagedOutput::forDestination(input, path(QStringLiteral("sub/plain"))).endsWith(u'.'));
    // The input and the destination are one file spelled in two ways; naming refuses the pair
    // before any work is done.
    EXPECT_THROW(
        StagedOutput::forDestination(path(QStringLiteral("sub/../входное видео.mp4")), input),
        MorvaneError);
}

// The text after the last dot of the file name counts, with its case kept: x.tar.gz gives gz. A
// leading dot only hides a file, so .hidden has no extension while .h.mov has one, and the dot in
// the folder a.b is ignored.
TEST(StagedOutput, PathExtension) {
    struct Case {
        const char* path;
        const char* extension;
    };
    const Case cases[] = {
        {"/a/b.mp4", "mp4"},  {"/a/x.tar.gz", "gz"}, {"/a/name.", ""},        {"/a/.hidden", ""},
        {"/a/.h.mov", "mov"}, {"/a.b/c", ""},        {"/a/видео.MKV", "MKV"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StagedOutput::pathExtension(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.extension))
            << c.path;
    EXPECT_TRUE(
        StagedOutput::path(QStringLiteral("/w"), QStringLiteral(".raw-"), QStringLiteral("caf"))
            .startsWith(QStringLiteral("/w/.raw-")));
}

} // namespace
