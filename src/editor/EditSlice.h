#pragma once

namespace morvane {

// One component's part of the undo snapshot (EditState): a value the component takes from its
// live state and puts back on undo and redo. Slices of the same component compare by value, so
// that the dirty state can tell a document from the one last saved.
class EditSlice {
public:
    virtual ~EditSlice() = default;
    virtual bool equals(const EditSlice& other) const = 0;

protected:
    EditSlice() = default;
    EditSlice(const EditSlice&) = default;
    EditSlice& operator=(const EditSlice&) = default;
};

} // namespace morvane
