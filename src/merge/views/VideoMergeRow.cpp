/*
 * Lays out one list entry and turns clicks, a picked sound and drags into calls of the callbacks
 * it was given. The constructor builds the widgets and connects them, and refresh fills them from
 * a source, so it has to run before the row shows anything useful. A drag starts in mouseMoveEvent
 * once a left press has travelled far enough; the row it is dropped on, not the one it came from,
 * reports the drop through its own callbacks.
 */
#include "merge/views/VideoMergeRow.h"

#include "controls/EditorTheme.h"
#include "controls/ElidedLabel.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"

#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

QLabel* symbol(const QString& name, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SymbolIcons::pixmap(name, QSizeF(size, size), color, 2));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// The button shows only an icon, so `help` serves both as its tooltip and as the name that
// assistive tools read out.
QToolButton* plainButton(const QString& icon, const QString& help, const QColor& color,
                         QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setCursor(Qt::PointingHandCursor);
    SymbolIcons::setButtonIcon(*button, icon, QSizeF(12, 12), color);
    return button;
}

} // namespace

VideoMergeRow::VideoMergeRow(const QUuid& id, Actions rowActions, QWidget* parent)
    : QFrame(parent), identity(id), actions(std::move(rowActions)) {
    setObjectName(QStringLiteral("videoMerge.row"));
    setAcceptDrops(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    auto* grip = new QWidget(this);
    grip->setFixedWidth(18);
    grip->setCursor(Qt::OpenHandCursor);
    auto* gripColumn = new QVBoxLayout(grip);
    gripColumn->setContentsMargins(0, 0, 0, 0);
    gripColumn->setSpacing(3);
    gripColumn->addWidget(
        symbol(QStringLiteral("line.3.horizontal"), 12, EditorTheme::secondary(), grip));
    position = new QLabel(grip);
    position->setFont(ExportViewStyle::monospacedFont(10));
    position->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    position->setAlignment(Qt::AlignHCenter);
    gripColumn->addWidget(position);
    row->addWidget(grip);

    auto* film = symbol(QStringLiteral("film"), 22, EditorTheme::accent(), this);
    film->setFixedWidth(34);
    row->addWidget(film);

    auto* information = new QVBoxLayout;
    information->setSpacing(5);
    name = new ElidedLabel(this);
    name->setFont(ExportViewStyle::font(13, QFont::Medium));
    name->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    information->addWidget(name);
    details = new QLabel(this);
    details->setFont(ExportViewStyle::font(11));
    details->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    information->addWidget(details);
    sound = new QComboBox(this);
    sound->setObjectName(QStringLiteral("videoMerge.sound"));
    sound->setFont(ExportViewStyle::font(11));
    sound->setMaximumWidth(320);
    sound->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // `activated` comes only from the user's choice, so setCurrentIndex in refresh does not call
    // the action. The entry's data is the stream index, or -1 for no sound.
    connect(sound, &QComboBox::activated, this,
            [this](int index) { actions.selectAudio(sound->itemData(index).toInt()); });
    information->addWidget(sound, 0, Qt::AlignLeft);
    silent = new QLabel(QStringLiteral("Без звука"), this);
    silent->setFont(ExportViewStyle::font(11));
    silent->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    information->addWidget(silent);
    row->addLayout(information, 1);

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(8);
    up = plainButton(QStringLiteral("chevron.up"), QStringLiteral("Выше"), EditorTheme::primary(),
                     this);
    up->setObjectName(QStringLiteral("videoMerge.up"));
    connect(up, &QToolButton::clicked, this, [this] { actions.move(-1); });
    arrows->addWidget(up);
    down = plainButton(QStringLiteral("chevron.down"), QStringLiteral("Ниже"),
                       EditorTheme::primary(), this);
    down->setObjectName(QStringLiteral("videoMerge.down"));
    connect(down, &QToolButton::clicked, this, [this] { actions.move(+1); });
    arrows->addWidget(down);
    row->addLayout(arrows);

    removing = plainButton(QStringLiteral("xmark"), QStringLiteral("Удалить из списка"),
                           EditorTheme::secondary(), this);
    removing->setObjectName(QStringLiteral("videoMerge.remove"));
    connect(removing, &QToolButton::clicked, this, [this] { actions.remove(); });
    row->addWidget(removing);
}

// Expects 0 <= index < count. It can run again at any time with another source state or position,
// as it sets each shown value anew.
void VideoMergeRow::refresh(const MergeSource& source, int index, int count) {
    const QString path = source.url.toLocalFile();
    const QString file = QFileInfo(path).fileName();
    position->setText(QString::number(index + 1));
    name->setFullText(file);
    name->setToolTip(path);
    const MediaInfo& info = source.info;
    details->setText(info.resolutionText() + QStringLiteral(" · ") + info.frameRateText() +
                     QStringLiteral(" · ") + info.videoCodec + QStringLiteral(" · ") +
                     TimecodeFormatter::string(info.duration, true));

    const bool hasAudio = !source.audio.empty();
    sound->setVisible(hasAudio);
    silent->setVisible(!hasAudio);
    if (hasAudio) {
        sound->setAccessibleName(QStringLiteral("Звук для ") + file);
        // The first entry carries -1, the same number that stands for an empty audioIndex below.
        QList<std::pair<QString, int>> entries{{QStringLiteral("Без звука"), -1}};
        for (const AudioTrack& track : info.audioTracks)
            entries.append({track.title(), track.id});
        // Compares the picker with the wanted entries and fills it again only when a title or an
        // id differs, so a refresh with the same tracks leaves its items in place. The count is
        // compared first and the loop ends at the first difference, so no item past the end is
        // read.
        bool same = sound->count() == entries.size();
        for (int i = 0; same && i < entries.size(); ++i)
            same = sound->itemText(i) == entries[i].first &&
                   sound->itemData(i).toInt() == entries[i].second;
        if (!same) {
            sound->clear();
            for (const auto& [title, tag] : entries)
                sound->addItem(title, tag);
        }
        // A chosen index that no entry carries shows no entry rather than a wrong one.
        sound->setCurrentIndex(sound->findData(source.audioIndex.value_or(-1)));
    }

    // The first row cannot go up and the last cannot go down: of three rows, index 0 has only
    // "down" and index 2 only "up". A single row has neither.
    up->setEnabled(index > 0);
    down->setEnabled(index + 1 < count);
}

void VideoMergeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(shape, EditorTheme::raised());
}

