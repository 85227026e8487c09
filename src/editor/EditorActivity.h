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

    // What an entry means beyond its kind, declared with the entry; {} is none of them.
    struct Traits {
        // While active, an update is not installed (an adjustment the user is in the middle of).
        bool blocksUpdate;
        // While active, the picture is moving under the user's hand: a pause does not count as
        // settled for the seek preview.
        bool unsettlesPreview;
    };

    void add(Kind kind, QString name, std::function<bool()> isActive, Traits traits = {});
    bool any(Kind kind) const;
    // Whether an active entry has the trait.
    bool anyActive(bool Traits::*trait) const;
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
        Traits traits;
    };
    std::vector<Entry> entries;
    std::vector<std::function<void()>> adjustmentEnds;
    std::vector<std::function<bool()>> closeChecks;
    std::map<TimelineSelection::Kind, std::function<void()>> selectionEnds;
};

} // namespace morvane
