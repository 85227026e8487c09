#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace morvane {

// An optional value with copy-on-write shared storage, for a large part of a record that is
// copied far more often than it changes (the masks of a media overlay, a 9:16 plan: every undo
// snapshot and every edit of a long list copies each record). Copies share one value until one
// of them is changed through mutate(); reading gives the shared value itself, also as a plain
// `const std::optional<T>&` for code that takes one, without a copy. Equality first compares
// the shared storage, then the values. Reads like std::optional; converts to and from it.
//
// T may be incomplete wherever a holder is only declared, copied, moved or destroyed, so that a
// record can hold a large value through a forward declaration and keep the value's header out
// of its own; reading, changing and comparing need the complete type.
template <class T> class CowOptional {
public:
    using value_type = T;

    CowOptional() = default;
    CowOptional(std::nullopt_t) {}
    CowOptional(T value) : data(std::make_shared<std::optional<T>>(std::move(value))) {}
    CowOptional(std::optional<T> value)
        : data(value ? std::make_shared<std::optional<T>>(std::move(value)) : nullptr) {}

    bool has_value() const { return data != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Precondition, as for std::optional: a value is held.
    const T& operator*() const { return **data; }
    const T* operator->() const { return &**data; }
    const T& value() const {
        if (!data)
            throw std::bad_optional_access();
        return **data;
    }
    // The value as a plain optional, read in place.
    const std::optional<T>& optional() const { return data ? *data : none(); }
    operator const std::optional<T>&() const { return optional(); }

    // The one way to change the value in place: detaches from other copies first. An empty
    // holder gets a default value first.
    T& mutate() {
        if (!data)
            data = std::make_shared<std::optional<T>>(std::in_place);
        else if (data.use_count() > 1)
            data = std::make_shared<std::optional<T>>(*data);
        return **data;
    }
    template <class... Args> T& emplace(Args&&... args) {
        data = std::make_shared<std::optional<T>>(std::in_place, std::forward<Args>(args)...);
        return **data;
    }
    void reset() { data.reset(); }

    bool sharesStorageWith(const CowOptional& other) const { return data == other.data; }

    friend bool operator==(const CowOptional& a, const CowOptional& b) {
        if (a.data == b.data)
            return true;
        return a.data && b.data && **a.data == **b.data;
    }
    friend bool operator==(const CowOptional& a, std::nullopt_t) { return !a.data; }
    friend bool operator==(const CowOptional& a, const std::optional<T>& b) {
        return a.data ? b && **a.data == *b : !b;
    }
    friend bool operator==(const CowOptional& a, const T& b) { return a.data && **a.data == b; }

private:
    static const std::optional<T>& none() {
        static const std::optional<T> empty;
        return empty;
    }

    // Null, or an optional that holds a value.
    std::shared_ptr<std::optional<T>> data;
};

} // namespace morvane
