#pragma once

#include "editor/EditorInsertionAction.h"
#include "editor/EditorInsertionLocation.h"
#include "editor/EditorInsertionRequest.h"
#include "insertion/views/InsertionMenuPlacement.h"

#include <QPauseAnimation>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

#include <array>
#include <optional>

class QAction;
class QMenu;
class QShortcut;
class QToolButton;

namespace morvane {

class InsertionMenuEditing;

class EditorInsertionButton;
class EditorViewModel;

// The open insertion menu, drawn over the whole root view of the window: a bubble that grows
// out of the "+" it was opened at, three round actions (media, audio, text) and a close button
// in place of the "+". It takes clicks only while a menu is open: then a click anywhere but on
// its buttons closes the menu. It keeps the request it shows until the closing morph has run,
// after the editor has already let go of it; a newer opening or closing supersedes an older
// one's delayed steps. Opened from the keyboard, it takes the keyboard (Tab goes through its
// actions) and gives it back to the "+" as it closes; Escape closes it.
class EditorInsertionSurface : public QWidget {
    Q_OBJECT
public:
    // Covers `root` and follows its size.
    EditorInsertionSurface(EditorViewModel& model, InsertionMenuEditing& insertion, QWidget& root);

    const std::optional<EditorInsertionRequest>& displayedRequest() const { return displayed; }
    double expansion() const { return progress; }
    bool actionsReady() const { return ready; }
    // Where the bubble sits now (valid while a request is displayed and its "+" is found).
    std::optional<InsertionMenuPlacement> placement() const;

    QToolButton* actionBubble(int index) const { return bubbles[std::size_t(index)]; }
    QToolButton* closeButton() const { return close; }
    QMenu* mediaMenu() const { return media; }
    QAction* menuItem(EditorInsertionAction action) const;

    // The media menu's last item reads so for a project with a webcam recording and without.
    static QString webcamItemTitle(bool hasWebcamTrack);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void synchronize();
    void setExpansion(double value);
    void animateTo(double target, int milliseconds, QPointF control1, QPointF control2);
    void layoutMenu();
    void perform(EditorInsertionAction action);
    void takeKeyboard();
    EditorInsertionButton* anchor(EditorInsertionLocation location) const;

    EditorViewModel& model;
    InsertionMenuEditing& insertion;
    QWidget& root;
    std::optional<EditorInsertionRequest> displayed;
    // The location of the editor's menu as last synchronised (none: closed).
    std::optional<EditorInsertionLocation> shownLocation;
    bool reducesMotion = false;
    double progress = 0;
    bool ready = false;
    QUuid transitionID = QUuid::createUuid();
    QVariantAnimation morph;
    // The delays run on the animation clock, so they keep their place in the morph however
    // late the event loop delivers its frames.
    QPauseAnimation closing;
    QPauseAnimation readying;
    std::array<QToolButton*, 3> bubbles{};
    QToolButton* close;
    QMenu* media;
    QAction* separator;
    QShortcut* escape;
};

} // namespace morvane
