/*
 * Builds a scrolling column of scene rows and reports clicks by scene id through two callbacks. A
 * call to setScenes with new input throws the old rows away, builds a fresh container and sets the
 * list's own height to suit. The input last shown is kept, so a repeated call with equal scenes
 * and the same active id leaves the widgets and the scroll position alone. Pointers taken from
 * rows() are therefore good only until the next rebuild.
 */
#include "reframe/views/SmartSceneList.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "reframe/views/ReframeViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

SmartSceneList::SmartSceneList(QWidget* parent) : QWidget(parent), scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("smartSceneList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    layout->addWidget(scroll);
}

void SmartSceneList::setScenes(const std::vector<SmartScene>& scenes,
                               std::optional<QUuid> activeID) {
    // Without hasShown, a first call with no scenes and no active id would equal the initial
    // members and return before the container and the height were set.
    if (hasShown && scenes == shownScenes && activeID == shownActive)
        return;
    hasShown = true;
    shownScenes = scenes;
    shownActive = activeID;
    // The rows hold plain pointers to widgets that are about to go, so they are dropped before the
    // old container.
    rowList.clear();
    // A row's own button may be what asked for this rebuild.
    if (QWidget* old = scroll->takeWidget())
        old->deleteLater();
    // Created without a parent; the scroll area takes ownership when it is given the finished
    // container at the end.
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("smartSceneRows"));
    // The selector by object name keeps this style from spreading to the widgets inside the
    // container.
    box->setStyleSheet(QStringLiteral("#smartSceneRows { background: transparent; }"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    namespace Style = ReframeViewStyle;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const SmartScene& scene = scenes[i];
        const QString number = QString::number(i + 1);
        // An empty activeID equals no scene's id, so no row is outlined then.
        const bool active = activeID == scene.id;
        auto* frame = new QWidget(box);
        frame->setObjectName(QStringLiteral("smartSceneRow"));
        frame->setAttribute(Qt::WA_StyledBackground);
        // An inactive row keeps a transparent border of the same width, so its contents do not
        // shift when the outline appears.
        const QColor border =
            active ? EditorTheme::withOpacity(EditorTheme::accent(), 0.65) : Qt::transparent;
        frame->setStyleSheet(QStringLiteral("#smartSceneRow { background: %1; border-radius: 6px; "
                                            "border: 1px solid %2; }")
                                 .arg(Style::css(EditorTheme::raised()), Style::css(border)));
        auto* line = new QHBoxLayout(frame);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);

        auto* select = new QPushButton(frame);
        select->setFlat(true);
        select->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        select->setToolTip(scene.note.isEmpty() ? QStringLiteral("Перейти к началу сцены")
                                                : scene.note);
        select->setAccessibleName(QStringLiteral("Перейти к сцене ") + number);
        // The texts lie in a layout inside the button itself, which makes the whole text area one
        // click target.
        auto* label = new QVBoxLayout(select);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(4);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(5);
        QLabel* title =
            Style::label(QStringLiteral("Сцена ") + number, 11, EditorTheme::primary(), select);
        title->setFont(ExportViewStyle::font(11, QFont::Medium));
        titleLine->addWidget(title);
        if (scene.needsReview) {
            QWidget* badge = ExportViewStyle::symbolLabel(
                QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("Проверить"), 9,
                ExportViewStyle::warning(), QFont::Normal, select);
            badge->setObjectName(QStringLiteral("reviewBadge"));
            titleLine->addWidget(badge);
        }
        titleLine->addStretch(1);
        label->addLayout(titleLine);
        QLabel* times =
            Style::label(TimecodeFormatter::string(scene.start, true) + QStringLiteral(" → ") +
                             TimecodeFormatter::string(scene.end, true),
                         9, EditorTheme::secondary(), select);
        times->setFont(ExportViewStyle::monospacedFont(9));
        label->addWidget(times);
        // The labels and the badge cover the button, so they let the mouse through to it. This has
        // to run after they have been added, since it reaches only the children present now.
        for (QWidget* child : select->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it, so the height the labels need is set by hand.
        select->setMinimumHeight(label->sizeHint().height());
        const QUuid id = scene.id;
        // onSelect is read at the click, so the owner may set it after the rows are built. The
        // check matters because calling an empty std::function throws.
        connect(select, &QPushButton::clicked, this, [this, id] {
            if (onSelect)
                onSelect(id);
        });
        line->addWidget(select, 1);

        // Stays null for a scene that needs no review; users of rows() have to check it.
        QPushButton* confirm = nullptr;
        if (scene.needsReview) {
            confirm = new QPushButton(frame);
            SymbolIcons::setButtonIcon(*confirm, QStringLiteral("checkmark"), QSizeF(12, 12),
                                       EditorTheme::primary());
            confirm->setToolTip(QStringLiteral("Отметить сцену как проверенную"));
            confirm->setAccessibleName(QStringLiteral("Сцена ") + number +
                                       QStringLiteral(" проверена"));
            connect(confirm, &QPushButton::clicked, this, [this, id] {
                if (onConfirm)
                    onConfirm(id);
            });
            line->addWidget(confirm);
        }
        // The frame is 49 high and the column's spacing adds 5, which gives the step of 54 that
        // the height below counts with.
        frame->setFixedHeight(rowHeight - 5);
        column->addWidget(frame);
        rowList.push_back({id, frame, select, confirm, active});
    }
    // Takes up the spare height, so the rows stay together at the top.
    column->addStretch(1);
    scroll->setWidget(box);
    // Two scenes give 108; three would need 162, so the list stops at 140 and scrolls. No scenes
    // give a height of 0.
    setFixedHeight(std::min(int(scenes.size()) * rowHeight, maximumHeight));
}

} // namespace morvane
