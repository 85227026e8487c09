#pragma once

#include "core/InspectorSection.h"

#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace morvane {

class InspectorExportButton;
class OperationProgressView;

class EditorViewModel;
class FileSection;

// The inspector sidebar: a scrolling column of fixed width that shows the one section the
// editor model's `activeInspectorKey` names, the export button above it and, while a long job
// runs, a progress card with its cancel action. The file section is built in; every other
// section is added by its feature with `addSection`. A view that shows a progress panel posts
// "Morvane.trackerProgressStarted" with the editor model and the panel's object name as "anchor";
// the sidebar then scrolls that panel into view. Tab and Shift+Tab move through its controls in
// the page's order, top to bottom and left to right, scrolling each into view.
class SelectionInspectorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 344;

    SelectionInspectorView(EditorViewModel& model, QWidget* parent = nullptr);

    // Adds a feature's section content; the sidebar owns it from now on.
    void addSection(InspectorSection section, QWidget* content);
    bool hasSection(InspectorSection section) const;

    // The section to show: file without a source, for "range" and for unknown keys.
    InspectorSection selectedSection() const;
    bool hasOperationProgress() const;

    void refresh();

    // Brings the child named `anchor` into view ("inspector-top" when empty or not found).
    void scrollToAnchor(const QString& anchor);

    FileSection& fileSection() { return *file; }
    QScrollArea& scrollArea() { return *scroll; }

protected:
    bool focusNextPrevChild(bool next) override;

private:
    void revealTop();

    EditorViewModel& model;
    QScrollArea* scroll;
    InspectorExportButton* exportButton;
    QWidget* card;
    OperationProgressView* progress;
    QVBoxLayout* contentColumn;
    QLabel* openingHint;
    FileSection* file;
    std::map<InspectorSection, QWidget*> sections;
    std::optional<InspectorSection> shownSection;
    InspectorSection lastKey;
    bool hadProgress = false;
};

} // namespace morvane
