#include "controls/SaveFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace morvane {

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& title, const QString& folder)
    : QFileDialog(parent, title, folder) {
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // Qt's own panel selects, as the name field changes, the existing files that the field names
    // when read as a list, and a selected file replaces the field: for `Фильм "тест".avi` beside
    // an existing `тест.avi` the field would turn into `тест.avi`. One name is never a list.
    if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        disconnect(field, SIGNAL(textChanged(QString)), this,
                   SLOT(_q_autoCompleteFileName(QString)));
}

QString SaveFileDialog::chosenFile() const {
    if (result() != QDialog::Accepted)
        return {};
    if (!chosen.isEmpty())
        return chosen;
    return selectedFiles().value(0);
}

void SaveFileDialog::accept() {
    chosen.clear();
    // The name field of Qt's own panel; a platform panel has none and reads names itself.
    const auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = field && field->isVisible() ? field->text() : QString();
    if (!text.contains(u'"')) {
        QFileDialog::accept();
        return;
    }
    QString path = QDir(directory()).absoluteFilePath(text);
    if (QFileInfo(path).isDir()) {
        setDirectory(path);
        return;
    }
    if (!defaultSuffix().isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += u'.' + defaultSuffix();
    const QFileInfo file(path);
    // The same question, in the same words, as Qt's own panel asks.
    if (file.exists() && !testOption(QFileDialog::DontConfirmOverwrite) &&
        QMessageBox::warning(
            this, windowTitle(),
            QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(file.fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    chosen = path;
    QDialog::accept();
}

} // namespace morvane
