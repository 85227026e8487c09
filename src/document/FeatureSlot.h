#pragma once

#include "document/MoreFeatureRecords.h"

#include <string>

namespace morvane {

// Where an owner (the live selection, a fragment, a project file) holds a feature's value: a
// member of its own, or its `more` records under the feature's key. Empty for a feature that
// the owner does not hold.
template <class Owner, class Value> class FeatureSlot {
public:
    FeatureSlot() = default;
    FeatureSlot(std::nullptr_t) {}
    // A member of the owner; implicit, so that a table line names the member.
    FeatureSlot(Value Owner::*member) : member(member) {}
    // The owner's `more` records under `key`.
    static FeatureSlot more(const char* key) {
        FeatureSlot slot;
        slot.key = key;
        return slot;
    }

    explicit operator bool() const { return member || key; }

    const Value& operator()(const Owner& owner) const {
        return member ? owner.*member : owner.more.template get<Value>(key);
    }
    Value& operator()(Owner& owner) const {
        return member ? owner.*member : owner.more.template mutate<Value>(key);
    }

private:
    Value Owner::*member = nullptr;
    const char* key = nullptr;
};

} // namespace morvane
