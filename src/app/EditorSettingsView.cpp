/*
 * Lays out the shortcut reference as a fixed-size window with one scrolling page: a heading, the
 * input note and a card for each section that EditorShortcutCatalog returns. Everything is built
 * in the constructor from the commands registered at that moment. The registry is not kept, so
 * commands registered later do not show up in an existing window.
 */
#include "app/EditorSettingsView.h"

#include "app/EditorShortcutCatalog.h"
#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace morvane {

// Qt::Window makes this a separate top-level window even with a parent, which still owns and
// deletes it.
EditorSettingsView::EditorSettingsView(const EditorCommandRegistry& commands, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("NSPreferences"));
    setWindowTitle(QStringLiteral("Настройки"));
    setFixedSize(650, 580);
    // A QWidget subclass does not paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#NSPreferences { background: %1; }")
                      .arg(EditorTheme::background().name(QColor::HexArgb)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The page follows the viewport's width, which makes the long labels wrap; with the horizontal
    // bar off, wider content could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);

    // Created without a parent because scroll->setWidget takes ownership at the end.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    // The id selector keeps the background on the page itself; a bare rule would cascade to the
    // labels and cards inside.
    page->setStyleSheet(QStringLiteral("#settingsPage { background: %1; }")
                            .arg(EditorTheme::background().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(page);
    icon->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("keyboard"), QSizeF(22, 22), EditorTheme::primary(), 2));
    auto* title = new QLabel(QStringLiteral("Горячие клавиши"), page);
    title->setFont(SidebarStyle::font(17, QFont::DemiBold));
    title->setStyleSheet(SidebarStyle::color(EditorTheme::primary()));
    heading->addWidget(icon);
    heading->addWidget(title);
    heading->addStretch(1);
    column->addLayout(heading);

    auto* note = new QLabel(EditorShortcutCatalog::inputNote(), page);
    note->setObjectName(QStringLiteral("inputNote"));
    note->setWordWrap(true);
    note->setFont(SidebarStyle::font(12));
    note->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    column->addWidget(note);

    const QColor raised = EditorTheme::withOpacity(EditorTheme::raised(), 0.7);
    for (const EditorShortcutCatalog::Section& section :
         EditorShortcutCatalog::sections(commands)) {
        auto* card = new QWidget(page);
        card->setObjectName(QStringLiteral("shortcutCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        card->setStyleSheet(QStringLiteral("#shortcutCard { background: %1; border-radius: 12px; }")
                                .arg(raised.name(QColor::HexArgb)));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(16, 16, 16, 16);
        cardColumn->setSpacing(12);
        auto* headline = new QLabel(section.title, card);
        headline->setFont(SidebarStyle::font(13, QFont::DemiBold));
        headline->setStyleSheet(SidebarStyle::color(EditorTheme::primary()));
        cardColumn->addWidget(headline);
        for (const EditorShortcutCatalog::Entry& entry : section.entries) {
            auto* row = new QHBoxLayout;
            row->setSpacing(16);
            auto* keys = new QLabel(entry.keys, card);
            keys->setObjectName(QStringLiteral("shortcutKeys"));
            QFont keyFont = SidebarStyle::font(12, QFont::Medium);
            // Replaces only the family, so the size and weight chosen above remain.
            keyFont.setFamily(QStringLiteral("monospace"));
            keys->setFont(keyFont);
            keys->setStyleSheet(SidebarStyle::color(EditorTheme::accent()));
            // A fixed width lines the descriptions up across rows and cards: each starts 16 + 140
            // + 16 = 172 from its card's left edge. Longer key texts wrap.
            keys->setFixedWidth(140);
            keys->setWordWrap(true);
            keys->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto* detail = new QLabel(entry.detail, card);
            detail->setWordWrap(true);
            detail->setFont(SidebarStyle::font(12));
            detail->setStyleSheet(SidebarStyle::color(EditorTheme::primary()));
            detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // Top alignment keeps the keys level with the first line of a description that wraps.
            row->addWidget(keys, 0, Qt::AlignTop);
            row->addWidget(detail, 1);
            cardColumn->addLayout(row);
        }
        column->addWidget(card);
    }
    // Takes up spare height, so a short list does not stretch its cards.
    column->addStretch(1);
    scroll->setWidget(page);
}

} // namespace morvane
