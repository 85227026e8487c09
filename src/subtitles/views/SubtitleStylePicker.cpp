/*
 * Shows a title beside a combo box and passes the value of a picked entry to `onPick`.
 */
#include "subtitles/views/SubtitleStylePicker.h"

#include "controls/ExportViewStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace morvane {

SubtitleStylePicker::SubtitleStylePicker(const QString& text, QWidget* parent)
    : QWidget(parent), title(new QLabel(text, this)), choices(new QComboBox(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    title->setFont(ExportViewStyle::font(11));
    choices->setFont(ExportViewStyle::font(11));
    choices->setObjectName(QStringLiteral("choices"));
    choices->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(title);
    row->addWidget(choices, 1);
    // activated comes from the user's choice and not from setCurrentIndex(). itemData() returns a
    // copy, so the value outlives a clear() that setEntries() may run before onPick returns.
    connect(choices, &QComboBox::activated, this, [this](int index) {
        if (onPick)
            onPick(choices->itemData(index));
    });
}

void SubtitleStylePicker::setEntries(const std::vector<Entry>& entries, int current) {
    const QSignalBlocker quiet(choices);
    // Equal entries are left in place, so that a mere change of the current one does not rebuild
    // the list.
    bool same = choices->count() == int(entries.size());
    for (int i = 0; same && i < choices->count(); ++i)
        same = choices->itemText(i) == entries[std::size_t(i)].first &&
               choices->itemData(i) == entries[std::size_t(i)].second;
    if (!same) {
        choices->clear();
        for (const auto& [label, value] : entries)
            choices->addItem(label, value);
    }
    choices->setCurrentIndex(current);
}

} // namespace morvane
