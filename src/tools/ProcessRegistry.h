#pragma once

#include <cstddef>
#include <memory>

namespace morvane {

class ProcessLifetime;

// Every outside program that ProcessRunner has running, so that teardown can stop them all.
// Thread-safe.
class ProcessRegistry {
public:
    // Keeps one run in the registry for its own lifetime.
    class Entry {
    public:
        explicit Entry(std::shared_ptr<ProcessLifetime> lifetime);
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

    private:
        std::shared_ptr<ProcessLifetime> lifetime;
    };

    // Cancels every run: each child gets SIGTERM now and SIGKILL 2 s later if it still runs,
    // and each run then fails as cancelled. The kills are sent by the runs themselves, so the
    // event loops they wait in must keep turning (JobRegistry::drain does) until count() is 0.
    static void stopAll();

    static std::size_t count();
};

} // namespace morvane
