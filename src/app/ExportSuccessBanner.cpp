/*
 * Shows a tinted strip with a check mark, a one-line summary of the last export and buttons that
 * run registry commands. The constructor decides once which buttons exist, from the commands
 * registered at that moment; refresh() then only rewrites the summary. Nothing here subscribes to
 * the model, so the owner has to call refresh() after an export.
 */
#include "app/ExportSuccessBanner.h"

#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace morvane {

ExportSuccessBanner::ExportSuccessBanner(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("exportSuccessBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), QSizeF(14, 14),
                                        EditorTheme::accent(), 2));
    label = new QLabel(this);
    label->setFont(SidebarStyle::font(10));
    // An explicit minimum overrides the label's own, which would be the width of its text, so a
    // long file name cannot force the banner wider.
    label->setMinimumWidth(1);
    row->addWidget(icon);
    row->addWidget(label, 1);
    EditorCommandRegistry* commands = &model.commands();
    // An unregistered command gives null and no button. The click runs it by id through the copied
    // registry pointer.
    if (const EditorCommand* revealLast = commands->find(u"revealLastExport")) {
        auto* reveal = new QPushButton(revealLast->title, this);
        connect(reveal, &QPushButton::clicked, this,
                [commands] { commands->run(u"revealLastExport"); });
        row->addWidget(reveal);
    }
    if (commands->has(u"dismissExportResult")) {
        auto* dismiss = new QToolButton(this);
        dismiss->setAutoRaise(true);
        dismiss->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("xmark"), QSizeF(12, 12),
                                                   EditorTheme::primary(), 2)));
        connect(dismiss, &QToolButton::clicked, this,
                [commands] { commands->run(u"dismissExportResult"); });
        row->addWidget(dismiss);
    }
    refresh();
}

QString ExportSuccessBanner::text(const EditorViewModel& model) {
    // Without a last export the name stays empty. Three files ending with /v/clip.jpg give
    // "Сохранено: 3 · clip.jpg".
    const QString last = model.lastExportURL->has_value()
                             ? QFileInfo(*model.lastExportURL.get()).fileName()
                             : QString();
    return QStringLiteral("Сохранено: ") + QString::number(model.exportedURLs->size()) +
           QStringLiteral(" · ") + last;
}

void ExportSuccessBanner::refresh() {
    // Cutting the middle keeps the count and the file's extension readable. A label narrower than
    // 60 pixels is treated as 60, so some text remains.
    label->setText(label->fontMetrics().elidedText(text(model), Qt::ElideMiddle,
                                                   std::max(60, label->width())));
}

void ExportSuccessBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::withOpacity(EditorTheme::accent(), 0.08));
}

} // namespace morvane
