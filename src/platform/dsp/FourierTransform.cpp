#include "platform/dsp/FourierTransform.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace morvane {

namespace {

constexpr std::size_t largestLength = std::size_t(1) << 30;

struct Plans {
    std::mutex mutex;
    // Never destroyed: the values handed out keep their plans for the life of the process.
    std::map<std::pair<std::size_t, FourierTransform::Direction>, fftwf_plan> made;
};

Plans& plans() {
    static Plans* shared = new Plans;
    return *shared;
}

} // namespace

std::optional<FourierTransform> FourierTransform::make(std::size_t length, Direction direction) {
    if (length == 0 || length > largestLength || (length & (length - 1)) != 0)
        return std::nullopt;
    Plans& all = plans();
    const std::lock_guard lock(all.mutex);
    const auto key = std::pair{length, direction};
    auto found = all.made.find(key);
    if (found == all.made.end()) {
        // In place on memory aligned like every FourierBuffer; estimating leaves it untouched.
        FourierBuffer scratch(length);
        auto* data = reinterpret_cast<fftwf_complex*>(scratch.data());
        const fftwf_plan plan = fftwf_plan_dft_1d(
            static_cast<int>(length), data, data,
            direction == Direction::forward ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
        if (!plan)
            return std::nullopt;
        found = all.made.emplace(key, plan).first;
    }
    return FourierTransform(found->second, length);
}

void FourierTransform::apply(FourierBuffer& values) const {
    if (values.size() != count)
        throw std::invalid_argument("a Fourier buffer of another length");
    auto* data = reinterpret_cast<fftwf_complex*>(values.data());
    fftwf_execute_dft(plan, data, data);
}

} // namespace morvane
