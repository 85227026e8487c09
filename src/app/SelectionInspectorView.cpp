/*
 * Shows one section of the inspector at a time inside a scrolling card, with the export button
 * above and the progress block at the card's top. Sections live in a map from key to widget;
 * refresh() works out the section from the model, switches visibility when it differs from the one
 * last shown, and updates the surrounding controls. It also remembers the last key and whether a
 * job was running, so that expanding the range and jumping to the top happen on a change and not
 * on each refresh. Scrolling is put off to the event loop, because newly shown widgets have no
 * final place until the layout has run.
 */
#include "app/SelectionInspectorView.h"

#include "app/FileSection.h"
#include "app/SidebarStyle.h"
#include "audio/editing/VideoAudioEditing.h"
#include "controls/EditorTheme.h"
#include "controls/PageWheelGuard.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "export/InspectorExportButton.h"
#include "export/OperationProgressView.h"
#include "platform/NotificationCenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace morvane {

// The order matters at the end: refresh() needs the file section in the map and all the controls
// built.
SelectionInspectorView::SelectionInspectorView(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("SelectionInspectorView"));
    setFixedWidth(width);
    // A QWidget subclass doesn't paint a style sheet background without this attribute. The
    // selector by object name below keeps the colour from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#SelectionInspectorView { background: %1; }")
                      .arg(EditorTheme::surface().name(QColor::HexArgb)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("inspectorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);
    // The wheel scrolls the sidebar; a control changes under it only once focused.
    PageWheelGuard::install(*this);

    auto* top = new QWidget;
    top->setObjectName(QStringLiteral("inspector-top"));
    top->setStyleSheet(QStringLiteral("#inspector-top { background: transparent; }"));
    auto* column = new QVBoxLayout(top);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    exportButton = new InspectorExportButton(
        false, [this] { this->model.showInspectorSection(InspectorSection::exportSection); }, top);
    exportButton->setObjectName(QStringLiteral("inspectorExportButton"));
    column->addWidget(exportButton);

    card = new QWidget(top);
    card->setObjectName(QStringLiteral("sectionCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral(
            "#sectionCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(EditorTheme::withOpacity(EditorTheme::raised(), 0.45).name(QColor::HexArgb),
                 EditorTheme::line().name(QColor::HexArgb)));
    contentColumn = new QVBoxLayout(card);
    contentColumn->setContentsMargins(14, 14, 14, 14);
    contentColumn->setSpacing(14);

    progress = new OperationProgressView(model, card);
    contentColumn->addWidget(progress);

    file = new FileSection(model, card);
    // Lets the file section ask which other sections have been added, at the time it needs to
    // know, since features add theirs after this constructor.
    file->hasSection = [this](InspectorSection section) { return hasSection(section); };
    sections[InspectorSection::file] = file;
    contentColumn->addWidget(file);
    column->addWidget(card);

    openingHint = new QLabel(
        QStringLiteral("Откройте видео, чтобы выбрать диапазон и добавить фрагменты."), top);
    openingHint->setWordWrap(true);
    openingHint->setFont(SidebarStyle::font(11));
    openingHint->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    column->addWidget(openingHint);
    column->addStretch(1);
    // The scroll area takes ownership of the page, which was created without a parent.
    scroll->setWidget(top);

    // Taking the current key as already seen means that the first refresh() doesn't expand the
    // range, even if the model starts out on it.
    lastKey = model.activeInspectorKey;
    // The notification center is shared, so the handler compares both the name and the sending
    // model; a notification about another editor's model is ignored.
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::postedWith, this,
            [this](const QString& name, QObject* object, const QVariantMap& userInfo) {
                if (name == QStringLiteral("Morvane.trackerProgressStarted") &&
                    object == &this->model)
                    scrollToAnchor(userInfo.value(QStringLiteral("anchor")).toString());
            });
    refresh();
}

void SelectionInspectorView::scrollToAnchor(const QString& anchor) {
    // After the layout has placed the panel that was just shown.
    QTimer::singleShot(0, this, [this, anchor] {
        // Layout requests may still be queued when the timer fires; handling them now gives the
        // target its real position before the scroll is computed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget* target =
            anchor.isEmpty() ? nullptr : scroll->widget()->findChild<QWidget*>(anchor);
        // A panel inside a hidden section counts as not found, and the page goes to its top
        // instead.
        if (!target || !target->isVisibleTo(scroll->widget())) {
            scroll->verticalScrollBar()->setValue(0);
            return;
        }
        scroll->ensureWidgetVisible(target, 0, 12);
    });
}

// The content starts hidden, and refresh() decides whether it appears. Forgetting shownSection
// makes that refresh go through the whole map even if the chosen section stays the same.
void SelectionInspectorView::addSection(InspectorSection section, QWidget* content) {
    content->setParent(card);
    contentColumn->addWidget(content);
    content->hide();
    sections[section] = content;
    shownSection.reset();
    refresh();
}

bool SelectionInspectorView::hasSection(InspectorSection section) const {
    return sections.contains(section);
}

// The file section is in the map from construction on, so the result names a widget that exists.
// Range has no page of its own: it is a part of the file section that refresh() expands.
InspectorSection SelectionInspectorView::selectedSection() const {
    if (!model.sourceURL->has_value())
        return InspectorSection::file;
    const InspectorSection section = model.activeInspectorKey;
    if (section == InspectorSection::range || !hasSection(section))
        return InspectorSection::file;
    return section;
}

