/*
 * Tests how a launch is turned into files to open and handed to a program that is already running,
 * and that Qt's standard dialogs appear in Russian. Paths travel as raw bytes throughout, because
 * a file name need not be valid UTF-8. The `SingleInstance` tests cover the socket exchange and
 * its message format, and the `LaunchArguments` tests cover the split into options and files,
 * first directly and then through the built program. Where the test itself plays the running
 * instance, its event loop has to keep turning while the sender works.
 */
#include "app/InterfaceLanguage.h"
#include "app/LaunchArguments.h"
#include "app/SingleInstance.h"
#include "support/EventLoop.h"
#include "support/PrivateTemporaryFolder.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <QtEndian>

#include <gtest/gtest.h>

#include <stdexcept>

#include <unistd.h>

namespace morvane {
namespace {

using test::waitUntil;

// Names a file system allows that text-based messages and command lines get wrong.
const QList<QByteArray> awkwardPaths{
    QByteArray("/videos/один.mp4"),
    QByteArray("/videos/two\nlines.mp4"),
    QByteArray("/videos/\n\n"),
    QByteArray("/videos/tab\there.mp4"),
    QByteArray("/videos/bad\xff\xfe utf-8.mp4"),
    QByteArray("/videos/-Фильм \"тест\" 'кавычки' 1.avi"),
};

// The sender runs on a worker thread because the receiver lives on this one: `waitUntil` keeps
// this thread's events moving, and `openRequested` arrives through them.
TEST(SingleInstance, PathsWithLineBreaksTabsAndInvalidUtf8ReachTheRunningInstanceUnchanged) {
    QTemporaryDir folder;
    const QString socket = folder.filePath("instance.socket");
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    std::vector<QList<QByteArray>> received;
    QObject::connect(&first, &SingleInstance::openRequested,
                     [&](const QList<QByteArray>& paths) { received.push_back(paths); });
    // The second request is an empty list, which must still produce a signal of its own; that is
    // why two entries are awaited in `received`.
    for (const QList<QByteArray>& request : {awkwardPaths, QList<QByteArray>()}) {
        QFuture<bool> handed = QtConcurrent::run(
            [socket, request] { return SingleInstance(socket).handOver(request); });
        ASSERT_TRUE(waitUntil([&] { return handed.isFinished(); }, 30000));
        EXPECT_TRUE(handed.result());
    }
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }, 10000));
    EXPECT_EQ(received[0], awkwardPaths);
    // No files: the running window only comes forward.
    EXPECT_TRUE(received[1].isEmpty());

    // Nobody listening: the program runs on its own.
    EXPECT_FALSE(SingleInstance(folder.filePath("nobody.socket")).handOver({}));
}

// Opening a file may ask questions first (unsaved changes, a save panel): their event loops run
// while the program that handed the file over hangs up.
TEST(SingleInstance, TheRunningInstanceOutlivesASenderThatHangsUpWhileTheFileOpens) {
    QTemporaryDir folder;
    const QString socket = folder.filePath("instance.socket");
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    // Declared outside the slot so that the slot can watch the sender of the current round.
    QFuture<bool> handed;
    std::vector<QList<QByteArray>> received;
    QObject::connect(&first, &SingleInstance::openRequested, [&](const QList<QByteArray>& paths) {
        QEventLoop question;
        QTimer poll;
        // The question closes only once the sender has finished, so `handOver` must return without
        // waiting for this slot. If it did wait, each side would wait for the other and the test
        // would time out.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (handed.isFinished())
                question.quit();
        });
        poll.start(10);
        question.exec();
        // The socket's hang-up is seen and its end handled while the question is still open.
        QEventLoop more;
        QTimer::singleShot(200, &more, &QEventLoop::quit);
        more.exec();
        // Recorded last, so a new entry in `received` means the slot has run through both event
        // loops.
        received.push_back(paths);
    });
    // The second round shows that the instance still accepts a request after the first sender hung
    // up in the middle of its work.
    for (int request = 0; request < 2; ++request) {
        handed =
            QtConcurrent::run([socket] { return SingleInstance(socket).handOver(awkwardPaths); });
        ASSERT_TRUE(waitUntil([&] { return received.size() == size_t(request + 1); }, 30000));
        EXPECT_TRUE(handed.result());
    }
    EXPECT_EQ(received[1], awkwardPaths);
}

