#pragma once

namespace morvane::vision {

// While any scope lives, OpenCV runs each of its functions on the calling thread alone. OpenCV
// otherwise spreads one call at a time over worker threads of its own, as many as the cores:
// callers that already keep every core busy with OpenCV calls on a pool of their own would ask
// for the cores twice over. OpenCV's thread count is one setting of the whole process: the
// first scope sets it, the last one to go gives back the count it found. Any thread.
class OpenCvThreadScope {
public:
    OpenCvThreadScope();
    ~OpenCvThreadScope();
    OpenCvThreadScope(const OpenCvThreadScope&) = delete;
    OpenCvThreadScope& operator=(const OpenCvThreadScope&) = delete;
};

} // namespace morvane::vision
