/*
 * Builds one clip's row once and refills it through setClip(), so the same widgets can show
 * another clip later. Clicks and menu entries do not change the clip here; they pass its id to the
 * owner's callbacks, and the result shows when the owner calls setClip() again. The callbacks are
 * called without a test for being empty, so the owner has to fill in each one it lets the user
 * reach.
 */
#include "audio/views/VideoAudioClipRow.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QEvent>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>

namespace morvane {

namespace {

// A flat button of one symbol that takes clicks over its whole frame.
QPushButton* symbolButton(const QString& symbol, QSize size, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    SymbolIcons::setButtonIcon(*button, symbol, QSizeF(12, 12), EditorTheme::secondary());
    return button;
}

QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::pixmap(symbol, QSizeF(12, 12), color, 2));
    // The label lets the mouse through, so a click on the symbol reaches the button beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

VideoAudioClipRow::VideoAudioClipRow(Actions rowActions, QWidget* parent)
    : QWidget(parent), actions(std::move(rowActions)) {
    setFixedHeight(38);
    setFont(ExportViewStyle::font(11));
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const std::unique_ptr<QMenu> menu = makeContextMenu();
        menu->exec(mapToGlobal(at));
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    selecting = new QPushButton(this);
    selecting->setObjectName(QStringLiteral("videoAudio.select"));
    selecting->setFlat(true);
    selecting->setFixedHeight(38);
    selecting->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    selecting->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // The layout sits on the button itself, which makes the symbol, title and pause mark its
    // children. They share its opacity effect and, being transparent to the mouse, leave their
    // clicks to it.
    auto* label = new QHBoxLayout(selecting);
    label->setContentsMargins(10, 0, 10, 0);
    label->setSpacing(7);
    symbol = new QLabel(selecting);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    title = new QLabel(selecting);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    title->setMinimumWidth(0);
    // The Ignored policy keeps a long title from widening the row: the label takes the width that
    // is left, and showTitle() cuts the text to fit.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->installEventFilter(this);
    pause = symbolLabel(QStringLiteral("pause.circle"), EditorTheme::secondary(), selecting);
    label->addWidget(symbol);
    label->addWidget(title, 1);
    label->addWidget(pause);
    opacity = new QGraphicsOpacityEffect(selecting);
    selecting->setGraphicsEffect(opacity);
    // Every flip of the checked state (a click, Space, an assistive toggle) selects; the state
    // itself follows the model.
    connect(selecting, &QPushButton::toggled, this, [this] {
        {
            // Qt has already flipped the button when this runs, so the state is put back to the
            // model's before the owner is told. Clicking an unselected row goes checked,
            // unchecked, then select(id), and it becomes checked again only through setClip(clip,
            // true). Without the blocker, setChecked() would re-enter this handler.
            const QSignalBlocker quiet(selecting);
            selecting->setChecked(selected);
        }
        actions.select(clip.id);
    });
    row->addWidget(selecting, 1);

    renaming = symbolButton(QStringLiteral("pencil"), QSize(28, 38),
                            QStringLiteral("videoAudio.rename"), this);
    // The id is read at the time of the click, so the button follows whichever clip the row shows
    // then.
    connect(renaming, &QPushButton::clicked, this, [this] { actions.rename(clip.id); });
    row->addWidget(renaming);
    removing = symbolButton(QStringLiteral("trash"), QSize(30, 38),
                            QStringLiteral("videoAudio.remove"), this);
    connect(removing, &QPushButton::clicked, this, [this] { actions.remove(clip.id); });
    row->addWidget(removing);
}

QString VideoAudioClipRow::displayTitle(const VideoAudioClip& clip) {
    // A name of "  Music  " gives "Music", while one of only spaces falls through to the last part
    // of the file's path, such as "song.wav".
    const QString name = clip.name.trimmed();
    if (!name.isEmpty())
        return name;
    return QFileInfo(clip.sourceURL().toLocalFile()).fileName();
}

void VideoAudioClipRow::setClip(const VideoAudioClip& value, bool isSelected) {
    // Until the first call has filled the widgets, `shown` keeps this shortcut off; otherwise a
    // first clip equal to the default one would leave the row blank.
    if (shown && value == clip && isSelected == selected)
        return;
    shown = true;
    clip = value;
    selected = isSelected;
    const QString name = displayTitle(clip);
    const QColor foreground = selected ? EditorTheme::accent() : EditorTheme::primary();
    symbol->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("waveform"), QSizeF(12, 12), foreground, 2));
    title->setStyleSheet(ExportViewStyle::textColor(foreground));
    showTitle();
    pause->setVisible(!clip.enabled);
    opacity->setOpacity(clip.enabled ? 1.0 : 0.55);
    selecting->setAccessibleName(QStringLiteral("Выбрать аудио: ") + name);
    // The button becomes checkable only here, so it cannot emit toggled, and thus cannot select,
    // before the row has a clip.
    selecting->setCheckable(true);
    {
        // A change that comes from the model must not be reported as a user's choice, which the
        // toggled handler would do if signals were not blocked.
        const QSignalBlocker quiet(selecting);
        selecting->setChecked(selected);
    }
    renaming->setToolTip(QStringLiteral("Переименовать «") + name + QStringLiteral("»"));
    renaming->setAccessibleName(QStringLiteral("Переименовать аудио: ") + name);
    removing->setToolTip(QStringLiteral("Удалить «") + name + QStringLiteral("»"));
    removing->setAccessibleName(QStringLiteral("Удалить аудио: ") + name);
    update();
}

std::unique_ptr<QMenu> VideoAudioClipRow::makeContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    // The entries capture a copy of the id, so they act on the clip the menu was built for even if
    // the row is given another clip while the menu is open.
    const QUuid id = clip.id;
    menu->addAction(QStringLiteral("Переименовать…"), this, [this, id] { actions.rename(id); });
    menu->addAction(QStringLiteral("Заменить аудиофайл…"), this,
                    [this, id] { actions.replaceSource(id); });
    menu->addAction(clip.enabled ? QStringLiteral("Отключить дорожку")
                                 : QStringLiteral("Включить дорожку"),
                    this, [this, id] { actions.toggleEnabled(id); });
    return menu;
}

double VideoAudioClipRow::selectOpacity() const {
    return opacity->opacity();
}

bool VideoAudioClipRow::showsPause() const {
    // isHidden() looks at the label's own state, so the answer does not depend on the row being on
    // screen, as isVisible() would.
    return !pause->isHidden();
}

void VideoAudioClipRow::showTitle() {
    const QString name = displayTitle(clip);
    // The text is cut to the label's present width, so it has to be redone after each change of
    // name or width; setClip() covers the first and eventFilter() the second.
    title->setText(title->fontMetrics().elidedText(name, Qt::ElideRight, title->width()));
}

void VideoAudioClipRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath surface;
    surface.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(surface, QColor::fromRgbF(1, 1, 1, selected ? 0.07f : 0.025f));
}

bool VideoAudioClipRow::eventFilter(QObject* watched, QEvent* event) {
    // The label already has its new width when the resize event arrives. The event is then passed
    // on to the base class, so the label still handles it.
    if (watched == title && event->type() == QEvent::Resize)
        showTitle();
    return QWidget::eventFilter(watched, event);
}

} // namespace morvane
