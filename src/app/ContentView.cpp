/*
 * Lays out the editor window's content and keeps it in step with the model. Two nested stacks
 * choose what shows: the outer one the normal or the full screen page, the inner one the start
 * screen or the editor. The preview, transport bar, timeline and inspector sections are handed in
 * from outside and placed into slots the constructor has prepared. Changes in the model come back
 * through one subscription to refresh(), which sets every part again from the model's current
 * state. Dropped files take their own path and end in the model's openVideo().
 */
#include "app/ContentView.h"

#include "app/EditorFooter.h"
#include "app/EmptyStateView.h"
#include "app/ExportSuccessBanner.h"
#include "app/MissingToolsBanner.h"
#include "app/SelectionInspectorView.h"
#include "app/ToolRail.h"
#include "controls/EditorTheme.h"
#include "editor/EditorViewModel.h"
#include "insertion/views/EditorInsertionSurface.h"
#include "playback/editing/PlaybackEditing.h"
#include "tools/ByteNamedFile.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace morvane {

namespace {

// Keeps the alpha, in the #AARRGGBB form that Qt style sheets read.
QString hex(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// The accent outline drawn over the window while files are dragged over it.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        // When shown it covers the whole view, so the mouse has to pass through to the widgets
        // beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(EditorTheme::accent(), 3));
        painter.drawRoundedRect(QRectF(rect()).adjusted(7.5, 7.5, -7.5, -7.5), 12, 12);
    }
};

QVBoxLayout* slotLayout(QWidget* holder) {
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Empties the slot, then puts `widget` in it; null leaves it empty. The old widget is deleted, so
// `widget` must not be the one already there. A widget that has since been moved to another parent
// has left the layout and is spared.
void replaceIn(QVBoxLayout* slot, QWidget* widget) {
    while (QLayoutItem* item = slot->takeAt(0)) {
        // takeAt() hands over the layout item but does not touch its widget. The widget goes
        // through deleteLater(), since one of its own handlers may still be running.
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (widget)
        slot->addWidget(widget);
}

} // namespace

ContentView::ContentView(EditorViewModel& model, InsertionMenuEditing& insertion, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("ContentView"));
    setMinimumSize(1060, 730);
    setAcceptDrops(true);
    // The window's colour through the palette: a style sheet here would put every widget of the
    // window under the style sheet style, whose rules each widget looks up when it is polished.
    QPalette filled = palette();
    filled.setColor(QPalette::Window, EditorTheme::background());
    setPalette(filled);
    setAutoFillBackground(true);

    auto* outer = slotLayout(this);
    pages = new QStackedWidget(this);
    outer->addWidget(pages);

    auto* normal = new QWidget(pages);
    auto* stack = slotLayout(normal);
    missingTools = new MissingToolsBanner(model, normal);
    exportSuccess = new ExportSuccessBanner(model, normal);
    stack->addWidget(missingTools);
    stack->addWidget(exportSuccess);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    workArea = new QStackedWidget(normal);

    // Added first, so it has index 0, by which refresh() finds the start screen.
    auto* startHolder = new QWidget(workArea);
    auto* startLayout = slotLayout(startHolder);
    startLayout->setContentsMargins(24, 24, 24, 24);
    // The callbacks hold a reference to the model itself, which therefore has to outlive this
    // view.
    emptyState = new EmptyStateView([&model] { model.presentOpenPanel(); },
                                    [&model] { model.cancelLoading(); }, startHolder);
    startLayout->addWidget(emptyState);
    workArea->addWidget(startHolder);

    editorLayout = new QWidget(workArea);
    auto* editorColumn = slotLayout(editorLayout);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->setContentsMargins(18, 10, 0, 0);
    previewFrame = new QFrame(editorLayout);
    previewFrame->setObjectName(QStringLiteral("previewFrame"));
    previewFrame->setMinimumHeight(220);
    previewFrame->setStyleSheet(QStringLiteral("#previewFrame { background: black; border: 1px "
                                               "solid %1; border-radius: 12px; }")
                                    .arg(hex(EditorTheme::line())));
    previewSlot = slotLayout(previewFrame);
    // One pixel on each side keeps the preview from covering the frame's border.
    previewSlot->setContentsMargins(1, 1, 1, 1);
    top->addWidget(previewFrame, 1);
    top->addSpacing(18);
    rail = new ToolRail(model, insertion, editorLayout);
    top->addWidget(rail);
    editorColumn->addLayout(top, 1);
    auto* transportHolder = new QWidget(editorLayout);
    transportSlot = slotLayout(transportHolder);
    transportSlot->setContentsMargins(18, 10, 18, 10);
    editorColumn->addWidget(transportHolder);
    auto* divider = new QFrame(editorLayout);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(hex(EditorTheme::line())));
    editorColumn->addWidget(divider);
    timelineArea = new QWidget(editorLayout);
    timelineArea->setObjectName(QStringLiteral("timelineArea"));
    timelineArea->setAttribute(Qt::WA_StyledBackground);
    timelineArea->setStyleSheet(
        QStringLiteral("#timelineArea { background: %1; }").arg(hex(EditorTheme::surface())));
    timelineSlot = slotLayout(timelineArea);
    timelineSlot->setContentsMargins(16, 16, 16, 16);
    // Hidden until setTimeline() brings a widget; otherwise the margins alone would show as an
    // empty strip.
    timelineArea->hide();
    editorColumn->addWidget(timelineArea);
    workArea->addWidget(editorLayout);

    row->addWidget(workArea, 1);
    sidebar = new SelectionInspectorView(model, normal);
    row->addWidget(sidebar);
    stack->addLayout(row, 1);
    footerView = new EditorFooter(model, normal);
    stack->addWidget(footerView);
    pages->addWidget(normal);

    fullScreenPage = new QWidget(pages);
    // Black under the page itself only: a rule without a selector would also fill every plain
    // widget inside the borrowed preview, such as the transparent blocks a 9:16 layout's
    // overlay lays over the picture.
    fullScreenPage->setObjectName(QStringLiteral("fullScreenPage"));
    fullScreenPage->setStyleSheet(QStringLiteral("#fullScreenPage { background: black; }"));
    fullScreenSlot = slotLayout(fullScreenPage);
    // The second page, index 1, after the normal one at 0: refresh() switches by these numbers.
    pages->addWidget(fullScreenPage);

    dropHighlight = new DropHighlight(this);
    insertionSurface = new EditorInsertionSurface(model, insertion, *this);

    refreshRailSections();
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    // Brings the widgets to the model's present state without waiting for a first change.
    refresh();
}

