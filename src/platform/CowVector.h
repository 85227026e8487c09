#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace morvane {

// A vector with copy-on-write shared storage. Copies share one buffer until one of them is
// changed through mutate(), so the undo snapshots of a large document share every list that an
// edit did not touch. Equality first compares the shared buffer, then the elements.
template <class T> class CowVector {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    CowVector() = default;
    CowVector(std::initializer_list<T> items) : data(std::make_shared<std::vector<T>>(items)) {}
    CowVector(std::vector<T> items)
        : data(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))) {}

    std::size_t size() const { return data ? data->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const { return (*data)[i]; }
    const T& front() const { return data->front(); }
    const T& back() const { return data->back(); }
    const_iterator begin() const { return data ? data->cbegin() : const_iterator{}; }
    const_iterator end() const { return data ? data->cend() : const_iterator{}; }
    const std::vector<T>& vector() const { return data ? *data : emptyVector(); }

    // The one way to change the contents: detaches from other copies first.
    std::vector<T>& mutate() {
        if (!data)
            data = std::make_shared<std::vector<T>>();
        else if (data.use_count() > 1)
            data = std::make_shared<std::vector<T>>(*data);
        return *data;
    }
    void push_back(T item) { mutate().push_back(std::move(item)); }
    void clear() { data.reset(); }

    bool sharesStorageWith(const CowVector& other) const { return data == other.data; }

    friend bool operator==(const CowVector& a, const CowVector& b) {
        if (a.data == b.data)
            return true;
        return a.vector() == b.vector();
    }

private:
    static const std::vector<T>& emptyVector() {
        static const std::vector<T> empty;
        return empty;
    }

    std::shared_ptr<std::vector<T>> data;
};

} // namespace morvane
