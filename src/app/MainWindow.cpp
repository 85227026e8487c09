#include "app/MainWindow.h"

#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"
#include "playback/FullScreenPlaybackView.h"
#include "playback/PreviewArea.h"
#include "playback/TransportControlsView.h"

#include <QKeySequence>
#include <QMessageBox>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace morvane {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), editor(std::make_unique<EditorViewModel>()),
      pages(new QStackedWidget(this)), editorPage(new QWidget(pages)),
      editorLayout(new QVBoxLayout(editorPage)), preview(new PreviewArea(*editor, editorPage)),
      transport(new TransportControlsView(*editor, editorPage)),
      fullScreen(new FullScreenPlaybackView(*editor, pages)) {
    setObjectName(QStringLiteral("editor"));
    setWindowTitle(QStringLiteral("Тромбалка"));
    resize(1280, 850);
    QPalette window = palette();
    window.setColor(QPalette::Window, EditorTheme::background());
    setPalette(window);

    editorLayout->setContentsMargins(12, 12, 12, 8);
    editorLayout->setSpacing(8);
    editorLayout->addWidget(preview, 1);
    editorLayout->addWidget(transport);
    pages->addWidget(editorPage);
    pages->addWidget(fullScreen);
    setCentralWidget(pages);

    auto* playPause = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(playPause, &QShortcut::activated, this, [this] { editor->togglePlaybackFromCursor(); });
    connect(editor.get(), &ObservableObject::changed, this, &MainWindow::modelChanged);
}

MainWindow::~MainWindow() {
    // The views observe the model: they go first.
    delete pages;
}

void MainWindow::openMedia(const QString& path) {
    playsWhenOpened = true;
    editor->openVideo(path);
}

void MainWindow::modelChanged() {
    if (editor->isFullScreenPlayback != showsFullScreen)
        showFullScreenPlayback(editor->isFullScreenPlayback);
    if (editor->alert->has_value()) {
        const UserAlert alert = *editor->alert.get();
        editor->alert = std::nullopt;
        auto* box = new QMessageBox(QMessageBox::Warning, alert.title, alert.message,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    if (playsWhenOpened && !editor->loadJob() && !editor->isLoadingVideo) {
        const auto& item = editor->player().currentItem();
        if (!editor->sourceURL->has_value() || editor->previewFailed) {
            playsWhenOpened = false;
        } else if (item && item->status() == av::PlayerItem::Status::readyToPlay) {
            playsWhenOpened = false;
            editor->togglePlaybackFromCursor();
        }
    }
}

void MainWindow::showFullScreenPlayback(bool shown) {
    showsFullScreen = shown;
    if (shown) {
        fullScreen->setPreview(preview);
        pages->setCurrentWidget(fullScreen);
        showFullScreen();
    } else {
        editorLayout->insertWidget(0, preview, 1);
        pages->setCurrentWidget(editorPage);
        showNormal();
    }
    preview->refresh();
}

} // namespace morvane
