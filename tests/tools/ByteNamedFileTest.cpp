#include "tools/ByteNamedFile.h"

#include "platform/TemporaryFolder.h"
#include "support/PrivateTemporaryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace morvane;

namespace {

// Two names no UTF-8 decoder accepts: a Latin-1 name from an old archive, and a Cyrillic name
// cut in the middle of its last letter.
const QByteArray latin1 = "Kl\xe4nge \xe9t\xe9.avi";
const QByteArray cut = "\xd0\x9a\xd0\xb8\xd0\xbd\xd0.mp4";

// Writes `content` into a file named by its bytes.
void writeBytes(const QByteArray& path, const QByteArray& content) {
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0) << path.toStdString();
    ASSERT_EQ(::write(file, content.constData(), content.size()), content.size());
    ::close(file);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The file the scene writes what it read into.
const char* const sceneResult = "MORVANE_BYTE_NAMED_SCENE";

// Started by the command-line test below with a file name of raw bytes as its last argument.
TEST(ByteNamedFileScene, CommandLine) {
    if (qEnvironmentVariable(sceneResult).isEmpty())
        GTEST_SKIP();
    EXPECT_FALSE(QFileInfo::exists(QCoreApplication::arguments().last()))
        << "Qt's text of the name names nothing";
    // The program reads its arguments' bytes as the system passed them.
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly));
    QList<QByteArray> arguments = commandLine.readAll().split('\0');
    arguments.removeAll(QByteArray());
    QFile result(qEnvironmentVariable(sceneResult));
    ASSERT_TRUE(result.open(QIODevice::WriteOnly));
    result.write(readAll(ByteNamedFile::commandLineFile(arguments.last())));
}

class ByteNamedFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QByteArray bytes(const QByteArray& name) const {
        return QFile::encodeName(folder.path()) + '/' + name;
    }

    test::PrivateTemporaryFolder temporary;
    QTemporaryDir folder;
};

TEST_F(ByteNamedFileTest, NamesThatAreNoTextOpenThroughALinkAndValidOnesAsTheyAre) {
    for (const QByteArray& name : {latin1, cut}) {
        SCOPED_TRACE(name.toHex().toStdString());
        writeBytes(bytes(name), "picture " + name);
        EXPECT_FALSE(QFileInfo::exists(QFile::decodeName(bytes(name))));
        const QString openable = ByteNamedFile::openablePath(bytes(name));
        EXPECT_TRUE(
            openable.startsWith(TemporaryFolder::path() + QStringLiteral("/Morvane-names/")));
        EXPECT_EQ(QFileInfo(openable).fileName(), QFile::decodeName(name));
        EXPECT_EQ(readAll(openable), "picture " + name);
        EXPECT_EQ(ByteNamedFile::openablePath(bytes(name)), openable) << "one link per file";
        // A URL keeps the bytes percent-encoded (as a file manager drops them).
        const QUrl url = QUrl::fromEncoded("file://" + bytes(name).toPercentEncoding("/"));
        EXPECT_EQ(ByteNamedFile::localPath(url), openable);
        EXPECT_EQ(ByteNamedFile::folderOf(openable), folder.path());
    }
    // Another file that Qt shows under the same name gets a link of its own.
    QDir(folder.path()).mkdir(QStringLiteral("other"));
    writeBytes(bytes("other/" + latin1), "another picture");
    const QString other = ByteNamedFile::openablePath(bytes("other/" + latin1));
    EXPECT_NE(other, ByteNamedFile::openablePath(bytes(latin1)));
    EXPECT_EQ(readAll(other), "another picture");

    // A valid name is its own path; a folder that is no text either gives no folder.
    const QString valid = folder.filePath(QStringLiteral("Клип.mp4"));
    writeBytes(QFile::encodeName(valid), "x");
    EXPECT_EQ(ByteNamedFile::openablePath(QFile::encodeName(valid)), valid);
    EXPECT_EQ(ByteNamedFile::folderOf(valid), folder.path());
    ASSERT_EQ(::mkdir(bytes("\xff").constData(), 0700), 0);
    writeBytes(bytes("\xff/clip.mp4"), "x");
    EXPECT_EQ(ByteNamedFile::folderOf(ByteNamedFile::openablePath(bytes("\xff/clip.mp4"))),
              std::nullopt);
    EXPECT_THROW(ByteNamedFile::openablePath(bytes("gone\xe9.mp4")), std::exception);
}

TEST_F(ByteNamedFileTest, AFileNamedOnTheCommandLineKeepsItsBytes) {
    writeBytes(bytes(latin1), "from the command line");
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray filter = "--gtest_filter=ByteNamedFileScene.CommandLine";
    const QByteArray argument = bytes(latin1);
    // QProcess would pass the name as text and lose its bytes: the child is started by hand,
    // with everything it needs made before the fork.
    const QByteArray result = QFile::encodeName(folder.filePath(QStringLiteral("read.txt")));
    std::vector<QByteArray> variables{QByteArray(sceneResult) + '=' + result};
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    std::vector<char*> environment;
    for (QByteArray& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program.constData()),
                         const_cast<char*>(filter.constData()),
                         const_cast<char*>(argument.constData()), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::execve(program.constData(), arguments, environment.data());
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readAll(QFile::decodeName(result)), "from the command line");
}

} // namespace
