#pragma once

#include "app/EditorMenuBar.h"

#include <QMainWindow>

#include <memory>

class QToolBar;

namespace morvane {

class ContentView;
class EditorViewModel;
class FullScreenPlaybackView;
class ModelSheet;
class PreviewArea;
class TitlebarMediaInfo;
class WindowLifecycleView;

// The editor window (id "editor", title "Тромбалка"): the menus, the toolbar with the open
// video's name and facts, and the root view. Closing it asks the editor model first.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(EditorViewModel& model, EditorMenuBar::Actions actions, QWidget* parent = nullptr);

    ContentView& content() { return *root; }
    EditorMenuBar& menus() { return *menuBar; }
    TitlebarMediaInfo& mediaInfo() { return *titlebar; }
    ModelSheet& machineSetupSheet() { return *machineSetup; }
    // The insert-into-main-track sheet, shown while an import session is open.
    ModelSheet& baseMediaImportSheet() { return *baseMediaImport; }
    // The subtitle editor, shown while the editor asks for it.
    ModelSheet& subtitleEditorSheet() { return *subtitleEditor; }
    // The subject chooser of a pending tracking request, and a smart panel's crop editor.
    ModelSheet& trackingSetupSheet() { return *trackingSetup; }
    ModelSheet& smartPanelEditorSheet() { return *smartPanelEditor; }
    // A media overlay's crop editor, and the question of what a zoom placed on an overlay zooms.
    ModelSheet& mediaCropEditorSheet() { return *mediaCropEditor; }
    ModelSheet& mediaZoomQuestionSheet() { return *mediaZoomQuestion; }
    // The sheet that picks the part of a long video to insert over the main one.
    ModelSheet& mediaImportSheet() { return *mediaImport; }
    // The "Монтаж по тексту" window, shown while the editor asks for it; it borrows the preview.
    ModelSheet& transcriptEditorSheet() { return *transcriptEditor; }
    // The "Вырезать аудио" window, shown while the editor asks for it.
    ModelSheet& audioExtractionSheet() { return *audioExtraction; }
    // The join window, shown while the editor asks for it.
    ModelSheet& videoMergeSheet() { return *videoMerge; }
    // The subject selection sheet of a cut-out, shown while the editor holds its set-up.
    ModelSheet& foregroundEditorSheet() { return *foregroundEditor; }
    ModelSheet& blurSelectionSheet() { return *blurSelection; }
    // The object chooser of an inserted media's background removal, while its set-up is held.
    ModelSheet& backgroundRemovalSheet() { return *backgroundRemovalEditor; }
    ModelSheet& audioReplacementSheet() { return *audioReplacement; }
    ModelSheet& textTrackingEditorSheet() { return *textTrackingEditor; }
    WindowLifecycleView& lifecycle() { return *windowLifecycle; }

    void refresh();

private:
    EditorViewModel& model;
    ContentView* root;
    EditorMenuBar* menuBar;
    QToolBar* toolbar;
    TitlebarMediaInfo* titlebar;
    WindowLifecycleView* windowLifecycle;
    PreviewArea* preview;
    FullScreenPlaybackView* fullScreenPlayer;
    // The set-up window, shown while the editor asks for it.
    ModelSheet* machineSetup;
    ModelSheet* blurSelection;
    ModelSheet* baseMediaImport;
    ModelSheet* subtitleEditor;
    ModelSheet* trackingSetup;
    ModelSheet* smartPanelEditor;
    ModelSheet* mediaCropEditor;
    ModelSheet* mediaImport;
    ModelSheet* mediaZoomQuestion;
    ModelSheet* transcriptEditor;
    ModelSheet* audioExtraction;
    ModelSheet* videoMerge;
    ModelSheet* foregroundEditor;
    ModelSheet* backgroundRemovalEditor;
    ModelSheet* audioReplacement;
    ModelSheet* textTrackingEditor;
    bool showsFullScreen = false;
};

} // namespace morvane
