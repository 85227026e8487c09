#pragma once

#include <QLabel>
#include <QString>

namespace morvane {

// A one-line label that shows its whole text elided in the middle to the width it is given (a
// file name or a folder in a row of fixed width). While the text is cut, its tooltip shows the
// whole of it, unless the owner gives the label a tooltip of its own (a file's full path).
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return whole; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString whole;
    // The tooltip the label gave itself.
    QString ownTip;
};

} // namespace morvane