// `decode` has three outcomes: the paths for a whole message, an empty optional while bytes are
// still to come, and an exception for bytes that no further data could make valid.
TEST(SingleInstance, AMessageIsReadOnlyWhenItsWholeLengthHasArrived) {
    const QByteArray message = SingleInstance::encode(awkwardPaths);
    EXPECT_EQ(SingleInstance::decode(message), awkwardPaths);
    // Tries each proper prefix, from no bytes at all to one byte short, so cuts inside the header,
    // a number and a path are all covered.
    for (qsizetype length = 0; length < message.size(); ++length)
        EXPECT_EQ(SingleInstance::decode(message.left(length)), std::nullopt) << length;

    // The message starts with its body's length as four big-endian bytes. The uninitialized array
    // is filled completely by the conversion.
    const auto header = [](quint32 length) {
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian(length, bytes.data());
        return bytes;
    };
    // Builds a body from big-endian numbers followed by raw bytes, so a test can claim counts and
    // lengths that the bytes do not match.
    const auto payload = [](std::initializer_list<quint32> numbers, const QByteArray& tail) {
        QByteArray bytes;
        for (quint32 number : numbers) {
            QByteArray each(4, Qt::Uninitialized);
            qToBigEndian(number, each.data());
            bytes += each;
        }
        return bytes + tail;
    };
    // The length in the header counts the body without the header's own four bytes.
    const auto framed = [&](const QByteArray& body) { return header(body.size()) + body; };
    // A header that names exactly `messageLimit` is refused at once, with no body present. In the
    // other framed cases the header is right and the body is wrong: `{1, 50}` with "short"
    // promises a 50-byte path but brings 5 bytes, and `{1, 1}` with "ab" describes one path of one
    // byte and leaves "b" over.
    const std::vector<std::pair<const char*, QByteArray>> refused{
        {"longer than a running instance reads", header(SingleInstance::messageLimit)},
        {"more paths than the message could hold", framed(payload({1000}, "abc"))},
        {"a path longer than the message", framed(payload({1, 50}, "short"))},
        {"bytes after the last path", framed(payload({1, 1}, "ab"))},
        {"bytes after the message", message + "x"},
    };
    for (const auto& [reason, bytes] : refused)
        EXPECT_THROW(SingleInstance::decode(bytes), std::invalid_argument) << reason;
}

TEST(SingleInstance, ARunningInstanceHangsUpOnAnOversizedMessage) {
    QTemporaryDir folder;
    const QString socket = folder.filePath("instance.socket");
    SingleInstance first(socket);
    ASSERT_TRUE(first.listen());
    bool opened = false;
    QObject::connect(&first, &SingleInstance::openRequested, [&] { opened = true; });
    QLocalSocket client;
    client.connectToServer(socket);
    ASSERT_TRUE(client.waitForConnected(5000));
    QByteArray header(4, Qt::Uninitialized);
    // Announces 64 MiB (67,108,864 bytes) but only 1000 bytes follow, so the refusal has to come
    // from the header; waiting for the whole message would never end.
    qToBigEndian(quint32(64 << 20), header.data());
    client.write(header + QByteArray(1000, 'x'));
    // Client and server share this thread, so both the sending and the hang-up need the events
    // that run during the wait.
    ASSERT_TRUE(waitUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }, 30000));
    EXPECT_FALSE(opened);
}

// Each case gives the whole command line, program name first, and that name stays at the head of
// the options. Relative file names are joined to the folder passed in, so the test need not change
// its working directory.
TEST(LaunchArguments, DashNamesAreFilesWhenTheyExistOrFollowTheSeparator) {
    QTemporaryDir folder;
    const QByteArray here = QFile::encodeName(folder.path());
    // Made through their bytes: Qt's names cannot hold the invalid one.
    for (const QByteArray& name :
         {QByteArray("-Фильм \"тест\" 'кавычки' 1.avi"), QByteArray("-bad\xff name.mp4")}) {
        FILE* made = fopen((here + '/' + name).constData(), "w");
        ASSERT_NE(made, nullptr) << name.toStdString();
        fclose(made);
    }
    struct Case {
        const char* what;
        QList<QByteArray> arguments;
        QStringList options;
        QList<QByteArray> files;
    };
    // In the separator case only the first `--` is consumed: the second one comes out as a file,
    // as do `--help` and a name that does not exist. In the last case a lone dash is a file even
    // though none exists, and the empty argument is dropped.
    const std::vector<Case> cases{
        {"plain names, made absolute",
         {"morvane", "a.mp4", "/videos/b.mp4"},
         {"morvane"},
         {here + "/a.mp4", "/videos/b.mp4"}},
        {"an existing dash name is a file",
         {"morvane", "-Фильм \"тест\" 'кавычки' 1.avi"},
         {"morvane"},
         {here + "/-Фильм \"тест\" 'кавычки' 1.avi"}},
        {"an existing dash name with invalid UTF-8",
         {"morvane", "-bad\xff name.mp4"},
         {"morvane"},
         {here + "/-bad\xff name.mp4"}},
        {"a dash name that does not exist is an option",
         {"morvane", "--help", "-x", "c.mp4"},
         {"morvane", "--help", "-x"},
         {here + "/c.mp4"}},
        {"after -- everything is a file",
         {"morvane", "-x", "--", "--help", "--", "-missing.avi"},
         {"morvane", "-x"},
         {here + "/--help", here + "/--", here + "/-missing.avi"}},
        {"a lone dash and an empty argument", {"morvane", "-", ""}, {"morvane"}, {here + "/-"}},
    };
    for (const Case& each : cases) {
        const LaunchArguments read = LaunchArguments::read(each.arguments, here);
        EXPECT_EQ(read.options, each.options) << each.what;
        EXPECT_EQ(read.files, each.files) << each.what;
    }
    // Qt's folders cannot remove a name that is not UTF-8.
    ::unlink((here + "/-bad\xff name.mp4").constData());
}

