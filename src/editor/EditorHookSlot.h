#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace morvane {

// A step of the editor model that features fill: calling the slot runs every hook added to it,
// in the order they were added, with the slot's arguments; an empty slot does nothing. GUI
// thread only.
template <class... Args> class EditorHookSlotOf {
public:
    void add(std::function<void(const Args&...)> hook) { hooks.push_back(std::move(hook)); }
    void operator()(const Args&... args) const {
        for (const auto& hook : hooks)
            hook(args...);
    }
    // A change handler of a published value that runs the slot: with the previous value when
    // the slot takes one, without it otherwise.
    auto handler() const {
        if constexpr (sizeof...(Args) == 0)
            return [this](const auto&) { (*this)(); };
        else
            return [this](const Args&... previous) { (*this)(previous...); };
    }

private:
    std::vector<std::function<void(const Args&...)>> hooks;
};

using EditorHookSlot = EditorHookSlotOf<>;

} // namespace morvane