void VideoMergeRow::mousePressEvent(QMouseEvent* event) {
    // A press of another button clears the point, so it cannot begin a drag.
    pressedAt = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint();
    QFrame::mousePressEvent(event);
}

void VideoMergeRow::mouseMoveEvent(QMouseEvent* event) {
    // A small movement stays a click. With a drag distance of 10, a move of 4 across and 5 down
    // counts as 9 and is too short; 5 and 5 start the drag.
    if (!(event->buttons() & Qt::LeftButton) || pressedAt.isNull() ||
        (event->position().toPoint() - pressedAt).manhattanLength() <
            QApplication::startDragDistance()) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec, which returns only when the drag is over, so further moves of the same
    // press do not start a second drag.
    pressedAt = QPoint();
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data that the callback made.
    drag->setMimeData(actions.startDrag());
    drag->setPixmap(grab());
    // The picture shows the whole row, so the pointer's place in the row is also its place in the
    // picture.
    drag->setHotSpot(event->position().toPoint());
    // The result is not needed: the move itself is done by the `drop` callback of the row that
    // takes the drop.
    drag->exec(Qt::MoveAction);
}

// An ignored entry is offered to the parent widgets next, which is how a drag of files over a row
// reaches the list around it.
void VideoMergeRow::dragEnterEvent(QDragEnterEvent* event) {
    if (actions.takesDrop(*event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VideoMergeRow::dragMoveEvent(QDragMoveEvent* event) {
    if (actions.takesDrop(*event->mimeData())) {
        // Set outright instead of accepting the proposed action, which the modifier keys could
        // turn into a copy.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VideoMergeRow::dropEvent(QDropEvent* event) {
    // The format is checked first, so `drop` is not called for foreign data. Its answer decides
    // whether the drag's source sees a move.
    if (actions.takesDrop(*event->mimeData()) && actions.drop()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace morvane
