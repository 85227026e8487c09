#include "speech/GigaAMCommand.h"

#include "platform/SystemErrorText.h"
#include "platform/WorkerTask.h"
#include "tools/ProcessLaunchError.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvane::GigaAMCommand {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// From SIGTERM to SIGKILL, and from the program's end to giving up on a pipe that a descendant
// still holds.
constexpr auto graceTime = 2s;
// Longer limits are this one (about 115 days), so that the deadline stays representable.
constexpr double maximumTimeout = 1e7;
// How often the program's state is checked when the kernel cannot signal its end (no pidfd).
constexpr auto fallbackTick = 100ms;

// One thread per running program, each blocked in its reads for the program's life: a pool of
// their own, so that they never hold up the workers that decoding and analysis use.
QThreadPool& commandPool() {
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(64);
        created->setThreadPriority(QThread::LowPriority);
        return created;
    }();
    return *pool;
}

std::vector<QByteArray> childEnvironment(const std::map<QString, QString>& entries) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "CONDA_PREFIX"})
        environment.remove(QLatin1String(name));
    for (const char* name : {"PYTHONDONTWRITEBYTECODE", "HF_HUB_OFFLINE", "TRANSFORMERS_OFFLINE"})
        environment.insert(QLatin1String(name), QStringLiteral("1"));
    for (const auto& [name, value] : entries)
        environment.insert(name, value);
    std::vector<QByteArray> result;
    for (const QString& entry : environment.toStringList())
        result.push_back(entry.toLocal8Bit());
    return result;
}

std::vector<char*> pointers(std::vector<QByteArray>& texts) {
    std::vector<char*> result;
    for (QByteArray& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

class Descriptor {
public:
    explicit Descriptor(int value = -1) : value(value) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return value; }
    bool isOpen() const { return value >= 0; }
    void reset() {
        if (value >= 0)
            ::close(value);
        value = -1;
    }

private:
    int value;
};

// Starts the program with the pipe's writing end as its standard output and error. The pipe's
// own descriptors are close-on-exec, so the child keeps only its dup'ed copies.
pid_t spawn(const QString& executable, const QStringList& arguments,
            const std::map<QString, QString>& environment, int pipeWriter) {
    std::vector<QByteArray> argumentTexts{QFile::encodeName(executable)};
    for (const QString& argument : arguments)
        argumentTexts.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentTexts = childEnvironment(environment);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeWriter, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeWriter, STDERR_FILENO);
    // The child starts with no blocked signals and default actions, whatever this process
    // ignores or blocks, so that the watchdog's SIGTERM reaches it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int failure =
        posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        throw ProcessLaunchError(executable, systemErrorText(failure));
    return child;
}

int terminationCode(int status) {
    return WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
}

int millisecondsUntil(Clock::time_point moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

Result runBlocking(const QString& executable, const QStringList& arguments,
                   const std::map<QString, QString>& environment, double timeout) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw ProcessLaunchError(executable, systemErrorText(errno));
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    const pid_t child = spawn(executable, arguments, environment, writer.get());
    const Clock::time_point started = Clock::now();
    writer.reset();
    // Readable once the program has ended; without it the loop looks every fallbackTick.
    const Descriptor childEnd(int(::syscall(SYS_pidfd_open, child, 0)));

    const Clock::time_point terminateAt =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      timeout > 0 ? std::min(timeout, maximumTimeout) : 0.0));
    const Clock::time_point killAt = terminateAt + graceTime;
    bool terminated = false;
    bool killed = false;
    std::optional<int> status;
    Clock::time_point endedAt;
    QByteArray output;
    std::vector<char> block(64 * 1024);

    for (;;) {
        if (!status) {
            int childStatus = 0;
            if (::waitpid(child, &childStatus, WNOHANG) == child) {
                status = childStatus;
                endedAt = Clock::now();
            }
        }
        // Signals go only to a child not yet reaped, so never to a reused process id.
        if (!status && !killed && Clock::now() >= killAt) {
            ::kill(child, SIGKILL);
            killed = true;
        } else if (!status && !terminated && Clock::now() >= terminateAt) {
            ::kill(child, SIGTERM);
            terminated = true;
        }
        if (status && (!reader.isOpen() || Clock::now() >= endedAt + graceTime))
            break;

        pollfd watched[2];
        nfds_t count = 0;
        if (reader.isOpen())
            watched[count++] = {reader.get(), POLLIN, 0};
        if (!status && childEnd.isOpen())
            watched[count++] = {childEnd.get(), POLLIN, 0};
        int wait = -1;
        if (status)
            wait = millisecondsUntil(endedAt + graceTime);
        else if (!terminated)
            wait = millisecondsUntil(terminateAt);
        else if (!killed)
            wait = millisecondsUntil(killAt);
        if (!status && !childEnd.isOpen()) {
            const int tick = int(std::chrono::milliseconds(fallbackTick).count());
            wait = wait < 0 ? tick : std::min(wait, tick);
        }
        if (::poll(watched, count, wait) <= 0)
            continue;
        if (!reader.isOpen() || watched[0].revents == 0)
            continue;
        const ssize_t read = ::read(reader.get(), block.data(), block.size());
        if (read > 0) {
            output.append(block.data(), qsizetype(read));
            if (output.size() > outputLimit)
                output.remove(0, output.size() - outputLimit);
        } else if (read == 0 || (errno != EINTR && errno != EAGAIN)) {
            reader.reset();
        }
    }
    return Result{terminationCode(*status), QString::fromUtf8(output)};
}

} // namespace

QCoro::Task<Result> run(QString executable, QStringList arguments,
                        std::map<QString, QString> environment, double timeout,
                        CancellationTokenPtr token) {
    token->checkCancellation();
    QCoro::Task<Result> running =
        runOnWorker([executable, arguments, environment,
                     timeout] { return runBlocking(executable, arguments, environment, timeout); },
                    &commandPool());
    co_return co_await std::move(running);
}

} // namespace morvane::GigaAMCommand
