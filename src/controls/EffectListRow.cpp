/*
 * Builds the row's widgets once and afterwards only refills them from a Look. Data comes in
 * through `present`, which stores the Look as `current` and updates the children, finding some of
 * them by object name. User input goes out through `actions` and does not change the row by
 * itself: the owner changes its model and presents a new Look. `select`, `remove` and `toggle` are
 * called without a test, so they must be set; only `rename` may be empty.
 */
#include "controls/EffectListRow.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace morvane {

EffectListRow::EffectListRow(const QString& prefix, Actions actions, QWidget* parent)
    : QFrame(parent), prefix(prefix), actions(std::move(actions)) {
    setObjectName(prefix + QStringLiteral(".row"));
    setFixedHeight(38);
    setFont(ExportViewStyle::font(11));
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);

    choose = new QPushButton(this);
    choose->setObjectName(prefix + QStringLiteral(".select"));
    choose->setFlat(true);
    choose->setCheckable(true); // carries the selected state for assistive tools
    // An ignored width lets the row shrink below the length of its title instead of forcing the
    // panel wider; the title label does the same.
    choose->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    choose->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // The effect fades the button with its symbol, title and pause mark as one. `present` casts
    // graphicsEffect() back to this type, so the two places must agree.
    choose->setGraphicsEffect(new QGraphicsOpacityEffect(choose));
    auto* face = new QHBoxLayout(choose);
    face->setContentsMargins(10, 0, 10, 0);
    face->setSpacing(7);
    symbol = new QLabel(choose);
    symbol->setObjectName(QStringLiteral("icon"));
    // The labels cover the button, so they let the mouse through; otherwise clicks on the symbol
    // or the title would not reach it as directly.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    face->addWidget(symbol);
    title = new QLabel(choose);
    title->setObjectName(QStringLiteral("title"));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The title is cut again whenever the row's width changes.
    title->installEventFilter(this);
    face->addWidget(title, 1);
    QLabel* paused =
        SymbolIcons::label(QStringLiteral("pause.circle"), 12, EditorTheme::secondary(), choose);
    paused->setObjectName(prefix + QStringLiteral(".paused"));
    face->addWidget(paused);
    // A click, Space and an assistive tool's toggle or press all flip the checked state; it
    // follows the model, not the flip, and every flip selects.
    connect(choose, &QPushButton::toggled, this, [this] {
        {
            // Putting the checked state back emits `toggled` again, which would re-enter this
            // handler; the blocker prevents that. It is released before `select` runs, so the
            // owner may call `present` from there.
            const QSignalBlocker quiet(choose);
            choose->setChecked(current.selected);
        }
        this->actions.select();
    });
    line->addWidget(choose, 1);

    // Buttons join the layout in the order of these calls, so rename stands before remove.
    const auto tool = [&](const QString& name, const QString& icon, int width) {
        auto* made = new QToolButton(this);
        made->setObjectName(prefix + name);
        made->setAutoRaise(true);
        made->setFixedSize(width, 38);
        made->setIcon(QIcon(SymbolIcons::pixmap(icon, QSizeF(12, 12), EditorTheme::secondary(),
                                                devicePixelRatioF())));
        line->addWidget(made);
        return made;
    };
    // The parameter of the same name has been moved from by now, so the member is reached through
    // `this`.
    if (this->actions.rename) {
        connect(tool(QStringLiteral(".rename"), QStringLiteral("pencil"), 28),
                &QToolButton::clicked, this, [this] { this->actions.rename(); });
        auto* rename = new QAction(QStringLiteral("Переименовать…"), this);
        rename->setObjectName(prefix + QStringLiteral(".renameAction"));
        connect(rename, &QAction::triggered, this, [this] { this->actions.rename(); });
        addAction(rename);
    }
    connect(tool(QStringLiteral(".remove"), QStringLiteral("trash"), 30), &QToolButton::clicked,
            this, [this] { this->actions.remove(); });
    auto* toggle = new QAction(this);
    toggle->setObjectName(prefix + QStringLiteral(".toggle"));
    connect(toggle, &QAction::triggered, this, [this] { this->actions.toggle(); });
    addAction(toggle);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void EffectListRow::present(const Look& look) {
    // `drawn` lets the first call through even when the Look equals the default one in `current`,
    // as the children have not been filled yet.
    if (drawn && look == current)
        return;
    drawn = true;
    current = look;
    const QColor color = look.selected ? EditorTheme::accent() : EditorTheme::primary();
    // The leading dot limits the rule to widgets whose meta-object class is exactly QFrame. This
    // class has no Q_OBJECT and so counts as one, while the QLabel children do not; adding
    // Q_OBJECT here would stop the rule from matching.
    setStyleSheet(QStringLiteral(".QFrame { background: %1; border-radius: 8px; }")
                      .arg(EditorTheme::withOpacity(Qt::white, look.selected ? 0.07 : 0.025)
                               .name(QColor::HexArgb)));
    choose->setAccessibleName(look.selectName);
    {
        // Without the blocker a selection made by the model would be reported back as a choice of
        // the user.
        const QSignalBlocker quiet(choose);
        choose->setChecked(look.selected);
    }
    static_cast<QGraphicsOpacityEffect*>(choose->graphicsEffect())
        ->setOpacity(look.enabled ? 1.0 : 0.55);
    symbol->setPixmap(SymbolIcons::pixmap(look.symbol, QSizeF(12, 12), color, devicePixelRatioF()));
    title->setStyleSheet(ExportViewStyle::textColor(color));
    title->setToolTip(look.title);
    title->setProperty("fullTitle", look.title);
    // Reads `current.title` and the label's font, so it follows both the assignment of `current`
    // and the style sheet.
    elide();
    findChild<QLabel*>(prefix + QStringLiteral(".paused"))->setVisible(!look.enabled);
    // The button is absent when no rename action was given, hence the test; the remove button
    // always exists.
    if (auto* rename = findChild<QToolButton*>(prefix + QStringLiteral(".rename"))) {
        rename->setToolTip(look.renameName);
        rename->setAccessibleName(look.renameName);
    }
    auto* remove = findChild<QToolButton*>(prefix + QStringLiteral(".remove"));
    remove->setToolTip(look.removeName);
    remove->setAccessibleName(look.removeName);
    findChild<QAction*>(prefix + QStringLiteral(".toggle"))
        ->setText(look.enabled ? QStringLiteral("Отключить эффект")
                               : QStringLiteral("Включить эффект"));
}

// Only watches: the event is passed on, so the label still handles its own resize.
bool EffectListRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == title && event->type() == QEvent::Resize)
        elide();
    return QFrame::eventFilter(watched, event);
}

// Cuts from the whole title each time, so a row that grows again gets its text back. Before the
// first layout the width may be 0, and the whole title is set until a resize arrives.
void EffectListRow::elide() {
    const QString whole = current.title;
    title->setText(title->width() > 0
                       ? title->fontMetrics().elidedText(whole, Qt::ElideRight, title->width())
                       : whole);
}

} // namespace morvane
