#pragma once

#include "editor/EditSlice.h"

#include <utility>

namespace morvane {

// A slice holding one comparable value: what most components keep in the undo snapshot.
template <class Value> class EditSliceOf final : public EditSlice {
public:
    explicit EditSliceOf(Value taken) : value(std::move(taken)) {}

    bool equals(const EditSlice& other) const override {
        const auto* same = dynamic_cast<const EditSliceOf*>(&other);
        return same && same->value == value;
    }

    const Value value;
};

} // namespace morvane
