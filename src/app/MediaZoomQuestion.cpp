/*
 * Asks what a zoom should enlarge and, once the box finishes, passes the answer to the media
 * editing object.
 */
#include "app/MediaZoomQuestion.h"

#include "media/editing/VideoMediaEditing.h"

#include <QPushButton>

namespace morvane {

MediaZoomQuestion::MediaZoomQuestion(VideoMediaEditing& media, MediaZoomChoice choice,
                                     QWidget* parent)
    : QMessageBox(QMessageBox::Question, QStringLiteral("Что приблизить?"), QString(),
                  QMessageBox::NoButton, parent) {
    setObjectName(QStringLiteral("mediaZoomQuestion"));
    setText(QStringLiteral("Что приблизить?"));
    // Both answers carry AcceptRole, so the handler tells them apart by button pointer, not by
    // role.
    wholeVideo = addButton(QStringLiteral("Всё видео"), QMessageBox::AcceptRole);
    onlyMedia = addButton(QStringLiteral("Только медиа в его границах"), QMessageBox::AcceptRole);
    setEscapeButton(addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole));
    // Runs before the window's own end of the sheet, which clears a question left unanswered.
    connect(this, &QMessageBox::finished, this, [this, &media, choice] {
        // Escape and the window's close button count as a click on "Отмена", so they reach the
        // last branch, as does an end without a click.
        if (clickedButton() == wholeVideo)
            media.applyMediaZoomChoice(choice, false);
        else if (clickedButton() == onlyMedia)
            media.applyMediaZoomChoice(choice, true);
        else
            media.dismissMediaZoomChoice();
    });
}

} // namespace morvane
