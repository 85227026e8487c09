#pragma once

#include <QWidget>

class QLabel;

namespace morvane {

class EditorViewModel;

// The footer under the window: the state of the media tools and, with a source open, the key
// hint.
class EditorFooter : public QWidget {
    Q_OBJECT
public:
    explicit EditorFooter(EditorViewModel& model, QWidget* parent = nullptr);
    void refresh();

    QString statusText() const;
    QString hintText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorViewModel& model;
    QLabel* status;
    QLabel* hint;
};

} // namespace morvane
