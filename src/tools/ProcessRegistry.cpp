/*
 * Keeps one process-wide set of runs behind a lock. An Entry adds its run when built and removes
 * it when destroyed, while stopAll() cancels from a copy of the set.
 */
#include "tools/ProcessRegistry.h"

#include "tools/ProcessLifetime.h"

#include <mutex>
#include <set>
#include <vector>

namespace morvane {

namespace {

struct Runs {
    std::mutex mutex;
    std::set<std::shared_ptr<ProcessLifetime>> running; // guarded by mutex
};

Runs& runs() {
    // Built on first use, which C++ makes safe when several threads arrive at once.
    static Runs instance;
    return instance;
}

} // namespace

ProcessRegistry::Entry::Entry(std::shared_ptr<ProcessLifetime> lifetime)
    : lifetime(std::move(lifetime)) {
    std::lock_guard lock(runs().mutex);
    runs().running.insert(this->lifetime);
}

ProcessRegistry::Entry::~Entry() {
    std::lock_guard lock(runs().mutex);
    runs().running.erase(lifetime);
}

void ProcessRegistry::stopAll() {
    // The copied pointers keep each lifetime valid even if its Entry goes before cancel() reaches
    // it.
    std::vector<std::shared_ptr<ProcessLifetime>> current;
    {
        std::lock_guard lock(runs().mutex);
        current.assign(runs().running.begin(), runs().running.end());
    }
    // Outside the registry's lock: cancel() takes each run's own lock.
    for (const auto& lifetime : current)
        lifetime->cancel();
}

std::size_t ProcessRegistry::count() {
    std::lock_guard lock(runs().mutex);
    // stopAll() does not lower this number itself; it falls as the entries are destroyed.
    return runs().running.size();
}

} // namespace morvane
