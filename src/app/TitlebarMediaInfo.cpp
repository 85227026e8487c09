/*
 * Shows the open video's name and facts in a narrow strip, with a menu of actions on it. The
 * constructor builds the widgets and menu entries once; refresh() then reads the model and sets
 * texts, icons, visibility and enabled states. Nothing here subscribes to the model, so whoever
 * changes it has to call refresh(). The static functions derive the texts from the model alone and
 * also work without an open video.
 */
#include "app/TitlebarMediaInfo.h"

#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"
#include "controls/MenuButton.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace morvane {

TitlebarMediaInfo::TitlebarMediaInfo(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    setObjectName(QStringLiteral("titlebarMediaInfo"));
    setAccessibleName(QStringLiteral("Открытое видео и его параметры"));
    setMinimumWidth(220);
    setMaximumWidth(560);
    setFixedHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(9);
    symbol = new QLabel(this);
    row->addWidget(symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    nameLabel = new QLabel(this);
    nameLabel->setObjectName(QStringLiteral("mediaName"));
    nameLabel->setFont(SidebarStyle::font(11, QFont::Medium));
    // With a minimum of 1 the layout may shrink the label below the width of its text; otherwise a
    // long file name would hold the strip open. The facts label gets the same.
    nameLabel->setMinimumWidth(1);
    facts = new QLabel(this);
    facts->setObjectName(QStringLiteral("mediaFacts"));
    facts->setFont(SidebarStyle::font(9));
    facts->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    facts->setMinimumWidth(1);
    texts->addWidget(nameLabel);
    texts->addWidget(facts);
    row->addLayout(texts, 1);

    actions = new MenuButton(this);
    actions->setObjectName(QStringLiteral("mediaActions"));
    actions->setAutoRaise(true);
    actions->setToolTip(QStringLiteral("Действия с исходным видео"));
    actions->setAccessibleName(QStringLiteral("Действия с исходным видео"));
    actions->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("ellipsis"), QSizeF(16, 16),
                                               EditorTheme::primary(), 2)));
    menu = new QMenu(actions);
    reveal =
        menu->addAction(QStringLiteral("Показать исходник в файловом менеджере"), this, [this] {
            // Opens the folder that holds the source, not the file itself. In these handlers
            // "this->" is needed because the constructor's parameter, also called model, hides the
            // member and is not captured.
            if (this->model.sourceURL->has_value())
                QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QFileInfo(*this->model.sourceURL.get()).absolutePath()));
        });
    preparePreview = menu->addAction(QStringLiteral("Создать совместимый предпросмотр"), this,
                                     [this] { this->model.commands().run(u"preparePreview"); });
    reanalyze = menu->addAction(QStringLiteral("Повторить анализ"), this,
                                [this] { this->model.reanalyzeKeyframes(); });
    menu->addSeparator();
    close = menu->addAction(QStringLiteral("Закрыть видео"), this,
                            [this] { this->model.closeVideo(); });
    actions->setMenu(menu);
    row->addWidget(actions);

    proxyBadge = new QLabel(this);
    proxyBadge->setPixmap(SymbolIcons::pixmap(QStringLiteral("play.rectangle.on.rectangle"),
                                              QSizeF(16, 16), EditorTheme::accent(), 2));
    proxyBadge->setToolTip(
        QStringLiteral("Совместимый предпросмотр. Экспорт выполняется из оригинала."));
    row->addWidget(proxyBadge);
    // Has to come last: refresh() uses the labels, actions and badge, whose pointers have no value
    // until they are created above.
    refresh();
}

QString TitlebarMediaInfo::name(const EditorViewModel& model) {
    return model.sourceURL->has_value() ? QFileInfo(*model.sourceURL.get()).fileName()
                                        : QStringLiteral("Тромбалка");
}

// Empty without media info, which refresh() uses as the sign to hide the second line and help() to
// leave it out.
QString TitlebarMediaInfo::factsLine(const EditorViewModel& model) {
    if (!model.mediaInfo->has_value())
        return {};
    const MediaInfo& info = *model.mediaInfo.get();
    return info.resolutionText() + QStringLiteral(" · ") + info.frameRateText() +
           QStringLiteral(" · ") + info.videoCodec + QStringLiteral(" / ") + info.audioCodec +
           QStringLiteral(" · ") + info.fileSizeText();
}

QString TitlebarMediaInfo::help(const EditorViewModel& model) {
    if (!model.mediaInfo->has_value())
        return name(model);
    return name(model) + u'\n' + factsLine(model);
}

void TitlebarMediaInfo::refresh() {
    const bool hasSource = model.sourceURL->has_value();
    symbol->setPixmap(
        SymbolIcons::pixmap(hasSource ? QStringLiteral("film") : QStringLiteral("scissors"),
                            QSizeF(16, 16), EditorTheme::accent(), 2));
    const QString shown = name(model);
    // The 90 pixels are set aside for what stands beside the text: a strip 400 wide leaves 310 for
    // the name, and the floor of 40 applies below a width of 130. Eliding in the middle keeps the
    // file extension in view. The cut fits the width at the time of the call, so a new width shows
    // only after another refresh().
    nameLabel->setText(
        nameLabel->fontMetrics().elidedText(shown, Qt::ElideMiddle, std::max(40, width() - 90)));
    const QString line = factsLine(model);
    facts->setText(
        facts->fontMetrics().elidedText(line, Qt::ElideRight, std::max(40, width() - 90)));
    facts->setVisible(!line.isEmpty());
    actions->setVisible(hasSource);
    const bool busy = model.isBusy();
    // The entry appears only while the command registry has this command; being busy merely greys
    // it out.
    preparePreview->setVisible(model.commands().has(u"preparePreview"));
    preparePreview->setEnabled(!busy);
    // Analysis can run while the model is not busy, so it is tested separately to keep a second
    // one from being started here.
    reanalyze->setEnabled(!busy && !model.isAnalyzingKeyframes);
    close->setEnabled(!busy);
    // Opening the folder leaves the model untouched, so this entry stays usable during work.
    reveal->setEnabled(true);
    proxyBadge->setVisible(model.playback().isProxyPreview);
    // The tooltip carries the full name and facts, which the labels may have cut short.
    setToolTip(help(model));
}

} // namespace morvane
