#include "tools/ProcessLifetime.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace morvane {

ProcessLifetime::~ProcessLifetime() {
    finish();
}

bool ProcessLifetime::launch(QProcess& process) {
    std::lock_guard lock(mutex);
    if (cancelled)
        return false;
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // In the child between fork and exec: only system calls. The kernel kills the child
        // when the editor ends, however it ends (kill -9 included), so no export outlives it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The editor may have ended before the request took effect; then the child was handed
        // to another parent and nothing would end it any more.
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.start();
    pid = process.processId();
    if (pid > 0)
        pidfd = ::pidfd_open(static_cast<pid_t>(pid), 0);
    return true;
}

void ProcessLifetime::cancel() {
    std::lock_guard lock(mutex);
    if (cancelled)
        return;
    cancelled = true;
    if (pid > 0) {
        signal(SIGTERM);
        terminateRequested = std::chrono::steady_clock::now();
    }
}

bool ProcessLifetime::isCancelled() const {
    std::lock_guard lock(mutex);
    return cancelled;
}

void ProcessLifetime::killIfOverdue() {
    std::lock_guard lock(mutex);
    if (killed || !terminateRequested ||
        std::chrono::steady_clock::now() - *terminateRequested < killDelay)
        return;
    signal(SIGKILL);
    killed = true;
}

void ProcessLifetime::finish() {
    std::lock_guard lock(mutex);
    if (pidfd >= 0)
        ::close(pidfd);
    pidfd = -1;
    pid = 0;
}

void ProcessLifetime::signal(int number) {
    if (pidfd >= 0) {
        ::pidfd_send_signal(pidfd, number, nullptr, 0);
    } else if (pid > 0) {
        // Without a pidfd (a kernel or sandbox that refuses them) the number is the only handle;
        // finish() drops it as soon as the run has seen the child end.
        ::kill(static_cast<pid_t>(pid), number);
    }
}

} // namespace morvane
