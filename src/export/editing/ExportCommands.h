#pragma once

namespace morvane {

class ExportEditing;
struct EditorContext;

// Registers the export workflow's commands: the frame save, the output folder, the export of the
// selection and of every fragment and the result banner's buttons, with their help lines.
void registerExportCommands(ExportEditing& exporting, EditorContext& context);

} // namespace morvane
