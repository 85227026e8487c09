#pragma once

#include "editor/TimelineSelection.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace morvane {

// The one registry of the editor model's job and gesture flags and of the steps that whole-
// document commands run across the features. Every rule that asks "is something running?"
// reads it, so a feature adds its flag once, where it declares it, and no hand-kept list of
// flags exists anywhere else. GUI thread only.
class EditorActivity {
public:
    enum class Kind {
        // A long job: makes the editor working (`isWorking`) and so busy.
        job,
        // An open modal editor or window: makes the editor busy but not working.
        modal,
        // A gesture (drag, adjustment) in progress: recordEdit records nothing meanwhile.
        gesture,
    };

    void add(Kind kind, QString name, std::function<bool()> isActive);
    bool any(Kind kind) const;
    // The names of the active entries of a kind, in the order they were added.
    QStringList active(Kind kind) const;

    // Ends a feature's pending adjustment before a command acts on the whole document.
    void addAdjustmentEnd(std::function<void()> end);
    void endAdjustments() const;

    // A step of the close check that runs before the busy test; it may hide a window of its
    // own. True refuses the close and stops the check.
    void addCloseCheck(std::function<bool()> refusesClose);
    bool closeRefused() const;

    // What ends when the timeline selection moves away from an item of `kind`.
    void setSelectionEnd(TimelineSelection::Kind kind, std::function<void()> end);
    void endSelection(TimelineSelection::Kind kind) const;

private:
    struct Entry {
        Kind kind;
        QString name;
        std::function<bool()> isActive;
    };
    std::vector<Entry> entries;
    std::vector<std::function<void()>> adjustmentEnds;
    std::vector<std::function<bool()>> closeChecks;
    std::map<TimelineSelection::Kind, std::function<void()>> selectionEnds;
};

} // namespace morvane
