/*
 * Plans and runs in-place Fourier transforms with FFTW. `make` checks the length, then finds or
 * creates the plan for that length and direction in a table shared by the process, and returns a
 * small value pointing to it. `apply` runs that plan on a buffer of the caller's, without the
 * lock.
 */
#include "platform/dsp/FourierTransform.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace morvane {

namespace {

// This also keeps every length within the int that FFTW's planner takes.
constexpr std::size_t largestLength = std::size_t(1) << 30;

bool isReal(FourierTransform::Direction direction) {
    return direction == FourierTransform::Direction::realForward ||
           direction == FourierTransform::Direction::realInverse;
}

// How many complex values the buffers of a transform of `length` hold.
std::size_t bufferLength(std::size_t length, FourierTransform::Direction direction) {
    // A real signal of 8 samples has 5 distinct spectrum values; as floats they are 10, so the
    // samples fit in the same buffer.
    return isReal(direction) ? length / 2 + 1 : length;
}

// Input and output are the same memory in each case. FFTW requires a plan to be run the way it was
// made, so `apply` must stay in place as well.
fftwf_plan makePlan(std::size_t length, FourierTransform::Direction direction,
                    fftwf_complex* data) {
    const int n = static_cast<int>(length);
    switch (direction) {
    case FourierTransform::Direction::forward:
        return fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
    case FourierTransform::Direction::inverse:
        return fftwf_plan_dft_1d(n, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    case FourierTransform::Direction::realForward:
        return fftwf_plan_dft_r2c_1d(n, reinterpret_cast<float*>(data), data, FFTW_ESTIMATE);
    case FourierTransform::Direction::realInverse:
        return fftwf_plan_dft_c2r_1d(n, data, reinterpret_cast<float*>(data), FFTW_ESTIMATE);
    }
    return nullptr;
}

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
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8 and is
    // refused. Zero would pass that test and needs its own.
    if (length == 0 || length > largestLength || (length & (length - 1)) != 0 ||
        (isReal(direction) && length < 2))
        return std::nullopt;
    Plans& all = plans();
    // The lock covers the search as well as the planning, so two threads cannot plan the same key
    // twice or change the map during a search.
    const std::lock_guard lock(all.mutex);
    const auto key = std::pair{length, direction};
    auto found = all.made.find(key);
    if (found == all.made.end()) {
        // In place on memory aligned like every FourierBuffer; estimating leaves it untouched
        // (the real inverse may overwrite its input when it runs, never when it is planned).
        FourierBuffer scratch(bufferLength(length, direction));
        const fftwf_plan made =
            makePlan(length, direction, reinterpret_cast<fftwf_complex*>(scratch.data()));
        // A failure is not stored, so a later call for the same key plans again.
        if (!made)
            return std::nullopt;
        found = all.made.emplace(key, made).first;
    }
    return FourierTransform(found->second, length, direction);
}

void FourierTransform::apply(FourierBuffer& values) const {
    // The plan reads and writes a fixed number of values, so a shorter buffer would be overrun.
    if (values.size() != bufferLength(count, direction))
        throw std::invalid_argument("a Fourier buffer of another length");
    auto* data = reinterpret_cast<fftwf_complex*>(values.data());
    switch (direction) {
    case Direction::forward:
    case Direction::inverse:
        fftwf_execute_dft(plan, data, data);
        break;
    case Direction::realForward:
        fftwf_execute_dft_r2c(plan, reinterpret_cast<float*>(data), data);
        break;
    case Direction::realInverse:
        fftwf_execute_dft_c2r(plan, data, reinterpret_cast<float*>(data));
        break;
    }
}

} // namespace morvane
