#include "audioreplace/AudioReplacementSpectra.h"

#include <complex>

namespace morvane {

AudioReplacementSpectra::AudioReplacementSpectra(std::size_t budgetBytes) : budget(budgetBytes) {}

const FourierBuffer&
AudioReplacementSpectra::spectrum(long start, std::size_t length,
                                  const std::function<void(FourierBuffer&)>& make) {
    if (const auto found = byStart.find(start);
        found != byStart.end() && found->second->values.size() == length) {
        order.splice(order.begin(), order, found->second);
        return order.front().values;
    } else if (found != byStart.end()) {
        order.erase(found->second);
        byStart.erase(found);
    }
    const std::size_t bytes = length * sizeof(std::complex<float>);
    while (!order.empty() && (order.size() + 1) * bytes > budget) {
        byStart.erase(order.back().start);
        order.pop_back();
    }
    Entry entry{start, FourierBuffer(length)};
    make(entry.values);
    order.push_front(std::move(entry));
    byStart[start] = order.begin();
    return order.front().values;
}

} // namespace morvane
