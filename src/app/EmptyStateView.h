#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QProgressBar;

namespace morvane {

// The start screen of the editor window while nothing is open: the wordmark with the logo, a
// headline, one call to action (open a file, or cancel an open in progress), the drop hint and
// five feature tiles. It keeps no state: the root view passes the loading and drop-hover flags.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(std::function<void()> onOpen, std::function<void()> onCancel,
                   QWidget* parent = nullptr);

    void setLoading(bool loading);
    void setDropTargeted(bool targeted);
    bool isLoading() const { return loading; }
    bool isDropTargeted() const { return dropTargeted; }

    // The wordmark's scale for an offered width: min(width / 600, 1).
    static double wordmarkScale(double width);
    // The logo: the resource "TrombalkaLogo.png", else the application icon, else empty.
    static const QPixmap& logo();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool loading = false;
    bool dropTargeted = false;
    QLabel* headline;
    QPushButton* openButton;
    QLabel* hint;
    QProgressBar* spinner;
    QPushButton* cancelButton;
};

} // namespace morvane
