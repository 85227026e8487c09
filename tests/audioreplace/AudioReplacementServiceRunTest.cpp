/*
 * Checks how `AudioReplacementService::run` reports a finished, a failed and a cancelled process,
 * using a fake program in place of ffmpeg. Each test sets the output, the exit code or the delay
 * of the fake, writes it to a temporary folder and runs it. Its record of the arguments it
 * received then shows whether it was launched and with what.
 */
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "core/MorvaneError.h"
#include "support/AwaitTask.h"
#include "support/FakeProgram.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitForTask;

TEST(AudioReplacementServiceRun, ASuccessfulRunGivesItsOutputAndItsArguments) {
    QTemporaryDir folder;
    test::FakeProgram program;
    program.standardOutput = QStringLiteral("готово");
    const QString ffmpeg = program.write(folder.path(), QStringLiteral("ffmpeg"));
    // A space, Cyrillic letters and shell syntax must each arrive inside one argument, which holds
    // only if no shell reads the command.
    const QStringList arguments{QStringLiteral("-i"), QStringLiteral("/записи/дубль 1.wav"),
                                QStringLiteral("; rm -rf ~")};
    const ProcessResult result =
        waitForTask(AudioReplacementService::run(ffmpeg, arguments, CancellationToken::create()));
    EXPECT_EQ(result.terminationStatus, 0);
    EXPECT_EQ(QString::fromUtf8(result.standardOutput), QStringLiteral("готово"));
    EXPECT_EQ(test::FakeProgram::recordedArguments(ffmpeg), arguments);
}

TEST(AudioReplacementServiceRun, AFailedRunCarriesTheProgramItsStatusAndItsErrorText) {
    QTemporaryDir folder;
    test::FakeProgram program;
    program.standardError = QStringLiteral("Invalid data found when processing input\n");
    program.exitCode = 1;
    const QString ffmpeg = program.write(folder.path(), QStringLiteral("ffmpeg"));
    try {
        waitForTask(AudioReplacementService::run(ffmpeg, {}, CancellationToken::create()));
        FAIL() << "a failed run was reported as a success";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
        EXPECT_EQ(error.tool(), QStringLiteral("ffmpeg"));
        EXPECT_EQ(error.code(), 1);
        // The error text is kept raw, with its line break; only `errorDescription` turns it into a
        // sentence for the user.
        EXPECT_EQ(error.message(), QStringLiteral("Invalid data found when processing input\n"));
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Файл не читается как видео или звук: он повреждён или его "
                                 "формат не поддерживается."));
    }
}

TEST(AudioReplacementServiceRun, AFailureAfterTheTokenFiredIsACancellation) {
    QTemporaryDir folder;
    test::FakeProgram program;
    program.standardError = QStringLiteral("Exiting normally, received signal 15.\n");
    // The fake would sleep for 5 s and the token fires after 200 ms, so the cancellation meets a
    // running process. The exit code of 1 alone would be a `MorvaneError`, as above.
    program.sleepSeconds = 5;
    program.exitCode = 1;
    const QString ffmpeg = program.write(folder.path(), QStringLiteral("ffmpeg"));
    const CancellationTokenPtr token = CancellationToken::create();
    QTimer::singleShot(200, [token] { token->cancel(); });
    EXPECT_THROW(waitForTask(AudioReplacementService::run(ffmpeg, {}, token)), CancelledError);

    // A token that fired before the start launches nothing.
    EXPECT_THROW(
        waitForTask(AudioReplacementService::run(ffmpeg, {QStringLiteral("again")}, token)),
        CancelledError);
    // The record must not hold the second call's argument, which the fake would have written had
    // it been started.
    EXPECT_NE(test::FakeProgram::recordedArguments(ffmpeg), QStringList{QStringLiteral("again")});
}

} // namespace
} // namespace morvane
