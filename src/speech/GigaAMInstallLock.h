#pragma once

#include <QString>

namespace morvane {

// The cross-process lock that every writer of the shared speech folder holds: an exclusive
// flock(2) on "install.lock", taken without waiting and held exactly as long as this object
// lives. The lock belongs to the open file, so a second lock in this same process is refused as
// well, and the system drops it when the holder dies. The descriptor is close-on-exec: a child
// started meanwhile (an installer, a probe) must not keep the lock after this process is gone.
class GigaAMInstallLock {
public:
    // Opens (creating with mode 0600) and locks `path`. Throws GigaAMSetupError when the file
    // cannot be opened or somebody else holds the lock.
    explicit GigaAMInstallLock(const QString& path);
    ~GigaAMInstallLock();
    GigaAMInstallLock(const GigaAMInstallLock&) = delete;
    GigaAMInstallLock& operator=(const GigaAMInstallLock&) = delete;

private:
    int descriptor = -1;
};

} // namespace morvane
