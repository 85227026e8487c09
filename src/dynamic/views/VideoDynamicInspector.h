#pragma once

#include "dynamic/VideoDynamicOverlay.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class ScrubbableTimeField;
class StyleEditor;
class VideoDynamicEditing;
class VideoDynamicNumberField;
class VideoDynamicValueReadout;

// The stopwatch and counter page of the inspector: the add menu, one row per overlay of the
// selection (select, delete, enable or disable from the context menu) and, for the selected
// overlay, its kind, its current value, the counter's ends and precision, its style, its start
// and end, and the on-video button. It keeps no copy of an overlay: every control looks the
// overlay up by id in the live list when it acts, changes a copy and hands it to the update
// command; an overlay that has gone meanwhile is left alone. Drags, typing, scrubs and
// colour-picker visits are one adjustment each (one undo step); a button, a menu choice or the
// toggle is one update. Buttons, menus and rows first end any typing through the finish-entry
// notification; leaving the page ends it and closes an open adjustment.
//
// Object names: "videoDynamic.add" (its menu "videoDynamic.addMenu"), "videoDynamic.rows",
// "videoDynamic.row" (per overlay, with "videoDynamic.select", "videoDynamic.paused" and
// "videoDynamic.remove" inside), "videoDynamic.hint", "videoDynamic.selected",
// "videoDynamic.kind" ("videoDynamic.kindMenu"), "videoDynamic.value", "videoDynamic.counter",
// "videoDynamic.from", "videoDynamic.to", "videoDynamic.swap", "videoDynamic.note",
// "videoDynamic.precision" ("videoDynamic.precisionMenu"), "videoDynamic.style",
// "videoDynamic.start", "videoDynamic.end", "videoDynamic.edit".
class VideoDynamicInspector : public QWidget {
    Q_OBJECT
public:
    VideoDynamicInspector(EditorViewModel& model, VideoDynamicEditing& dynamics,
                          QWidget* parent = nullptr);
    ~VideoDynamicInspector() override;

    void refresh();

    // The precision menu's name of a number of decimals: "Целые", "Десятые · 0.1", otherwise
    // "Сотые · 0.01".
    static QString precisionTitle(int decimals);
    // The note under the kind of a stopwatch or countdown; none for a counter.
    static QString clockNote(const VideoDynamicOverlay& overlay);
    // The swap button's tooltip.
    static QString swapToolTip(const VideoDynamicOverlay& overlay);

    VideoDynamicNumberField& fromField() { return *from; }
    VideoDynamicNumberField& toField() { return *to; }
    StyleEditor& styleEditor() { return *style; }
    ScrubbableTimeField& startField() { return *start; }
    ScrubbableTimeField& endField() { return *end; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildSelected();
    QToolButton* menuRow(const QString& title, const QString& name);
    void refreshRows(const CowVector<VideoDynamicOverlay>& list,
                     const std::optional<QUuid>& selected);
    QWidget* makeRow(const QUuid& id);
    void refreshSelected(const VideoDynamicOverlay& overlay);
    void refreshReadout();
    void finishEntry();
    void editing(bool began);
    // The overlay of that id as stored now, changed by `change`, to the update command; nothing
    // when it is gone.
    void write(const QUuid& id, const std::function<void(VideoDynamicOverlay&)>& change);
    std::optional<VideoDynamicOverlay> stored(const QUuid& id) const;

    EditorViewModel& model;
    VideoDynamicEditing& dynamics;

    QWidget* editingBlock;
    QToolButton* add;
    QWidget* rowsHost;
    QVBoxLayout* rowsColumn;
    std::map<QUuid, QWidget*> rows;
    QLabel* hint;

    // The selected overlay's block, filled for the overlay last drawn.
    QUuid shownID;
    double shownStart = 0;
    double shownEnd = 0;
    QWidget* selectedBlock;
    QToolButton* kind;
    VideoDynamicValueReadout* readout;
    QWidget* counter;
    VideoDynamicNumberField* from;
    VideoDynamicNumberField* to;
    QPushButton* swap;
    QLabel* note;
    QToolButton* precision;
    StyleEditor* style;
    ScrubbableTimeField* start;
    ScrubbableTimeField* end;
    QPushButton* editButton;
};

} // namespace morvane
