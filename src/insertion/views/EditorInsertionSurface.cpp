/*
 * Draws the insertion menu over the root view and turns its clicks into calls on
 * InsertionMenuEditing. The model's insertionMenu is the source: refresh() reads it, synchronize()
 * copies it to displayed and starts a morph, and the morph's values go through setExpansion() to
 * layoutMenu(), which places the buttons. Closing is only asked for here; the menu goes once
 * refresh() finds the model without a request. During the closing morph displayed still holds the
 * old request, so displayed says what is drawn and the model says what takes input.
 */
#include "insertion/views/EditorInsertionSurface.h"

#include "controls/EditorTheme.h"
#include "controls/MenuButton.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "insertion/editing/InsertionMenuEditing.h"
#include "insertion/views/EditorInsertionButton.h"
#include "insertion/views/InsertionMorphShape.h"
#include "insertion/views/InsertionMotion.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

using Action = EditorInsertionAction;

constexpr int bubbleSize = 36;

// One cubic segment from the implicit (0, 0) to (1, 1), where Qt needs an easing spline to end. A
// control point's x is time and its y is progress.
QEasingCurve bezier(QPointF control1, QPointF control2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(control1, control2, QPointF(1, 1));
    return curve;
}

// Gives `button` the round look of the insertion menu's actions.
QToolButton* roundButton(QToolButton* button, const QString& symbol, const QString& label) {
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setAutoRaise(true);
    button->setFixedSize(bubbleSize, bubbleSize);
    button->setIcon(QIcon(SymbolIcons::pixmap(symbol, QSizeF(16, 16), EditorTheme::accent(), 2)));
    button->setIconSize(QSize(16, 16));
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; "
                       "border-radius: 18px; } "
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(EditorTheme::withOpacity(EditorTheme::accent(), 0.13).name(QColor::HexArgb)));
    // layoutMenu() casts the graphics effect to this type without a check, so a button in bubbles
    // must keep it. The button owns the effect.
    button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    return button;
}

} // namespace

