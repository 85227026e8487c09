/*
 * Builds a small popup with one text field and reports through two callbacks instead of storing
 * anything itself. The owner sets `edited` and `finished`, then calls `present`; typing flows out
 * through `edited` while the popup is open. Closing reaches `hideEvent`, where the `dismissing`
 * flag separates the owner's own dismissal from the user's.
 */
#include "audio/views/VideoAudioRenamePopover.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

VideoAudioRenamePopover::VideoAudioRenamePopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("videoAudio.renamePopover"));
    setAccessibleName(QStringLiteral("Название аудиодорожки"));
    // Wider where its texts need it.
    setMinimumWidth(280);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#videoAudio\\.renamePopover { background: %1; border: 1px solid "
                                 "%2; border-radius: 8px; }")
                      .arg(EditorTheme::surface().name(QColor::HexArgb),
                           EditorTheme::line().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new QLabel(QStringLiteral("Название аудиодорожки"), this));
    column->itemAt(0)->widget()->setFont(ExportViewStyle::font(13, QFont::DemiBold));
    nameField = new QLineEdit(this);
    nameField->setObjectName(QStringLiteral("videoAudio.renameField"));
    nameField->setAccessibleName(QStringLiteral("Название аудиодорожки"));
    nameField->setPlaceholderText(QStringLiteral("Название"));
    // textEdited fires for the user's typing but not for setText, so `present` filling the field
    // does not report an edit.
    connect(nameField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (edited)
            edited(text);
    });
    connect(nameField, &QLineEdit::returnPressed, this, [this] {
        if (finished)
            finished();
    });
    column->addWidget(nameField);
    auto* row = new QHBoxLayout;
    QLabel* caption = ExportViewStyle::note(QStringLiteral("Сохраняется при вводе"), 10, this);
    caption->setWordWrap(false);
    row->addWidget(caption);
    row->addStretch(1);
    done = new QPushButton(QStringLiteral("Готово"), this);
    done->setObjectName(QStringLiteral("videoAudio.renameDone"));
    // Neither the button nor Return hides the popup here; closing it is left to whoever handles
    // `finished`.
    connect(done, &QPushButton::clicked, this, [this] {
        if (finished)
            finished();
    });
    row->addWidget(done);
    column->addLayout(row);
}

void VideoAudioRenamePopover::present(const QString& name, QWidget& row) {
    nameField->setText(name);
    // The size must be settled before the move below, which centres the popup by its height: a 40
    // pixel row and a 120 pixel popup give an offset of -40.
    adjustSize();
    const QPoint trailing = row.mapToGlobal(QPoint(row.width(), 0));
    move(trailing.x() + 4, trailing.y() + (row.height() - height()) / 2);
    show();
    nameField->setFocus(Qt::PopupFocusReason);
}

void VideoAudioRenamePopover::dismiss() {
    // hide() delivers the hide event before it returns, so the flag has to be set around the call
    // for `hideEvent` to see it.
    dismissing = true;
    hide();
    dismissing = false;
}

void VideoAudioRenamePopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // The user closed the popup (a click elsewhere, Escape): the rename ends.
    if (!dismissing && finished)
        finished();
}

} // namespace morvane
