#pragma once

#include "BenchAnalysisClip.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <functional>

namespace morvane::bench {

// The frame of the accuracy benches: the application, the cores the bench may use, then its
// measures, given the benches' media folder for the footage they make. A measure that throws
// ends the bench with its message and 1.
inline int runAccuracyBench(int argc, char* argv[],
                            const std::function<void(const QString& folder)>& measure) {
    QCoreApplication application(argc, argv);
    std::printf("%d cores\n", QThread::idealThreadCount());
    try {
        measure(benchMediaFolder());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace morvane::bench