EditorInsertionSurface::EditorInsertionSurface(EditorViewModel& editor,
                                               InsertionMenuEditing& insertionComponent,
                                               QWidget& rootView)
    : QWidget(&rootView), model(editor), insertion(insertionComponent), root(rootView) {
    setObjectName(QStringLiteral("insertionSurface"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(root.rect());
    // A child widget is not resized with its parent, so eventFilter() watches root for its resize
    // events.
    root.installEventFilter(this);

    // The order is fixed by use: layoutMenu() takes index 0 as media, 1 as audio and 2 as text.
    // Media gets a menu instead of a click handler.
    bubbles[0] = roundButton(new MenuButton(this), QStringLiteral("photo.on.rectangle"),
                             QStringLiteral("Добавить изображение или видео"));
    bubbles[1] = roundButton(new QToolButton(this), QStringLiteral("waveform"),
                             QStringLiteral("Добавить аудио"));
    bubbles[2] = roundButton(new QToolButton(this), QStringLiteral("textformat"),
                             QStringLiteral("Добавить текст"));
    bubbles[0]->setObjectName(QStringLiteral("insertMedia"));
    bubbles[1]->setObjectName(QStringLiteral("insertAudio"));
    bubbles[2]->setObjectName(QStringLiteral("insertText"));
    connect(bubbles[1], &QToolButton::clicked, this, [this] { perform(Action::audio); });
    connect(bubbles[2], &QToolButton::clicked, this, [this] { perform(Action::text); });

    media = new QMenu(this);
    media->setObjectName(QStringLiteral("insertionMediaMenu"));
    const auto item = [this](const QString& title, Action action) {
        QAction* added = media->addAction(title);
        added->setData(int(action));
        connect(added, &QAction::triggered, this, [this, action] { perform(action); });
        return added;
    };
    item(QStringLiteral("Вставить на основную дорожку…"), Action::baseInsert);
    item(QStringLiteral("Заменить выделенный диапазон…"), Action::baseReplace);
    separator = media->addSeparator();
    item(QStringLiteral("Наложить медиа…"), Action::mediaFile);
    item(QStringLiteral("Буфер обмена"), Action::mediaClipboard);
    item(webcamItemTitle(false), Action::webcam);
    bubbles[0]->setMenu(media);

    close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeInsertion"));
    close->setAccessibleName(QStringLiteral("Закрыть добавление"));
    close->setAutoRaise(true);
    close->setFixedSize(32, 32);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(close, &QToolButton::clicked, this, [this] { insertion.closeInsertionMenu(); });
    // Escape closes the open menu, as a click beside it does.
    escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    escape->setEnabled(false);
    connect(escape, &QShortcut::activated, this, [this] { insertion.closeInsertionMenu(); });

    morph.setStartValue(0.0);
    connect(&morph, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setExpansion(value.toDouble()); });
    closing.setDuration(InsertionMotion::closingMilliseconds);
    readying.setDuration(InsertionMotion::readyMilliseconds);

    // Comes after everything is built, as refresh() uses the menu items, separator, shortcut and
    // buttons without a null check.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    refresh();
    synchronize();
}

QString EditorInsertionSurface::webcamItemTitle(bool hasWebcamTrack) {
    return hasWebcamTrack ? QStringLiteral("Заменить вебкамеру…") : QStringLiteral("Вебкамера…");
}

// Separators are skipped because they carry no data, and empty data reads as 0, which could pass
// for an action numbered 0.
QAction* EditorInsertionSurface::menuItem(EditorInsertionAction action) const {
    for (QAction* each : media->actions())
        if (!each->isSeparator() && each->data().toInt() == int(action))
            return each;
    return nullptr;
}

// Searches the window at each call, so no pointer is kept to a button that may be deleted
// meanwhile.
EditorInsertionButton* EditorInsertionSurface::anchor(EditorInsertionLocation location) const {
    for (EditorInsertionButton* button : root.window()->findChildren<EditorInsertionButton*>())
        if (button->location() == location && button->isVisibleTo(root.window()))
            return button;
    return nullptr;
}

// Worked out afresh from where the "+" stands now. Null when nothing is displayed or no such "+"
// is showing, which makes layoutMenu() hide the surface. mapTo() needs the "+" to be inside root.
std::optional<InsertionMenuPlacement> EditorInsertionSurface::placement() const {
    if (!displayed)
        return std::nullopt;
    const EditorInsertionButton* plus = anchor(displayed->location);
    if (!plus)
        return std::nullopt;
    const QRectF bounds(plus->mapTo(&root, QPoint(0, 0)), QSizeF(plus->size()));
    return InsertionMenuPlacement::place(bounds, width());
}

void EditorInsertionSurface::refresh() {
    const std::optional<EditorInsertionRequest>& menu = model.insertionMenu.get();
    const std::optional<EditorInsertionLocation> location =
        menu ? std::optional(menu->location) : std::nullopt;
    const bool reduced = InsertionMotion::isReduced(model);
    // Only a change of location or of the motion setting restarts the transition. Other news from
    // the model just updates the items and the layout, so it does not cut a running morph short.
    if (location != shownLocation || reduced != reducesMotion) {
        shownLocation = location;
        reducesMotion = reduced;
        synchronize();
    }
    // The backdrop exists only while the editor's menu is open.
    setAttribute(Qt::WA_TransparentForMouseEvents, !menu);
    escape->setEnabled(menu.has_value());
    for (Action action : {Action::mediaFile, Action::mediaClipboard, Action::webcam})
        menuItem(action)->setVisible(insertion.isBound(action));
    separator->setVisible(insertion.isBound(Action::mediaFile) ||
                          insertion.isBound(Action::mediaClipboard) ||
                          insertion.isBound(Action::webcam));
    menuItem(Action::webcam)->setText(webcamItemTitle(model.hasWebcamTrack()));
    layoutMenu();
}

// Starts the transition to the model's current state. Stopping the three animations and taking a
// new transitionID drops what the previous call left pending: a delayed step compares the id it
// captured and does nothing once that is no longer current.
void EditorInsertionSurface::synchronize() {
    morph.stop();
    closing.stop();
    readying.stop();
    const QUuid id = QUuid::createUuid();
    transitionID = id;
    ready = false;
    const std::optional<EditorInsertionRequest>& menu = model.insertionMenu.get();
    if (!menu) {
        // The keyboard goes back to the "+" the menu was opened from.
        if (displayed && isAncestorOf(QApplication::focusWidget()))
            if (EditorInsertionButton* plus = anchor(displayed->location))
                plus->setFocus(Qt::OtherFocusReason);
        if (reducesMotion) {
            setExpansion(0);
            displayed.reset();
        } else {
            animateTo(0, InsertionMotion::closingAnimationMilliseconds, {0.4, 0.0}, {0.8, 0.2});
            // The pause is reused, so the old handler goes first; otherwise each closing would add
            // one more to run at every finish.
            disconnect(&closing, nullptr, this, nullptr);
            connect(&closing, &QPauseAnimation::finished, this, [this, id] {
                if (transitionID == id) {
                    displayed.reset();
                    layoutMenu();
                }
            });
            closing.start();
        }
        layoutMenu();
        return;
    }
    // displayed stays set for the 230 ms of closing, so reopening at the same place in that time
    // counts as the same and the morph goes on from the progress it had reached.
    const bool same = displayed && displayed->location == menu->location;
    displayed = menu;
    raise();
    if (reducesMotion) {
        setExpansion(1);
        ready = true;
        layoutMenu();
        takeKeyboard();
        return;
    }
    // Reopened where it still shows: the morph turns round; elsewhere it grows from the new "+".
    if (!same)
        setExpansion(0);
    animateTo(1, InsertionMotion::openingAnimationMilliseconds, {0.16, 1.0}, {0.3, 1.0});
    disconnect(&readying, nullptr, this, nullptr);
    connect(&readying, &QPauseAnimation::finished, this, [this, id, location = menu->location] {
        const std::optional<EditorInsertionRequest>& open = model.insertionMenu.get();
        if (transitionID == id && open && open->location == location) {
            // The order matters: layoutMenu() enables the buttons by ready, and takeKeyboard()
            // gives up if the first button is not enabled.
            ready = true;
            layoutMenu();
            takeKeyboard();
        }
    });
    readying.start();
    layoutMenu();
}

// Starts from the current progress, so a menu caught at 0.6 while opening closes from 0.6 without
// a jump, still taking the full duration.
void EditorInsertionSurface::animateTo(double target, int milliseconds, QPointF control1,
                                       QPointF control2) {
    morph.setStartValue(progress);
    morph.setEndValue(target);
    morph.setDuration(milliseconds);
    morph.setEasingCurve(bezier(control1, control2));
    morph.start();
}

void EditorInsertionSurface::setExpansion(double value) {
    progress = value;
    layoutMenu();
}

void EditorInsertionSurface::layoutMenu() {
    const std::optional<InsertionMenuPlacement> placed = placement();
    const bool shows = placed.has_value();
    const bool open = model.insertionMenu->has_value();
    // From 0.45 to 1: a button is 16 pixels wide at progress 0, 26 at 0.5 and 36 at 1.
    const double scale = progress * 0.55 + 0.45;
    for (int i = 0; i < 3; ++i) {
        QToolButton* bubble = bubbles[std::size_t(i)];
        bubble->setVisible(shows);
        if (!shows)
            continue;
        // The frame has the design's own 160 × 86 size, so design points add to its corner
        // unscaled. With stemX 80, button 0 at progress 0.5 is centred at (56, 46) when the bubble
        // opens above.
        const QPointF centre =
            placed->frame.topLeft() +
            InsertionMorphShape::actionCenter(i, progress, placed->stemX, placed->below);
        const int side = std::max(1, int(std::round(bubbleSize * scale)));
        bubble->setFixedSize(side, side);
        bubble->move(int(std::round(centre.x() - side / 2.0)),
                     int(std::round(centre.y() - side / 2.0)));
        // Invisible up to progress 0.2, half opaque at 0.6 and opaque at 1, so the buttons do not
        // show while they still sit crowded on the "+".
        static_cast<QGraphicsOpacityEffect*>(bubble->graphicsEffect())
            ->setOpacity(std::max((progress - 0.2) / 0.8, 0.0));
        const bool bound = i == 0 || insertion.isBound(i == 1 ? Action::audio : Action::text);
        bubble->setEnabled(ready && open && bound);
    }
    close->setVisible(shows);
    if (shows) {
        // This design point lies on the "+" centre, so close takes the place of the "+"; at
        // progress 1 the 45° turn makes its plus a cross.
        const QPointF centre =
            placed->frame.topLeft() + QPointF(placed->stemX, placed->below ? 16 : 70);
        close->move(int(std::round(centre.x() - 16)), int(std::round(centre.y() - 16)));
        QTransform turn;
        turn.rotate(progress * 45);
        close->setIcon(QIcon(
            SymbolIcons::pixmap(QStringLiteral("plus"), QSizeF(13, 13), EditorTheme::accent(), 2)
                .transformed(turn, Qt::SmoothTransformation)));
        close->setEnabled(open);
        setAccessibleName(QStringLiteral("Добавление в ") +
                          TimecodeFormatter::string(displayed->time));
    }
    // Hidden while it shows nothing: over the whole window, it would otherwise take part in
    // every repaint beneath it, each picture of the preview among them.
    setVisible(shows);
    update();
}

void EditorInsertionSurface::takeKeyboard() {
    // Opened from the keyboard (the "+" has the focus): Tab and the arrow keys go on through
    // the actions.
    if (qobject_cast<EditorInsertionButton*>(QApplication::focusWidget()) &&
        bubbles[0]->isEnabled())
        bubbles[0]->setFocus(Qt::OtherFocusReason);
}

// Uses displayed, which is still there while the menu closes. It passes on a copy, so the request
// stays valid even if the insertion closes the menu and synchronize() resets displayed.
void EditorInsertionSurface::perform(EditorInsertionAction action) {
    if (!displayed)
        return;
    const EditorInsertionRequest request = *displayed;
    insertion.performInsertion(action, request);
}

void EditorInsertionSurface::paintEvent(QPaintEvent*) {
    const std::optional<InsertionMenuPlacement> placed = placement();
    if (!placed)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline =
        InsertionMorphShape{progress, placed->stemX, placed->below}.path(placed->frame);
    // A soft shadow: the outline spread a little further each ring, fainter each time.
    for (int ring = 1; ring <= 5; ++ring) {
        // Alpha falls from 38 for the 2-point pen to 12 for the 10-point one. Half of each stroke
        // lies inside its outline, where the fill must cover it, so the shadow is drawn first.
        painter.setPen(QPen(QColor(0, 0, 0, int(0.3 * 255 / (ring + 1))), ring * 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline.translated(0, 4));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(EditorTheme::withOpacity(EditorTheme::surface(), 0.97));
    painter.drawPath(outline);
    painter.setPen(QPen(EditorTheme::withOpacity(EditorTheme::accent(), 0.6), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

void EditorInsertionSurface::mousePressEvent(QMouseEvent* event) {
    // The backdrop: a click anywhere but on the menu's buttons closes it.
    if (model.insertionMenu->has_value())
        insertion.closeInsertionMenu();
    event->accept();
}

bool EditorInsertionSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &root && event->type() == QEvent::Resize) {
        // The bubble's left edge and stem depend on the surface's width, so the menu is placed
        // again. The event is only observed, and root still gets it.
        setGeometry(root.rect());
        layoutMenu();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace morvane
