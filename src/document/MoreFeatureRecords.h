#pragma once

#include <map>
#include <memory>
#include <string>

namespace morvane {

// The values of the features whose table entries keep them by key rather than in a member of
// their own: each value under its entry's JSON key, shared between copies until one of them
// changes it. A missing value is the value type's default, so an empty one compares equal to
// none at all.
class MoreFeatureRecords {
public:
    template <class Value> const Value& get(const std::string& key) const {
        const auto found = values.find(key);
        if (found == values.end()) {
            static const Value none{};
            return none;
        }
        return static_cast<const Held<Value>&>(*found->second).value;
    }

    // The one way to change a value: detaches it from other copies first.
    template <class Value> Value& mutate(const std::string& key) {
        std::shared_ptr<Stored>& stored = values[key];
        if (!stored)
            stored = std::make_shared<Held<Value>>();
        else if (stored.use_count() > 1)
            stored = stored->copy();
        return static_cast<Held<Value>&>(*stored).value;
    }

    friend bool operator==(const MoreFeatureRecords& a, const MoreFeatureRecords& b) {
        return a.within(b) && b.within(a);
    }

private:
    struct Stored {
        virtual ~Stored() = default;
        virtual std::shared_ptr<Stored> copy() const = 0;
        virtual bool equals(const Stored& other) const = 0;
        virtual bool isDefault() const = 0;
    };
    template <class Value> struct Held final : Stored {
        Value value{};
        std::shared_ptr<Stored> copy() const override { return std::make_shared<Held>(*this); }
        bool equals(const Stored& other) const override {
            return value == static_cast<const Held&>(other).value;
        }
        bool isDefault() const override { return value == Value{}; }
    };

    // Whether every value held here is held alike by `other` (or is the default where `other`
    // holds none).
    bool within(const MoreFeatureRecords& other) const {
        for (const auto& [key, stored] : values) {
            const auto found = other.values.find(key);
            if (found == other.values.end()
                    ? !stored->isDefault()
                    : found->second != stored && !stored->equals(*found->second))
                return false;
        }
        return true;
    }

    std::map<std::string, std::shared_ptr<Stored>> values;
};

} // namespace morvane
