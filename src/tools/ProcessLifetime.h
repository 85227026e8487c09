#pragma once

#include <chrono>
#include <mutex>
#include <optional>

class QProcess;

namespace morvane {

// The state that one run of ProcessRunner shares with whoever stops it: the cancellation
// callback (on any thread), the registry of running children (teardown) and the run itself.
//
// Signals go through a pidfd opened right after the start, while the child cannot have been
// reaped yet, so a late terminate request can never reach an unrelated process that reused the
// number. The lock makes "not cancelled yet, so launch" one step and "cancel, so terminate"
// another: a cancellation either prevents the launch or sees the child and terminates it.
class ProcessLifetime {
public:
    // How long a child may take to end after its terminate request before it is killed.
    static constexpr std::chrono::seconds killDelay{2};

    ProcessLifetime() = default;
    ProcessLifetime(const ProcessLifetime&) = delete;
    ProcessLifetime& operator=(const ProcessLifetime&) = delete;
    ~ProcessLifetime();

    // Starts the configured process unless cancel() came first; false then, and nothing ran.
    // The child is killed by the kernel when this process ends, also when it is killed itself
    // (strictly: when the thread that started it ends; runs wait on the thread they start on).
    // Start failures show on the process itself (QProcess::FailedToStart).
    bool launch(QProcess& process);

    // Any thread, any number of times: marks the run cancelled and sends SIGTERM to a running
    // child at once (only the first time).
    void cancel();
    bool isCancelled() const;

    // Called by the run while it waits: sends SIGKILL once the terminate request is at least
    // killDelay old.
    void killIfOverdue();

    // The child has ended and been reaped: no signal is sent after this.
    void finish();

private:
    void signal(int number); // with `mutex` held

    mutable std::mutex mutex;
    // Guarded by `mutex`:
    int pidfd = -1;
    long long pid = 0; // only used where the kernel refuses pidfds
    bool cancelled = false;
    bool killed = false;
    std::optional<std::chrono::steady_clock::time_point> terminateRequested;
};

} // namespace morvane
