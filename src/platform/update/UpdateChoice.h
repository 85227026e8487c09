#pragma once

namespace morvane {

// The user's answer to an update prompt. The values are fixed: install is 1.
enum class UpdateChoice {
    // Not now: the update is left for a later check.
    dismiss = 0,
    install = 1,
};

} // namespace morvane
