#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;

namespace morvane {

// A titled pop-up choice of the subtitle style controls: the title, then a pop-up of entries
// that each carry a value. setEntries() replaces what is offered and which entry is shown
// without reporting anything; a choice the user makes goes to `onPick` with its value.
class SubtitleStylePicker : public QWidget {
    Q_OBJECT
public:
    using Entry = std::pair<QString, QVariant>;

    SubtitleStylePicker(const QString& title, QWidget* parent = nullptr);

    // The entries (label and value) and the index of the one shown.
    void setEntries(const std::vector<Entry>& entries, int current);
    QComboBox& popup() { return *choices; }

    std::function<void(const QVariant& value)> onPick;

private:
    QLabel* title;
    QComboBox* choices;
};

} // namespace morvane