void ContentView::setPreview(QWidget* preview) {
    replaceIn(previewSlot, preview);
}

void ContentView::setTransportBar(QWidget* bar) {
    replaceIn(transportSlot, bar);
}

void ContentView::setTimeline(QWidget* timeline) {
    replaceIn(timelineSlot, timeline);
    timelineArea->setVisible(timeline != nullptr);
}

void ContentView::setFullScreenPlayer(QWidget* player) {
    replaceIn(fullScreenSlot, player);
}

void ContentView::addInspectorSection(InspectorSection section, QWidget* content) {
    sidebar->addSection(section, content);
    // The rail offers only sections the sidebar holds, so its list is built again after each
    // addition.
    refreshRailSections();
}

ContentView::Page ContentView::page() const {
    // Asked first, because the work area keeps its own current page while the full screen page
    // covers it.
    if (pages->currentWidget() == fullScreenPage)
        return Page::fullScreen;
    return workArea->currentWidget() == editorLayout ? Page::editor : Page::startScreen;
}

// The rail's order is that of allCases(), whatever the order in which the sections were added.
void ContentView::refreshRailSections() {
    std::vector<InspectorSection> list;
    for (InspectorSection section : InspectorSections::allCases())
        if (InspectorSections::isOnRail(section) && sidebar->hasSection(section))
            list.push_back(section);
    rail->setSections(list);
}

