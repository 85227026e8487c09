#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace morvane {

// A step of the editor model that features fill: calling the slot runs every hook added to it,
// in the order they were added; an empty slot does nothing. GUI thread only.
class EditorHookSlot {
public:
    void add(std::function<void()> hook) { hooks.push_back(std::move(hook)); }
    void operator()() const {
        for (const auto& hook : hooks)
            hook();
    }
    // A change handler of a published value that runs the slot.
    auto handler() const {
        return [this](const auto&) { (*this)(); };
    }

private:
    std::vector<std::function<void()>> hooks;
};

} // namespace morvane
