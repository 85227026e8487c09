#pragma once

#include <QHash>
#include <QtGlobal>

#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace morvane {

// A small cache with a count limit and a cost limit: a lookup makes its entry the most recently
// used, and storing beyond either limit drops the least recently used entries first. An entry
// whose own cost exceeds the cost limit is not kept. One mutex guards it, so it is safe from any
// thread; values are handed out as copies (keep them cheap to copy: implicitly shared or held by
// pointer). `Key` needs qHash and ==.
template <class Key, class Value> class LruCostCache {
public:
    LruCostCache(qsizetype countLimit, qsizetype costLimit)
        : maximumCount(countLimit), maximumCost(costLimit) {}
    LruCostCache(const LruCostCache&) = delete;
    LruCostCache& operator=(const LruCostCache&) = delete;

    // The value kept for the key; a found value counts as a hit.
    std::optional<Value> find(const Key& key) {
        const std::lock_guard lock(mutex);
        const auto found = index.constFind(key);
        if (found == index.constEnd())
            return std::nullopt;
        entries.splice(entries.begin(), entries, *found);
        ++hitCount;
        return (*found)->value;
    }

    // Keeps the value (replacing an earlier one for the key) and drops the least recently used
    // entries while the cache holds more than its limits.
    void insert(const Key& key, Value value, qsizetype cost) {
        const std::lock_guard lock(mutex);
        if (const auto found = index.constFind(key); found != index.constEnd()) {
            totalCost -= (*found)->cost;
            entries.erase(*found);
            index.erase(found);
        }
        if (cost < 0 || cost > maximumCost || maximumCount < 1)
            return;
        entries.push_front({key, std::move(value), cost});
        index.insert(key, entries.begin());
        totalCost += cost;
        while (entries.size() > static_cast<std::size_t>(maximumCount) || totalCost > maximumCost) {
            totalCost -= entries.back().cost;
            index.remove(entries.back().key);
            entries.pop_back();
        }
    }

    bool contains(const Key& key) const {
        const std::lock_guard lock(mutex);
        return index.contains(key);
    }
    qsizetype count() const {
        const std::lock_guard lock(mutex);
        return index.size();
    }
    qsizetype cost() const {
        const std::lock_guard lock(mutex);
        return totalCost;
    }
    // How many lookups found their value since the cache was made.
    qsizetype hits() const {
        const std::lock_guard lock(mutex);
        return hitCount;
    }
    qsizetype countLimit() const { return maximumCount; }
    qsizetype costLimit() const { return maximumCost; }

    void clear() {
        const std::lock_guard lock(mutex);
        entries.clear();
        index.clear();
        totalCost = 0;
    }

private:
    struct Entry {
        Key key;
        Value value;
        qsizetype cost = 0;
    };
    using Entries = std::list<Entry>;

    const qsizetype maximumCount;
    const qsizetype maximumCost;
    mutable std::mutex mutex;
    Entries entries; // most recently used first
    QHash<Key, typename Entries::iterator> index;
    qsizetype totalCost = 0;
    qsizetype hitCount = 0;
};

} // namespace morvane
