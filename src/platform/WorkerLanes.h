#pragma once

#include <cstddef>
#include <functional>

namespace morvane::WorkerLanes {

// One piece of work that is already off the GUI thread spread over the cores: the calling
// thread and the idle threads of the worker pool (the one that runOnWorker uses) each take the
// next item not yet taken until none is left.

// How many lanes run() uses at most for `items` items: the pool's thread count, not more than
// one per item, at least one.
std::size_t count(std::size_t items);

// Calls body(item, lane) once for every item 0…items − 1 and returns when all are done. Lane 0
// is the calling thread; further lanes start only on threads of the pool that are idle now, so a
// worker may call this without waiting for other work (with none idle, the calling thread takes
// every item). A lane is below count(items) and runs one item at a time, so scratch kept per
// lane needs no lock. The first exception stops the lanes from taking further items and is
// rethrown here once every lane has ended.
void run(std::size_t items, const std::function<void(std::size_t item, std::size_t lane)>& body);

} // namespace morvane::WorkerLanes
