#pragma once

#include <QAbstractButton>
#include <QTimer>

#include <functional>

namespace morvane {

// The wide accent button of the inspector that opens the export page: "Экспорт", or
// "Экспорт…" with a turning indicator while an export runs; faded while disabled.
class InspectorExportButton : public QAbstractButton {
    Q_OBJECT
public:
    InspectorExportButton(bool exporting, std::function<void()> action, QWidget* parent = nullptr);

    void setExporting(bool exporting);
    bool isExporting() const { return running; }
    // The fill's opacity: 1 when enabled, 0.35 when not.
    double fillOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool running = false;
    int spinnerAngle = 0;
    QTimer spinnerTimer;
};

} // namespace morvane
