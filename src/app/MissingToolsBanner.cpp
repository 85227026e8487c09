/*
 * Lays out a warning with a set-up button and a retry button, and paints a faint orange wash
 * behind them. The set-up button runs a registered command, while retry calls the model directly.
 * The model's busy state is read only inside refresh, so the enabled state stays as it was until
 * refresh is called again.
 */
#include "app/MissingToolsBanner.h"

#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace morvane {

MissingToolsBanner::MissingToolsBanner(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("missingToolsBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"), QSizeF(14, 14),
                                        EditorTheme::systemOrange(), 2));
    auto* text = new QLabel(QStringLiteral("Для анализа и экспорта нужен FFmpeg"), this);
    text->setFont(SidebarStyle::font(10));
    text->setStyleSheet(SidebarStyle::color(EditorTheme::systemOrange()));
    row->addWidget(icon);
    row->addWidget(text);
    row->addStretch(1);
    install = new QPushButton(QStringLiteral("Установить зависимости…"), this);
    EditorCommandRegistry* commands = &model.commands();
    // The registry is asked once, here; a command registered later leaves the button hidden.
    install->setVisible(commands->has(u"machineSetup"));
    connect(install, &QPushButton::clicked, this, [commands] { commands->run(u"machineSetup"); });
    auto* retry = new QPushButton(QStringLiteral("Проверить снова"), this);
    retry->setObjectName(QStringLiteral("retryTools"));
    // The captured reference names the model itself, not a local copy, so the model has to outlive
    // the banner.
    connect(retry, &QPushButton::clicked, this, [&model] { model.refreshTools(); });
    row->addWidget(install);
    row->addWidget(retry);
    refresh();
}

void MissingToolsBanner::refresh() {
    install->setEnabled(!model.isBusy());
}

void MissingToolsBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = EditorTheme::systemOrange();
    // An alpha of 0.08 lets about 92% of the background show through.
    fill.setAlphaF(0.08);
    painter.fillRect(rect(), fill);
}

} // namespace morvane
