#pragma once

#include <QFileDialog>
#include <QString>

namespace morvane {

// A save panel that takes its name field as one file name. Qt's own panel reads a name with
// double quotes as a list of quoted names, so the proposed name `Фильм "тест".avi` would come
// back as `тест.avi` (or be replaced by an existing `тест.avi` it selects); a save panel chooses
// one file, so here the field always names it. Propose
// the name with `selectFile` once the filters are set (a filter may change its extension) and
// read the result with `chosenFile`, never with `selectedFiles`.
class SaveFileDialog : public QFileDialog {
    Q_OBJECT
public:
    SaveFileDialog(QWidget* parent, const QString& title, const QString& folder);

    // The file the user confirmed; empty unless the panel was accepted.
    QString chosenFile() const;

public Q_SLOTS:
    void accept() override;

private:
    QString chosen;
};

} // namespace morvane
