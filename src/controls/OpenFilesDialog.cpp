#include "controls/OpenFilesDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace morvane {

OpenFilesDialog::OpenFilesDialog(QWidget* parent, const QString& title, const QString& folder)
    : QFileDialog(parent, title, folder) {
    setAcceptMode(QFileDialog::AcceptOpen);
    // The name field and the buttons of Qt's own panel; a platform panel has neither and reads
    // names itself.
    field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        acceptButton = buttons->button(QDialogButtonBox::Open);
    if (field && acceptButton) {
        // Qt disables the button on every change of the field, the selection or the folder; it
        // is enabled again right after whenever the field names a file.
        acceptButton->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (!typedFile().isEmpty())
                acceptButton->setEnabled(true);
        });
    }
}

QString OpenFilesDialog::typedFile() const {
    if (!field || !field->isVisible() || !field->text().contains(u'"'))
        return {};
    const QString path = QDir(directory()).absoluteFilePath(field->text());
    return QFileInfo(path).isFile() ? QDir::cleanPath(path) : QString();
}

bool OpenFilesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == acceptButton && event->type() == QEvent::EnabledChange &&
        !acceptButton->isEnabled() && !typedFile().isEmpty())
        acceptButton->setEnabled(true);
    return QFileDialog::eventFilter(watched, event);
}

QStringList OpenFilesDialog::chosenFiles() const {
    if (result() != QDialog::Accepted)
        return {};
    return chosen.isEmpty() ? selectedFiles() : chosen;
}

void OpenFilesDialog::accept() {
    chosen.clear();
    const QString file = typedFile();
    if (file.isEmpty()) {
        QFileDialog::accept();
        return;
    }
    chosen = {file};
    QDialog::accept();
}

} // namespace morvane
