#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLineEdit;

namespace morvane {

// An open panel (one file or several, as its file mode says) that takes a typed name holding
// double quotes as that one file when it exists. Qt's own panel reads every name with double
// quotes as a list of quoted names ("a.mp4" "b.mp4"): for `Фильм "тест".mp4` it looks for a file
// `тест`, keeps its accept button disabled and never returns the file. Here a typed text that
// names an existing file, as a whole, is that file; any other text is read as Qt reads it, so a
// quoted list still chooses its files. Read the result with `chosenFiles`, never with
// `selectedFiles`.
class OpenFilesDialog : public QFileDialog {
    Q_OBJECT
public:
    OpenFilesDialog(QWidget* parent, const QString& title, const QString& folder = {});

    // The files the user confirmed; empty unless the panel was accepted.
    QStringList chosenFiles() const;

public Q_SLOTS:
    void accept() override;

protected:
    // Keeps the accept button enabled while the name field names an existing file whole.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The name field's text as one existing file, when it holds double quotes.
    QString typedFile() const;

    QLineEdit* field = nullptr;
    QAbstractButton* acceptButton = nullptr;
    QStringList chosen;
};

} // namespace morvane