// The real program: it hands what its command line names to the running instance (here, the
// test) and ends; an unknown option is refused in Russian.
TEST(LaunchArguments, TheProgramHandsDashNamedFilesToTheRunningInstance) {
    // Declared before the instance, so it is set up earlier and torn down later than the instance.
    test::PrivateTemporaryFolder temporary;
    SingleInstance running;
    ASSERT_TRUE(running.listen());
    std::vector<QList<QByteArray>> received;
    QObject::connect(&running, &SingleInstance::openRequested,
                     [&](const QList<QByteArray>& paths) { received.push_back(paths); });
    QTemporaryDir folder;
    const QByteArray here = QFile::encodeName(folder.path());
    // The byte 0xff never occurs in valid UTF-8, so this name would not survive a trip through
    // `QString`.
    const QByteArray odd = "-bad\xff name.mp4";
    FILE* made = fopen((here + '/' + odd).constData(), "w");
    ASSERT_NE(made, nullptr);
    fclose(made);
    // Opening for writing creates the file, and the temporary object closes it at the end of the
    // statement.
    QFile(folder.filePath("-Фильм \"тест\" 'кавычки' 1.avi")).open(QIODevice::WriteOnly);

    const QString program = QCoreApplication::applicationDirPath() + "/morvane";
    // Starts the program, or `runner` in its place, and returns the exit code with the error
    // output. With the shell as runner, the program's path arrives as `$0` and `exec` replaces the
    // shell, so the exit code is still the program's own.
    const auto run = [&](const QStringList& arguments, const QString& runner = {}) {
        QProcess process;
        // Relative names are resolved against this folder, which is why the expected paths begin
        // with `here`.
        process.setWorkingDirectory(folder.path());
        process.start(runner.isEmpty() ? program : runner, arguments);
        // Finishing needs the test's event loop: the running instance is this test.
        waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
        return std::make_pair(process.exitCode(),
                              QString::fromUtf8(process.readAllStandardError()));
    };
    EXPECT_EQ(run({"-Фильм \"тест\" 'кавычки' 1.avi"}).first, 0);
    // Neither name exists in the folder, so the separator alone makes them files; without it
    // `--version` would be read as an option.
    EXPECT_EQ(run({"--", "-missing.avi", "--version"}).first, 0);
    // A name that is not UTF-8 reaches the program only through a shell that writes its bytes.
    EXPECT_EQ(
        run({"-c", "exec \"$0\" \"$(printf -- '-bad\\377 name.mp4')\"", program}, "/bin/sh").first,
        0);
    // Each run ends before the next starts, so the requests can be checked by position.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }, 10000));
    EXPECT_EQ(received[0], QList<QByteArray>{here + "/-Фильм \"тест\" 'кавычки' 1.avi"});
    EXPECT_EQ(received[1], (QList<QByteArray>{here + "/-missing.avi", here + "/--version"}));
    EXPECT_EQ(received[2], QList<QByteArray>{here + '/' + odd});

    // Qt's folders cannot remove a name that is not UTF-8.
    ::unlink((here + '/' + odd).constData());

    const auto [code, message] = run({"--no-such-option"});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(message.contains(QStringLiteral("Неизвестный параметр «no-such-option»")))
        << message.toStdString();
}

TEST(InterfaceLanguage, StandardDialogsSpeakRussian) {
    // Installed before any dialog is built, because widgets take their translated texts when they
    // are constructed.
    ASSERT_TRUE(InterfaceLanguage::install()) << "scripts/setup installs qt6-translations-l10n";
    QFileDialog panel(nullptr, QStringLiteral("Сохранить проект"), QDir::homePath());
    // A native dialog would not offer Qt's own labels, which the lookups by object name below rely
    // on.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    const auto* label = panel.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("&Имя файла:"));
    const auto* lookIn = panel.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("Перейти к:"));
    // The source text is the key of the translation, so it must match Qt's string exactly, line
    // break included.
    EXPECT_EQ(QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg("a.mp4"),
              QStringLiteral("a.mp4 уже существует.\nЗаменить его?"));
    QMessageBox question(QMessageBox::Warning, QString(), QString(),
                         QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
    EXPECT_EQ(question.button(QMessageBox::No)->text(), QStringLiteral("&Нет"));
}

} // namespace
} // namespace morvane
