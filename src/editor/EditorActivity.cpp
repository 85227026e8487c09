/*
 * Keeps lists of callbacks that features register and answers questions by calling them. Activity
 * is not stored: each query asks the entries' predicates again, so an answer holds only for that
 * moment.
 */
#include "editor/EditorActivity.h"

#include <algorithm>

namespace morvane {

void EditorActivity::add(Kind kind, QString name, std::function<bool()> isActive, Traits traits) {
    entries.push_back({kind, std::move(name), std::move(isActive), traits});
}

bool EditorActivity::any(Kind kind) const {
    return std::any_of(entries.begin(), entries.end(), [kind](const Entry& entry) {
        // The kind is compared first, so predicates of other kinds are not called. The predicate
        // must not be empty, since calling an empty std::function throws.
        return entry.kind == kind && entry.isActive();
    });
}

bool EditorActivity::anyActive(bool Traits::*trait) const {
    return std::any_of(entries.begin(), entries.end(), [trait](const Entry& entry) {
        return entry.traits.*trait && entry.isActive();
    });
}

QStringList EditorActivity::active(Kind kind) const {
    QStringList names;
    for (const Entry& entry : entries)
        if (entry.kind == kind && entry.isActive())
            names.append(entry.name);
    return names;
}

void EditorActivity::addAdjustmentEnd(std::function<void()> end) {
    adjustmentEnds.push_back(std::move(end));
}

void EditorActivity::endAdjustments() const {
    for (const auto& end : adjustmentEnds)
        end();
}

void EditorActivity::addCloseCheck(std::function<bool()> refusesClose) {
    closeChecks.push_back(std::move(refusesClose));
}

bool EditorActivity::closeRefused() const {
    // Checks run in the order added and stop at the first refusal, so the later ones and their
    // side effects are skipped.
    return std::any_of(closeChecks.begin(), closeChecks.end(),
                       [](const auto& refuses) { return refuses(); });
}

void EditorActivity::setSelectionEnd(TimelineSelection::Kind kind, std::function<void()> end) {
    // One step per kind: a second call replaces the first, and an empty function turns the step
    // off.
    selectionEnds[kind] = std::move(end);
}

void EditorActivity::endSelection(TimelineSelection::Kind kind) const {
    if (auto found = selectionEnds.find(kind); found != selectionEnds.end() && found->second)
        found->second();
}

} // namespace morvane
