#pragma once

#include "core/MorvaneError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace morvane::test {

// Runs `work` and checks that it fails with the MorvaneError case.
inline void expectMorvaneError(const std::function<void()>& work, MorvaneError::Case expected,
                               const std::string& label = {}) {
    try {
        work();
        ADD_FAILURE() << "no error: " << label;
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), expected) << label;
    }
}

} // namespace morvane::test
