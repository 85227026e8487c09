#pragma once

#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace morvane::bench {

// An editor as the program builds it, with no recent documents, no preferences and the silent
// audio output.
inline std::unique_ptr<EditorViewModel> makeEditor() {
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    return std::make_unique<EditorViewModel>(std::move(options));
}

// A benchmark's case that holds an editor: made at its first use, destroyed by `release()` at the
// end of main while the application still exists. Left to the static destructors, it would go
// after the application, and the editor would wait for its jobs on an event loop that no longer
// runs: the program would never end.
template <class Case> class EditorCase {
public:
    static Case& get() {
        if (!slot())
            slot() = std::make_unique<Case>();
        return *slot();
    }
    static void release() { slot().reset(); }

private:
    static std::unique_ptr<Case>& slot() {
        static std::unique_ptr<Case> made;
        return made;
    }
};

inline double meanMilliseconds(const std::vector<double>& milliseconds) {
    double sum = 0;
    for (double each : milliseconds)
        sum += each;
    return sum / double(milliseconds.size());
}

// "  what   mean ms mean, fastest ms fastest, slowest ms slowest".
inline void printMilliseconds(const char* what, const std::vector<double>& milliseconds) {
    std::printf("  %-22s %8.3f ms mean, %8.3f ms fastest, %8.3f ms slowest\n", what,
                meanMilliseconds(milliseconds),
                *std::min_element(milliseconds.begin(), milliseconds.end()),
                *std::max_element(milliseconds.begin(), milliseconds.end()));
}

} // namespace morvane::bench
