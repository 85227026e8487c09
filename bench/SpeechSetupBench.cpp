// The speech set-up's two heavy steps, side by side with the system's own programs in one run.
// Run it on two cores: `taskset -c 0,1 build/SpeechSetupBench [MiB]` (default 1024: a file the
// size of the model's checkpoint, made once in a fresh work folder and read warm from the page
// cache by every side).
//
// - Verifying a downloaded model file: GigaAMEnvironment::hash (open, 1 MiB reads, the OpenSSL
//   digest, lower-case hex) against `md5sum` / `sha256sum` on the same file (their start-up, their
//   reads, their digest); wall time, throughput and the peak memory each side added.
// - Two files verified at once (two cores): two hashes on two threads against two md5sum
//   processes started together.
// - Cancelling a verification: how long from cancel() until hash gives up (at most one block).
// - A set-up program that prints without pause: `head -c N /dev/zero` through GigaAMCommand::run
//   (the spawn, the pipe read in 64 KiB pieces and the 256 KiB window of newest bytes) against the
//   same command writing into /dev/null through the same runner (spawn and shell, no pipe
//   traffic); wall time and the peak memory this process added. Once alone and twice at once.

#include "platform/CancelledError.h"
#include "platform/TemporaryFolder.h"
#include "speech/GigaAMCommand.h"
#include "speech/GigaAMEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <thread>

using namespace morvane;

namespace {

// The peak resident size of this process in KiB since the last reset.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the peak to the present size, so that the next reading shows what a step added.
long resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return peakKiB();
}

double mibPerSecond(qint64 bytes, qint64 nanoseconds) {
    return double(bytes) / (1 << 20) / (double(nanoseconds) / 1e9);
}

void makeFile(const QString& path, qint64 mib) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    std::mt19937_64 random(42);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; ++i) {
        for (qsizetype at = 0; at + 8 <= block.size(); at += 8) {
            const std::uint64_t value = random();
            std::memcpy(block.data() + at, &value, 8);
        }
        file.write(block);
    }
}

// Runs a program to its end; the wall time in nanoseconds.
qint64 runProgram(const QString& program, const QStringList& arguments) {
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(-1);
    return clock.nsecsElapsed();
}

template <class T> T await(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto settle = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    QCoro::Task<> settling = settle();
    if (!result)
        loop.exec();
    return std::move(*result);
}

void hashing(const QString& file, qint64 bytes, GigaAMEnvironment::HashAlgorithm algorithm,
             const QString& program) {
    const long before = resetPeak();
    QElapsedTimer clock;
    clock.start();
    const QString digest = GigaAMEnvironment::hash(file, algorithm);
    const qint64 ours = clock.nsecsElapsed();
    const long added = peakKiB() - before;
    const qint64 theirs = runProgram(program, {file});
    std::printf("%-9s ours %.2f s (%.0f MiB/s, peak +%ld KiB)   %s %.2f s (%.0f MiB/s)\n",
                qPrintable(program), ours / 1e9, mibPerSecond(bytes, ours), added,
                qPrintable(program), theirs / 1e9, mibPerSecond(bytes, theirs));
    (void)digest;
}

void twoAtOnce(const QString& first, const QString& second, qint64 bytes) {
    QElapsedTimer clock;
    clock.start();
    std::thread other(
        [&] { GigaAMEnvironment::hash(second, GigaAMEnvironment::HashAlgorithm::md5); });
    GigaAMEnvironment::hash(first, GigaAMEnvironment::HashAlgorithm::md5);
    other.join();
    const qint64 ours = clock.nsecsElapsed();

    clock.restart();
    QProcess a;
    QProcess b;
    a.setStandardOutputFile(QProcess::nullDevice());
    b.setStandardOutputFile(QProcess::nullDevice());
    a.start(QStringLiteral("md5sum"), {first});
    b.start(QStringLiteral("md5sum"), {second});
    a.waitForFinished(-1);
    b.waitForFinished(-1);
    const qint64 theirs = clock.nsecsElapsed();
    std::printf(
        "two md5 at once: ours %.2f s (%.0f MiB/s in all)   md5sum x2 %.2f s (%.0f MiB/s)\n",
        ours / 1e9, mibPerSecond(2 * bytes, ours), theirs / 1e9, mibPerSecond(2 * bytes, theirs));
}

void cancelling(const QString& file) {
    const auto token = CancellationToken::create();
    QElapsedTimer sinceCancel;
    qint64 latency = -1;
    std::thread worker([&] {
        try {
            GigaAMEnvironment::hash(file, GigaAMEnvironment::HashAlgorithm::sha256, token);
        } catch (const CancelledError&) {
            latency = sinceCancel.nsecsElapsed();
        }
    });
    QThread::msleep(200);
    sinceCancel.start();
    token->cancel();
    worker.join();
    std::printf("cancel during a hash: gave up %.2f ms after cancel()%s\n", latency / 1e6,
                latency < 0 ? " (finished first: use a larger file)" : "");
}

void chatty(qint64 mib) {
    const QString bytes = QString::number(mib * (1 << 20));
    const auto command = [&](const QString& script) {
        return GigaAMCommand::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, {},
                                  3600, CancellationToken::create());
    };
    const QString printing = QStringLiteral("head -c %1 /dev/zero").arg(bytes);
    const QString silent = QStringLiteral("head -c %1 /dev/zero > /dev/null").arg(bytes);

    long before = resetPeak();
    QElapsedTimer clock;
    clock.start();
    const GigaAMCommand::Result read = await(command(printing));
    const qint64 ours = clock.nsecsElapsed();
    const long added = peakKiB() - before;
    clock.restart();
    await(command(silent));
    const qint64 baseline = clock.nsecsElapsed();
    std::printf("runner, %lld MiB of output: %.2f s (%.0f MiB/s, peak +%ld KiB, kept %lld bytes)"
                "   same program into /dev/null %.2f s\n",
                (long long)mib, ours / 1e9, mibPerSecond(mib << 20, ours), added,
                (long long)read.output.toUtf8().size(), baseline / 1e9);

    before = resetPeak();
    clock.restart();
    QCoro::Task<GigaAMCommand::Result> first = command(printing);
    QCoro::Task<GigaAMCommand::Result> second = command(printing);
    await(std::move(first));
    await(std::move(second));
    const qint64 both = clock.nsecsElapsed();
    std::printf("runner, two such programs at once: %.2f s (%.0f MiB/s in all, peak +%ld KiB)\n",
                both / 1e9, mibPerSecond(2 * (mib << 20), both), peakKiB() - before);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const WorkFolder work = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString first = work.filePath(QStringLiteral("v3_e2e_rnnt.ckpt"));
    const QString second = work.filePath(QStringLiteral("copy.ckpt"));
    makeFile(first, mib);
    makeFile(second, mib);
    // Warm: every side reads from the page cache.
    runProgram(QStringLiteral("cat"), {first, second});
    const qint64 bytes = mib << 20;

    hashing(first, bytes, GigaAMEnvironment::HashAlgorithm::md5, QStringLiteral("md5sum"));
    hashing(first, bytes, GigaAMEnvironment::HashAlgorithm::sha256, QStringLiteral("sha256sum"));
    twoAtOnce(first, second, bytes);
    cancelling(first);
    chatty(mib);
    return 0;
}
