/*
 * Checks that the install lock has one holder at a time, within this process and across others,
 * and what the user is told when it cannot be taken. The flock program plays the other process,
 * either trying for the lock or holding it. Files touched by child processes signal that a lock is
 * held or a child is running, so the tests wait for those files rather than for a fixed time.
 */
#include "speech/GigaAMInstallLock.h"
#include "SpeechFolder.h"
#include "speech/GigaAMCommand.h"
#include "speech/GigaAMSetupError.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString busy = QStringLiteral(
    "Другое приложение уже подготавливает модель распознавания речи. Дождитесь завершения и "
    "нажмите «Проверить снова».");

// A lock that succeeds is released when the try block ends, so the check leaves the path free; an
// empty result means it was taken.
QString lockFailure(const QString& path) {
    try {
        GigaAMInstallLock lock(path);
    } catch (const GigaAMSetupError& error) {
        return error.errorDescription();
    }
    return {};
}

// Whether flock(1) in another process gets the lock at once.
bool otherProcessLocks(const QString& path) {
    // With -n flock gives up at once instead of waiting. A flock that cannot be started gives a
    // negative code and so also counts as not locked.
    return QProcess::execute(QStringLiteral("flock"),
                             {QStringLiteral("-n"), path, QStringLiteral("true")}) == 0;
}

class GigaAMInstallLockTest : public ::testing::Test {
protected:
    SpeechFolder folder;
    const QString path = folder.environment().installLock();
};

TEST_F(GigaAMInstallLockTest, ExcludesEveryOtherHolderWhileItLives) {
    std::optional<GigaAMInstallLock> held;
    held.emplace(path);

    EXPECT_EQ(lockFailure(path), busy);
    EXPECT_FALSE(otherProcessLocks(path));

    held.reset();
    EXPECT_EQ(lockFailure(path), QString());
    EXPECT_TRUE(otherProcessLocks(path));
    // Never truncated or removed.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(GigaAMInstallLockTest, AHolderInAnotherProcessMakesItBusy) {
    QProcess holder;
    const QString started = folder.path(QStringLiteral("holding"));
    // flock runs the shell after it has the lock, so the touched file proves the lock is held.
    // With -o the shell does not get the lock's descriptor, so killing flock frees it even if
    // sleep lives on.
    holder.start(QStringLiteral("flock"),
                 {QStringLiteral("-n"), QStringLiteral("-o"), path, QStringLiteral("sh"),
                  QStringLiteral("-c"), QStringLiteral("touch \"$0\"; exec sleep 30"), started});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));

    EXPECT_EQ(lockFailure(path), busy);

    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(lockFailure(path), QString());
}

TEST_F(GigaAMInstallLockTest, AFolderThatCannotHoldTheFileIsNoAccess) {
    const QString noAccess = QStringLiteral("Нет доступа к общей папке модели распознавания речи.");
    QDir().mkpath(folder.path(QStringLiteral("a-folder")));
    EXPECT_EQ(lockFailure(folder.path(QStringLiteral("missing/install.lock"))), noAccess);
    EXPECT_EQ(lockFailure(folder.path(QStringLiteral("a-folder"))), noAccess);
}

// Set-up programs started while the lock is held must not keep it: when the editor dies, the
// system drops its lock even if an installer it started still runs.
TEST_F(GigaAMInstallLockTest, ChildrenStartedWhileHeldDoNotInheritIt) {
    std::optional<GigaAMInstallLock> held;
    held.emplace(path);
    const QString started = folder.path(QStringLiteral("started"));
    QCoro::Task<GigaAMCommand::Result> running = GigaAMCommand::run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("touch \"$0\"; exec sleep 30"), started}, {}, 1,
        CancellationToken::create());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));

    // The child is known to have started under the lock. Closing the holder's own descriptor would
    // not free a flock lock that a child had inherited, so a leak would show in the next check.
    held.reset();
    EXPECT_TRUE(otherProcessLocks(path));

    EXPECT_EQ(waitForTask(std::move(running)).code, 15);
}

} // namespace
