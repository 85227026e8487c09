#pragma once

#include "merge/editing/VideoMergeDialogs.h"

#include <functional>

class QWidget;

namespace morvane {

// The join window's panels as real dialogs over the window that `parent` gives, and the file
// manager for the written file.
namespace VideoMergePanelDialogs {

VideoMergeDialogs make(std::function<QWidget*()> parent);

} // namespace VideoMergePanelDialogs
} // namespace morvane
