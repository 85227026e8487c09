/*
 * Lays a transparent button over the 9:16 frame for each panel in force at the playhead and opens
 * that panel's crop editor on a click. Model notifications, resizes and a new layout all lead to
 * refresh(), which looks up the panels, has rebuild() replace the buttons when the set has
 * changed, and then places them. `buttons`, `shownPanels` and the current panels share one order,
 * so an index means the same panel in all three.
 */
#include "reframe/views/SmartCropOverlay.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/FittedImageRect.h"
#include "reframe/editing/SmartPanelCropEditing.h"
#include "reframe/views/ReframeViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

// Width over height: 9 / 16 = 0.5625.
constexpr double canvasAspect = 0.5625;

} // namespace

SmartCropOverlay::SmartCropOverlay(EditorViewModel& model,
                                   const ReframeComponents& reframeComponents, QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents) {
    setObjectName(QStringLiteral("smartCropOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    // refresh() reads the playhead, the full-screen state and the busy state, so it has to run
    // again on these topics.
    model.subscribe({Topic::selection, Topic::transport, Topic::jobs}, this, [this] { refresh(); });
}

QRectF SmartCropOverlay::canvasRect() const {
    return fittedImageRect(QSizeF(size()), canvasAspect);
}

void SmartCropOverlay::showLayout(const SmartLayout& shown) {
    layout = shown;
    refresh();
}

void SmartCropOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void SmartCropOverlay::rebuild(const std::vector<SmartPanel>& panels) {
    // A rebuild can be reached while a button is still handling its click, so the buttons are
    // hidden at once but deleted later, from the event loop.
    for (QPushButton* button : buttons) {
        button->hide();
        button->deleteLater();
    }
    buttons.clear();
    shownPanels = panels;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const SmartPanel& panel = panels[i];
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("smartPanelOutline"));
        // A click on an outline leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("#smartPanelOutline { background: transparent; border: 1px solid %1; "
                           "border-radius: 0; }")
                .arg(Style::css(EditorTheme::withOpacity(EditorTheme::accent(), 0.3))));
        button->setToolTip(QStringLiteral("Изменить область исходника: ") + panel.title);
        button->setAccessibleName(QStringLiteral("Изменить кадрирование: ") + panel.title);
        auto* column = new QVBoxLayout(button);
        column->setContentsMargins(8, 8, 8, 8);
        QWidget* badge = ExportViewStyle::symbolLabel(
            QStringLiteral("crop"), QString::number(i + 1), 10, Qt::white, QFont::Medium, button);
        badge->setObjectName(QStringLiteral("smartPanelBadge"));
        // A plain QWidget paints a style sheet background only with this attribute.
        badge->setAttribute(Qt::WA_StyledBackground);
        // Clicks on the badge go through to the button under it.
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge->setStyleSheet(QStringLiteral("#smartPanelBadge { background: %1; border-radius: "
                                            "11px; }")
                                 .arg(Style::css(QColor(0, 0, 0, int(0.65 * 255)))));
        // Relies on symbolLabel() returning a widget that has a layout.
        badge->layout()->setContentsMargins(7, 5, 7, 5);
        column->addWidget(badge, 0, Qt::AlignLeft | Qt::AlignTop);
        column->addStretch(1);
        // The handler keeps a copy of the id, because the panel reference may be gone by the time
        // of the click.
        const QUuid id = panel.id;
        connect(button, &QPushButton::clicked, this,
                [this, id] { reframe.crops.prepareSmartPanelEditor(id); });
        buttons.push_back(button);
    }
}

void SmartCropOverlay::refresh() {
    const bool fullScreen = model.playback().isFullScreenPlayback;
    const std::vector<SmartPanel>& panels = layout.panelsAt(model.currentTime);
    // The sizes are compared first, since std::equal reads as many elements of `shownPanels` as
    // there are panels. Position and size are left out on purpose: they are applied below on each
    // refresh and need no new buttons.
    const bool same = panels.size() == shownPanels.size() &&
                      std::equal(panels.begin(), panels.end(), shownPanels.begin(),
                                 [](const SmartPanel& a, const SmartPanel& b) {
                                     return a.id == b.id && a.title == b.title;
                                 });
    if (!same)
        rebuild(panels);
    const QRectF canvas = canvasRect();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // The destination is in fractions of the frame: with the frame's left at 100 and its width
        // 450, x = 0.5 and width = 0.5 give 325 and 225. The index is valid because there is now
        // one button per panel.
        const SubjectBox& d = panels[i].destination;
        buttons[i]->setGeometry(QRectF(canvas.left() + d.x * canvas.width(),
                                       canvas.top() + d.y * canvas.height(),
                                       d.width * canvas.width(), d.height * canvas.height())
                                    .toRect());
        buttons[i]->setVisible(!fullScreen);
    }
    // Only the frame takes clicks, and only while the editor may open the crop editor.
    setMask(QRegion(canvas.toAlignedRect()));
    // Qt applies this attribute to child widgets too, so the buttons need no switch of their own.
    setAttribute(Qt::WA_TransparentForMouseEvents, fullScreen || model.isBusy());
}

} // namespace morvane
