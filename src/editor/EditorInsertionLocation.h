#pragma once

namespace morvane {

// Where an insertion menu was opened.
enum class EditorInsertionLocation { rail, timeline };

} // namespace morvane
