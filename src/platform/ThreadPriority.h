#pragma once

namespace morvane {

// Lets the calling thread give way to the process's other threads and to other programs (a nice
// value of 10): for the threads of a pool that keeps every core busy with one long analysis, so
// that the thread feeding the pool, the decoders and the interface are not held up. A thread
// cannot take its priority back, so only threads that serve nothing else are lowered.
void lowerThreadPriority();

} // namespace morvane
