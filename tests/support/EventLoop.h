#pragma once

#include <functional>

namespace morvane::test {

// Runs the event loop until `done` holds; false on time-out. The time-outs are generous: tests
// run in parallel on loaded machines.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 120000);
// Runs the event loop for a while.
void runEventsFor(int milliseconds);

} // namespace morvane::test
