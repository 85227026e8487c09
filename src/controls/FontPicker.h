#pragma once

#include "platform/FontCatalog.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QListView;
class QPushButton;

namespace morvane {

class FontPickerModel;

// The list of installed font families that the style editors open from their font button:
// each family with a sample of the text in that family's regular face, narrowed by a search
// text. A click reports the PostScript name of the row's face, or none for the system font; the
// picker never closes itself. The families are read again every time the picker is shown, so
// that fonts installed meanwhile show up. Rows are painted only when they scroll into view.
//
// Object names: "fontPicker.search", "fontPicker.system", "fontPicker.list".
class FontPicker : public QWidget {
    Q_OBJECT
public:
    // Where the pickers of the style editors differ; the defaults are the text overlays'.
    struct Options {
        // The search field carries the accessibility label "Поиск шрифта".
        bool labelsSearch = true;
        // The "Системный шрифт" row shows a check mark while no font is stored.
        bool marksSystemRow = true;
        // The family line is secondary and its check mark small (10 points).
        bool quietFamilyLine = true;
        // A sample that is blank after trimming shows "Пример текста".
        bool replacesBlankSample = true;

        // The picker of the dynamic overlays' style editor.
        static Options dynamicOverlays();
    };

    // One listed family and the face its row shows and reports.
    struct InstalledTextFont {
        QString family;
        FontCatalog::Face face;
        QFont font; // the face at 16 pixels
    };

    FontPicker(std::optional<QString> selectedName, QString sample, QWidget* parent = nullptr);
    FontPicker(std::optional<QString> selectedName, QString sample, Options options,
               QWidget* parent = nullptr);
    ~FontPicker() override;

    // The installed families in list order, each with its regular face: the font database's
    // families sorted stably, case-insensitively in the user's locale; a family without a
    // regular face is left out.
    static std::vector<InstalledTextFont> installedFonts();
    // The stable, case-insensitive sort of the user's locale; equal names keep their order.
    static QStringList sortedFamilies(QStringList families);
    // Whether a family is shown for a query: every family for an empty query, else those that
    // contain the query as typed (not trimmed), in any letter case.
    static bool matches(const QString& family, const QString& query);
    // The sample line of a row.
    static QString sampleLine(const QString& sample, const Options& options);

    // Reads the families again (done each time the picker is shown).
    void reload();
    const std::vector<InstalledTextFont>& fonts() const { return loaded; }
    // The families of the rows shown for the current query, in order.
    QStringList shownFamilies() const;
    // The index of the row that carries the check mark among the shown rows, if any.
    std::optional<int> markedRow() const;
    // Clicks the shown row `row`, as the user would.
    void clickRow(int row);

    QLineEdit& searchField() { return *search; }
    QPushButton& systemRow() { return *system; }
    QListView& list() { return *view; }

    // Receives the chosen PostScript name, or none for the system font.
    std::function<void(const std::optional<QString>&)> onSelect;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refilter();

    std::optional<QString> selectedName;
    QString sample;
    Options options;
    std::vector<InstalledTextFont> loaded;
    QLineEdit* search;
    QPushButton* system;
    QListView* view;
    FontPickerModel* rows;
};

} // namespace morvane
