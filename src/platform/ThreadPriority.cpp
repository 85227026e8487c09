#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace morvane {

void lowerThreadPriority() {
    // On Linux the nice value belongs to each thread; a failure leaves the thread as it was,
    // which only costs speed.
    static constexpr int niceValue = 10;
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceValue);
}

} // namespace morvane
