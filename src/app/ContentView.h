#pragma once

#include "core/InspectorSection.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QMimeData;
class QStackedWidget;
class QVBoxLayout;

namespace morvane {

class InsertionMenuEditing;

class EditorFooter;
class EditorInsertionSurface;
class EditorViewModel;
class EmptyStateView;
class ExportSuccessBanner;
class MissingToolsBanner;
class SelectionInspectorView;
class ToolRail;

// The root view of the editor window: the banners, the work area (the start screen while
// nothing is open, else the preview with the tool rail, the transport bar and the timeline),
// the inspector sidebar on the right and the footer; or only the full-screen player. It shows
// the editor's alert, the insertion menu over everything, and takes dropped files. Playback, the
// timeline and the features put their views into the slots below.
class ContentView : public QWidget {
    Q_OBJECT
public:
    ContentView(EditorViewModel& model, InsertionMenuEditing& insertion, QWidget* parent = nullptr);

    // The preview's content, drawn inside the rounded preview frame.
    void setPreview(QWidget* preview);
    // The transport bar under the preview.
    void setTransportBar(QWidget* bar);
    // The timeline under the transport bar.
    void setTimeline(QWidget* timeline);
    // The full-screen player shown alone during full-screen playback.
    void setFullScreenPlayer(QWidget* player);
    // A feature's inspector section: into the sidebar, and onto the rail when it has a button.
    void addInspectorSection(InspectorSection section, QWidget* content);

    // Takes a drop: refused while busy, without items, or without a local file; otherwise opens
    // the first local file (on the next turn of the event loop) and accepts.
    bool handleDrop(const QMimeData& data);
    bool isDropTargeted() const { return dropTargeted; }

    void refresh();

    SelectionInspectorView& inspector() { return *sidebar; }
    ToolRail& toolRail() { return *rail; }
    EmptyStateView& startScreen() { return *emptyState; }
    EditorFooter& footer() { return *footerView; }
    // The open insertion menu, over the whole view.
    EditorInsertionSurface& insertionMenu() { return *insertionSurface; }
    // Which page shows: the start screen, the editor layout or the full-screen player.
    enum class Page { startScreen, editor, fullScreen };
    Page page() const;
    QMessageBox* shownAlert() const { return alertBox; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setDropTargeted(bool targeted);
    void showAlert();
    void refreshRailSections();

    EditorViewModel& model;
    QStackedWidget* pages;
    QStackedWidget* workArea;
    MissingToolsBanner* missingTools;
    ExportSuccessBanner* exportSuccess;
    EmptyStateView* emptyState;
    QWidget* editorLayout;
    QWidget* previewFrame;
    QVBoxLayout* previewSlot;
    QVBoxLayout* transportSlot;
    QWidget* timelineArea;
    QVBoxLayout* timelineSlot;
    QWidget* fullScreenPage;
    QVBoxLayout* fullScreenSlot;
    ToolRail* rail;
    SelectionInspectorView* sidebar;
    EditorFooter* footerView;
    QWidget* dropHighlight;
    EditorInsertionSurface* insertionSurface;
    bool dropTargeted = false;
    bool wasExporting = false;
    QPointer<QMessageBox> alertBox;
    std::optional<QUuid> shownAlertID;
};

} // namespace morvane
