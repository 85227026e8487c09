#pragma once

#include "platform/dsp/FourierBuffer.h"

#include <cstddef>
#include <functional>
#include <list>
#include <unordered_map>

namespace morvane {

// The transforms of one reference signal's blocks, kept across the fine searches of that
// reference so that each search pays only for its own anchors. Entries are keyed by the block's
// first sample and all have one length; the least recently used is dropped once the kept
// transforms would exceed the budget. One search at a time; the caller keeps one value per
// reference signal.
class AudioReplacementSpectra {
public:
    static constexpr std::size_t defaultBudget = std::size_t(256) << 20;

    explicit AudioReplacementSpectra(std::size_t budgetBytes = defaultBudget);

    // The transform of the block at `start`, of `length` values, filled by `make` when it is
    // not kept. The reference stays valid until the next call.
    const FourierBuffer& spectrum(long start, std::size_t length,
                                  const std::function<void(FourierBuffer&)>& make);

    // How many transforms are kept now.
    std::size_t size() const { return order.size(); }

private:
    struct Entry {
        long start;
        FourierBuffer values;
    };

    std::size_t budget;
    // The most recently used first.
    std::list<Entry> order;
    std::unordered_map<long, std::list<Entry>::iterator> byStart;
};

} // namespace morvane