void ContentView::refresh() {
    const bool fullScreen = model.playback().isFullScreenPlayback;
    pages->setCurrentIndex(fullScreen ? 1 : 0);
    // Both are required: a source whose media info is not there yet stays on the start screen,
    // which is where loading is shown.
    const bool showsEditor = model.sourceURL->has_value() && model.mediaInfo->has_value();
    workArea->setCurrentWidget(showsEditor ? editorLayout : workArea->widget(0));
    // Set only when it changes: a new style sheet polishes the whole preview inside again.
    const QString frameStyle =
        fullScreen ? QStringLiteral("#previewFrame { background: black; border: none; }")
                   : QStringLiteral("#previewFrame { background: black; border: 1px solid %1; "
                                    "border-radius: 12px; }")
                         .arg(hex(EditorTheme::line()));
    if (previewFrame->styleSheet() != frameStyle)
        previewFrame->setStyleSheet(frameStyle);
    missingTools->setVisible(!model.tools->isComplete());
    missingTools->refresh();
    // A new export hides the banner of the last one even though its URL is still set.
    exportSuccess->setVisible(model.lastExportURL->has_value() && !model.isExporting);
    exportSuccess->refresh();
    emptyState->setLoading(model.isLoadingVideo);
    emptyState->setDropTargeted(dropTargeted);
    footerView->refresh();
    rail->refresh();

    // An export that starts shows the export section; its end leaves it there.
    if (model.isExporting && !wasExporting)
        model.showInspectorSection(InspectorSection::exportSection);
    // Stored after the comparison, so only the step from idle to exporting opens the section;
    // later refreshes of the same export leave the user's choice alone.
    wasExporting = model.isExporting;
    sidebar->refresh();
    showAlert();
}

// Matches the box on screen to the model's alert by id: no alert closes the box, the same id
// leaves it alone, and a different id replaces it. Since refresh() calls this on every change, the
// id check is what keeps one alert from opening again and again.
void ContentView::showAlert() {
    const std::optional<UserAlert>& alert = model.alert.get();
    if (!alert) {
        if (alertBox)
            alertBox->close();
        shownAlertID.reset();
        return;
    }
    if (shownAlertID == alert->id)
        return;
    if (alertBox) {
        // Closing a box emits finished(), which would call dismissAlert() for an alert the model
        // has already replaced, so the connection is cut first.
        alertBox->disconnect(this);
        alertBox->close();
        alertBox->deleteLater();
    }
    shownAlertID = alert->id;
    alertBox = new QMessageBox(QMessageBox::NoIcon, alert->title, alert->message,
                               QMessageBox::NoButton, window());
    alertBox->setObjectName(QStringLiteral("alert"));
    // The constructor put the message in the main text; here the title takes that place and the
    // message moves to the smaller text below.
    alertBox->setText(alert->title);
    alertBox->setInformativeText(alert->message);
    // As the only button it also serves as the escape button, so Escape and the window's close
    // control work too.
    QPushButton* close = alertBox->addButton(QStringLiteral("Закрыть"), QMessageBox::AcceptRole);
    close->setObjectName(QStringLiteral("alert.close"));
    alertBox->setDefaultButton(close);
    alertBox->setAttribute(Qt::WA_DeleteOnClose);
    // Copied because `alert` refers to the model's own value, which may be another or none by the
    // time the box is closed.
    const QUuid id = alert->id;
    connect(alertBox, &QMessageBox::finished, this, [this, id] { model.dismissAlert(id); });
    // Returns at once, so the event loop and further refreshes go on while the box is up.
    alertBox->open();
}

// Takes the first local file and ignores the rest: of a web link, a.mp4 and b.mp4 it opens a.mp4.
// True means that the opening was scheduled, not that it succeeded.
bool ContentView::handleDrop(const QMimeData& data) {
    if (model.isBusy() || !data.hasUrls())
        return false;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        try {
            path = ByteNamedFile::localPath(url).value_or(path);
        } catch (const std::exception&) {
            // No link could be made: the load reports that the file cannot be opened.
        }
        // Runs from the event loop once the drop handler has returned, so the drag's source does
        // not wait for the load. With `this` as context, nothing runs if the view is gone by then.
        QTimer::singleShot(0, this, [this, path] { model.openVideo(path); });
        return true;
    }
    return false;
}

void ContentView::setDropTargeted(bool targeted) {
    // Remembered because refresh() passes it to the start screen again.
    dropTargeted = targeted;
    dropHighlight->setGeometry(rect());
    dropHighlight->setVisible(targeted);
    // Puts the outline above sibling widgets created or raised since.
    dropHighlight->raise();
    emptyState->setDropTargeted(targeted);
}

// Checks only that there are URLs; whether one is a local file and whether the model is busy is
// decided at the drop.
void ContentView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    setDropTargeted(true);
}

void ContentView::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    setDropTargeted(false);
}

void ContentView::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the highlight has to be cleared here, whether or
    // not the drop is accepted.
    setDropTargeted(false);
    if (handleDrop(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The highlight lies outside the layouts, so its size has to follow the view by hand.
    dropHighlight->setGeometry(rect());
}

} // namespace morvane
