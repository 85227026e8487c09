#pragma once

#include <QUuid>

#include <map>
#include <utility>

namespace morvane {

// Keeps the rows of the records still listed, found by their `id`, and deletes the others, so that
// an inspector's redraw (during a drag, while typing) rebuilds no row that stays.
template <typename Row, typename Records>
void keepListedRows(std::map<QUuid, Row*>& rows, const Records& records) {
    std::map<QUuid, Row*> kept;
    for (const auto& record : records) {
        const auto found = rows.find(record.id);
        if (found != rows.end()) {
            kept.emplace(record.id, found->second);
            rows.erase(found);
        }
    }
    for (const auto& [id, stale] : rows)
        delete stale;
    rows = std::move(kept);
}

} // namespace morvane