bool SelectionInspectorView::hasOperationProgress() const {
    return OperationProgressView::hasOperationProgress(model);
}

namespace {

// A segment of an exclusive row other than the chosen one: Tab stops at the chosen segment and
// the arrow keys move between them, as in a group of radio buttons.
bool isUnchosenSegment(QWidget* widget) {
    // With no segment chosen, the search below finds no checked sibling and each segment remains a
    // Tab stop; otherwise the keyboard could not enter the row at all.
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || !button->autoExclusive() || !button->isCheckable() || button->isChecked())
        return false;
    for (QAbstractButton* sibling : widget->parentWidget()->findChildren<QAbstractButton*>(
             QString(), Qt::FindDirectChildrenOnly))
        if (sibling->autoExclusive() && sibling->isChecked())
            return true;
    return false;
}

} // namespace

// Qt passes a child's Tab up through its parents, which is how the keys pressed in the sidebar's
// controls arrive here.
bool SelectionInspectorView::focusNextPrevChild(bool next) {
    // The sections are reparented here and their rows made as the model changes, so the
    // window's focus chain holds them in no useful order: Tab follows the page instead, line by
    // line from the top and left to right within a line, and leaves the sidebar after its last
    // control for the window's next one.
    QWidget* top = scroll->widget();
    std::vector<QWidget*> controls;
    // A widget with a focus proxy is left out, because focusing it would only hand the focus to
    // the proxy, which is listed itself if it qualifies.
    for (QWidget* widget : top->findChildren<QWidget*>())
        if (widget->isVisible() && widget->isEnabled() && !widget->focusProxy() &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !isUnchosenSegment(widget))
            controls.push_back(widget);
    // Comparing vertical centres puts controls of different heights in one line: centres at 100
    // and 106 are ordered by x, centres at 100 and 112 by y.
    const auto place = [top](QWidget* widget) {
        const QPoint at = widget->mapTo(top, QPoint(0, 0));
        return std::pair(at.y() + widget->height() / 2, at.x());
    };
    std::stable_sort(controls.begin(), controls.end(), [&](QWidget* a, QWidget* b) {
        const auto [ay, ax] = place(a);
        const auto [by, bx] = place(b);
        // Within half a line's height the controls share the line.
        if (std::abs(ay - by) > 8)
            return ay < by;
        return ax < bx;
    });
    QWidget* focus = QApplication::focusWidget();
    const auto at = std::find(controls.begin(), controls.end(), focus);
    if (at != controls.end()) {
        // Stepping past either end gives -1 or the list's size, and both fall through to the
        // search outside the sidebar.
        const std::ptrdiff_t index = at - controls.begin() + (next ? 1 : -1);
        if (index >= 0 && index < std::ptrdiff_t(controls.size())) {
            QWidget* target = controls[std::size_t(index)];
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            scroll->ensureWidgetVisible(target);
            return true;
        }
        // Out of the sidebar: the window's next control that lies outside it.
        for (QWidget* candidate = next ? focus->nextInFocusChain() : focus->previousInFocusChain();
             candidate && candidate != focus;
             candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain())
            if (!top->isAncestorOf(candidate) && candidate->isVisible() && candidate->isEnabled() &&
                (candidate->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
                candidate->window() == window()) {
                candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
    }
    // Reached when the focus is on something that is not in the list, or when the window has no
    // other control to go to.
    return QWidget::focusNextPrevChild(next);
}

void SelectionInspectorView::revealTop() {
    QTimer::singleShot(0, this, [this] { scroll->verticalScrollBar()->setValue(0); });
}

void SelectionInspectorView::refresh() {
    const InspectorSection key = model.activeInspectorKey;
    // Expanding only when the key changes means that later refreshes with the same key don't
    // expand the range again.
    if (key != lastKey) {
        lastKey = key;
        if (key == InspectorSection::range)
            file->setRangeExpanded(true);
    }
    const InspectorSection section = selectedSection();
    // Going from file to range leaves the section at file, so the page neither switches nor jumps
    // to its top.
    if (shownSection != section) {
        for (auto& [each, widget] : sections)
            widget->setVisible(each == section);
        shownSection = section;
        revealTop();
    }
    const bool hasSource = model.sourceURL->has_value();
    const bool exporting = model.isExporting;
    const bool hasExportSection = hasSection(InspectorSection::exportSection);
    exportButton->setVisible(hasSource && hasExportSection);
    exportButton->setExporting(exporting);
    // An export makes the button the way back to the export section, so it stays enabled then,
    // while other jobs disable it.
    exportButton->setEnabled(!model.isBusy() || exporting);

    // The export page shows the block itself, and the audio page its own preparation panel.
    const bool showsProgress =
        section != InspectorSection::exportSection &&
        !(section == InspectorSection::audio &&
          model.componentRegistry().get<VideoAudioEditing>().showsAudioPreparationProgress());
    progress->setVisible(showsProgress && hasOperationProgress());
    progress->refresh();
    // This looks at the job itself and not at whether the block is visible, so the page also jumps
    // to its top on the export section. It happens once at the start of a job, which leaves the
    // user free to scroll while it runs.
    const bool running = hasOperationProgress();
    if (running && !hadProgress)
        revealTop();
    hadProgress = running;

    file->setEnabled(!model.isBusy());
    // A hidden file section isn't updated; it catches up here in the same refresh that shows it.
    if (section == InspectorSection::file)
        file->refresh();
    openingHint->setVisible(!hasSource);
}

} // namespace morvane
