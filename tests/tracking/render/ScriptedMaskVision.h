#pragma once

#include "platform/vision/ForegroundInstances.h"
#include "platform/vision/TextFinder.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace morvane::test {

// A foreground finder whose instances come from a function of the picture and the hint, and
// whose soft mask on the chosen labels is the next of `values` (1 once they are used up), or
// label / 255 when `shadesByLabel` is set. It records its calls; the record lives apart so that
// a test still reads it once the finder belongs to a run.
class ScriptedForeground : public vision::ForegroundInstances {
public:
    // Shared by the finders of one analysis, which may work on several threads at once.
    struct Record {
        std::atomic<int> observations = 0;
        std::mutex mutex;
        std::vector<std::vector<int>> chosen;
    };
    using Script =
        std::function<std::optional<Observation>(const QImage& picture, const Hint& hint)>;

    explicit ScriptedForeground(Script script) : script(std::move(script)) {}

    std::optional<Observation> observe(const QImage& picture, const Hint& hint,
                                       const CancellationTokenPtr& token) override;
    SoftMask softMask(const Observation& observation, const std::vector<int>& chosen) override;

    Script script;
    std::deque<float> values;
    bool shadesByLabel = false;
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

// An observation over the whole picture, one label cell per pixel: `labelAt` of each pixel.
vision::ForegroundInstances::Observation
labelledPicture(const QImage& picture, const std::function<int(int x, int y)>& labelAt);

// A text finder that answers every picture with the same words and counts its calls (from any
// thread).
class ScriptedText : public vision::TextFinder {
public:
    std::vector<Word> answer;
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    std::vector<Word> words(const QImage& picture, const CancellationTokenPtr& token) override;
};

} // namespace morvane::test
