#pragma once

#include <QDialog>

#include <functional>

namespace morvane {

// The window of a sheet whose model runs long work: while `working` answers true, the window
// manager's close and Escape are refused (the sheet's own cancel button is the only way out);
// otherwise both run `onClose`, with which the sheet's host takes it down.
class WorkingDialog : public QDialog {
public:
    WorkingDialog(std::function<bool()> working, std::function<void()> onClose,
                  QWidget* parent = nullptr);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

    std::function<void()> onClose;

private:
    std::function<bool()> working;
};

} // namespace morvane
