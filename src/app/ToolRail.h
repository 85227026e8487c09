#pragma once

#include "core/InspectorSection.h"

#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class InsertionMenuEditing;

class EditorInsertionButton;
class EditorViewModel;

// The column of section buttons at the right edge of the preview, with the insertion menu's "+"
// after the first one: pressing a section's button makes its section the sidebar's active one; the
// active and the hovered buttons are highlighted; the section's title shows as a tooltip once the
// pointer has rested on a button for a quarter of a second; a window too low for all buttons
// scrolls the rail and shows two scroll hints.
class ToolRail : public QWidget {
    Q_OBJECT
public:
    ToolRail(EditorViewModel& model, InsertionMenuEditing& insertion, QWidget* parent = nullptr);

    // The sections that get a button, in rail order.
    void setSections(const std::vector<InspectorSection>& sections);
    const std::vector<InspectorSection>& sections() const { return railSections; }

    // The rail's natural height for `count` buttons: 32 each, 6 between, 5 above and below.
    static int naturalHeight(int count);
    // Overflow: the available height (at least 1) is more than one point short of natural.
    static bool overflows(int available, int count);

    void refresh();
    void updateRailHover(InspectorSection section, bool hovering);
    std::optional<InspectorSection> hoveredSection() const { return hovered; }
    std::optional<InspectorSection> tooltipSection() const { return tooltip; }
    QToolButton* button(InspectorSection section) const;
    EditorInsertionButton& insertionButton() const { return *insertion; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutRail();
    void showTooltip();

    EditorViewModel& model;
    std::vector<InspectorSection> railSections;
    std::map<InspectorSection, QToolButton*> buttons;
    QWidget* rail;
    QScrollArea* scroll;
    QWidget* content;
    EditorInsertionButton* insertion;
    QVBoxLayout* column;
    QToolButton* upHint;
    QToolButton* downHint;
    QLabel* tooltipLabel;
    QTimer* tooltipTimer;
    std::optional<InspectorSection> hovered;
    std::optional<InspectorSection> tooltip;
    InspectorSection lastKey;
};

} // namespace morvane
