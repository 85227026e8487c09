/*
 * Runs real shell commands through GigaAMCommand and checks the result: exit code, merged output,
 * time limit and environment. Most cases go through runShell, which waits for the task and hands
 * back its result. The last case calls run directly, because it needs programs that cannot start
 * and a token cancelled beforehand.
 */
#include "speech/GigaAMCommand.h"

#include "support/AwaitTask.h"
#include "support/ProcessTestSupport.h"
#include "tools/ProcessLaunchError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace morvane;
using namespace morvane::test;

namespace {

// The timeout is in seconds. The token is fresh and nobody cancels it, so a run ends by itself or
// at its time limit.
GigaAMCommand::Result runShell(const QString& script, double timeout,
                               std::map<QString, QString> environment = {}) {
    return waitForTask(GigaAMCommand::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
                                          std::move(environment), timeout,
                                          CancellationToken::create()));
}

TEST(GigaAMCommand, CodesAndOutput) {
    QByteArray numbers;
    for (int i = 1; i <= 170000; ++i)
        numbers += QByteArray::number(i) + '\n';
    // The lines add up to 1,078,895 bytes, for example 90,000 five-digit numbers of 6 bytes each
    // with the line break. A shorter text might not show which end is dropped.
    ASSERT_GT(numbers.size(), 1'000'000);

    // A process ended by a signal reports the signal's number: 15 for SIGTERM at the time limit, 9
    // for SIGKILL when the shell ignores SIGTERM. With exec, sleep takes the shell's place and
    // receives the signal itself. Octal 377 is the byte 0xFF, which is never valid UTF-8 and
    // becomes U+FFFD.
    const struct {
        const char* name;
        QString script;
        double timeout;
        int code;
        QString output;
    } cases[] = {
        {"a megabyte of output keeps its newest bytes", QStringLiteral("seq 1 170000"), 60, 0,
         QString::fromLatin1(numbers.right(GigaAMCommand::outputLimit))},
        {"an exit code", QStringLiteral("echo failed; exit 3"), 60, 3, QStringLiteral("failed\n")},
        {"standard error in the order written",
         QStringLiteral("echo one; echo two >&2; echo three; echo four >&2"), 60, 0,
         QStringLiteral("one\ntwo\nthree\nfour\n")},
        {"invalid UTF-8", QStringLiteral("printf 'a\\377b'"), 60, 0, QStringLiteral("a\uFFFDb")},
        {"stopped at the time limit", QStringLiteral("echo before; exec sleep 30"), 1, 15,
         QStringLiteral("before\n")},
        {"killed when it ignores the stop",
         QStringLiteral("trap '' TERM; echo before; while :; do sleep 0.1; done"), 1, 9,
         QStringLiteral("before\n")},
        {"standard input is empty", QStringLiteral("cat; echo end"), 60, 0,
         QStringLiteral("end\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GigaAMCommand::Result result = runShell(c.script, c.timeout);
        EXPECT_EQ(result.code, c.code);
        // Output written before a stop is kept, as the two timed cases expect.
        EXPECT_EQ(result.output, c.output);
    }
}

TEST(GigaAMCommand, ADescendantHoldingTheOutputDoesNotHoldTheRun) {
    QElapsedTimer clock;
    clock.start();
    // The background sleep keeps the pipe open long after the shell has ended.
    const GigaAMCommand::Result result = runShell(QStringLiteral("sleep 20 & echo started"), 60);

    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.output, QStringLiteral("started\n"));
    // Given up 2 s after the shell ended, long before the sleep would close the pipe.
    EXPECT_LT(clock.elapsed(), 15'000);
}

TEST(GigaAMCommand, EnvironmentDropsInheritedPythonSettingsAndTakesTheCallers) {
    // Set in this process, so that the command would inherit them.
    qputenv("PYTHONPATH", "/inherited/path");
    qputenv("VIRTUAL_ENV", "/inherited/venv");
    qputenv("HF_HUB_OFFLINE", "0");
    const GigaAMCommand::Result result =
        runShell(QStringLiteral("env"), 60,
                 {{QStringLiteral("VIRTUAL_ENV"), QStringLiteral("/caller/venv")},
                  {QStringLiteral("TRANSFORMERS_OFFLINE"), QStringLiteral("caller")}});
    // Removed as soon as the run is over, so later tests in this process do not inherit them.
    qunsetenv("PYTHONPATH");
    qunsetenv("VIRTUAL_ENV");
    qunsetenv("HF_HUB_OFFLINE");

    // Whole lines are compared, so a longer name or value that merely contains the text does not
    // count.
    const QStringList lines = result.output.split(u'\n');
    EXPECT_FALSE(result.output.contains(QStringLiteral("PYTHONPATH=")));
    EXPECT_FALSE(result.output.contains(QStringLiteral("/inherited/venv")));
    EXPECT_TRUE(lines.contains(QStringLiteral("VIRTUAL_ENV=/caller/venv")));
    // Nobody passed this one: the run adds it.
    EXPECT_TRUE(lines.contains(QStringLiteral("PYTHONDONTWRITEBYTECODE=1")));
    // The inherited 0 gives way to the run's own value.
    EXPECT_TRUE(lines.contains(QStringLiteral("HF_HUB_OFFLINE=1")));
    // The caller's value has the last word.
    EXPECT_TRUE(lines.contains(QStringLiteral("TRANSFORMERS_OFFLINE=caller")));
    EXPECT_TRUE(lines.contains(QStringLiteral("HOME=") + qEnvironmentVariable("HOME")));
}

TEST(GigaAMCommand, WhatCannotStartThrowsAndACancelledCallerStartsNothing) {
    QTemporaryDir folder;
    // One path does not exist; the other is a folder, which exists but cannot be executed.
    for (const QString& executable : {folder.filePath(QStringLiteral("missing")), folder.path()}) {
        SCOPED_TRACE(executable.toStdString());
        EXPECT_THROW(
            waitForTask(GigaAMCommand::run(executable, {}, {}, 5, CancellationToken::create())),
            ProcessLaunchError);
    }

    const auto token = CancellationToken::create();
    token->cancel();
    // Touch would create this file, so its absence proves that the program never ran.
    const QString marker = folder.filePath(QStringLiteral("ran"));
    EXPECT_THROW(
        waitForTask(GigaAMCommand::run(QStringLiteral("/usr/bin/touch"), {marker}, {}, 5, token)),
        CancelledError);
    EXPECT_FALSE(QFile::exists(marker));
}

} // namespace
