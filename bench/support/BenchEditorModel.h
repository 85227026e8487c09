#pragma once

#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/av/NullAudioOutput.h"

#include <memory>

namespace morvane::bench {

// An editor model with every standard component that keeps no settings, records no recent
// document and sends its sound nowhere.
inline std::unique_ptr<EditorViewModel> makeEditorModel() {
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    return std::make_unique<EditorViewModel>(std::move(options));
}

} // namespace morvane::bench
