/*
 * Builds a fixed-width panel for choosing a font: a search field, a row for the system font and a
 * list of installed families with a sample in each face. A show event loads the families; the
 * search text then filters them into the list model, whose rows are pointers into the picker's
 * loaded list, and a delegate paints them straight from those records. A click, Return and the
 * accessibility press meet in one method that reports the face's PostScript name through
 * `onSelect`, while the system row reports an empty optional. The load must be followed at once by
 * a filter pass, since it replaces what the rows point to.
 */
#include "controls/FontPicker.h"

#include "controls/AccessibleListRows.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

constexpr int pickerWidth = 290;
constexpr int listHeight = 290;
constexpr int rowPadding = 7;
constexpr int rowSpacing = 3;
constexpr double sampleSize = 16;

const QString blankSample = QStringLiteral("Пример текста");

} // namespace

// The shown rows: the loaded families that match the query, in the loaded order.
class FontPickerModel : public QAbstractListModel {
public:
    // Keeps a reference to the options, so they must outlive the model; the picker passes its own
    // member, not the constructor's argument.
    FontPickerModel(const FontPicker::Options& options, QObject* parent)
        : QAbstractListModel(parent), options(options) {}

    // The pointers are not owned: they must stay valid until the next call. The reset makes the
    // view drop its indexes and its current row.
    void setRows(std::vector<const FontPicker::InstalledTextFont*> shown) {
        beginResetModel();
        rows = std::move(shown);
        endResetModel();
    }
    // Throws std::out_of_range for a bad row; a negative one turns into a huge index and throws
    // too.
    const FontPicker::InstalledTextFont& at(int row) const { return *rows.at(std::size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    // Serves only the family name, for display and assistive tools. The delegate takes the face
    // and font from `at` instead.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const FontPicker::InstalledTextFont& font = at(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return font.family;
        return {};
    }

    // A PostScript name, not a family name; empty when the system font is chosen, and then no row
    // is marked.
    std::optional<QString> selectedName;
    QString sample;

private:
    const FontPicker::Options& options;
    std::vector<const FontPicker::InstalledTextFont*> rows;
};

namespace {

// Paints one family row: the family name with the check mark, then the sample in the row's
// own face, cut at the end.
class FontRowDelegate : public QStyledItemDelegate {
public:
    FontRowDelegate(const FontPickerModel& model, const FontPicker::Options& options,
                    QObject* parent)
        : QStyledItemDelegate(parent), model(model), options(options) {}

    // The sample line is measured in the interface font at 16 px, not in the row's own face, so
    // the height is the same for every row, which uniform item sizes rely on. If the two lines
    // measure 12 and 19, a row is 14 + 12 + 3 + 19 + 3 = 51 high. The width is the picker's less
    // its two 14-pixel margins.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QFontMetrics family(ExportViewStyle::font(10));
        QFont sample = ExportViewStyle::font(10);
        sample.setPixelSize(int(sampleSize));
        return {pickerWidth - 28, rowPadding * 2 + family.height() + rowSpacing +
                                      QFontMetrics(sample).height() + rowSpacing};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const FontPicker::InstalledTextFont& font = model.at(index.row());
        painter->save();
        // The spacing at the bottom of the row stays unpainted, so that highlights of neighbouring
        // rows do not touch.
        const QRect area = option.rect.adjusted(0, 0, 0, -rowSpacing);
        // The row under the pointer, and the keyboard's current row while the list has focus.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
            painter->fillRect(area, EditorTheme::withOpacity(Qt::white, 0.05));
        const QRect inner = area.adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
        const QFont familyFont = ExportViewStyle::font(10);
        const QFontMetrics familyMetrics(familyFont);
        const bool marked = model.selectedName && *model.selectedName == font.face.postScriptName;
        const int mark = options.quietFamilyLine ? 10 : familyMetrics.height();
        QRect familyLine(inner.left(), inner.top(), inner.width(), familyMetrics.height());
        painter->setFont(familyFont);
        painter->setPen(options.quietFamilyLine ? EditorTheme::secondary()
                                                : EditorTheme::primary());
        painter->drawText(
            familyLine.adjusted(0, 0, marked ? -(mark + 4) : 0, 0),
            Qt::AlignLeft | Qt::AlignVCenter,
            familyMetrics.elidedText(font.family, Qt::ElideRight, familyLine.width() - mark - 4));
        if (marked)
            SymbolIcons::paint(
                *painter,
                QRectF(familyLine.right() - mark, familyLine.center().y() - mark / 2.0, mark, mark),
                QStringLiteral("checkmark"), EditorTheme::primary());
        const QFontMetrics sampleMetrics(font.font);
        // QRect::bottom() is the last row of pixels inside, hence the extra 1: a family line at
        // top 7 with height 12 has its bottom at 18, and the sample starts at 22.
        const QRect sampleLine(inner.left(), familyLine.bottom() + 1 + rowSpacing, inner.width(),
                               sampleMetrics.height());
        painter->setFont(font.font);
        painter->setPen(EditorTheme::primary());
        painter->drawText(
            sampleLine, Qt::AlignLeft | Qt::AlignVCenter,
            sampleMetrics.elidedText(model.sample, Qt::ElideRight, sampleLine.width()));
        painter->restore();
    }

private:
    const FontPickerModel& model;
    const FontPicker::Options& options;
};

// A family's row: its press picks the family, as a click and Return do.
class FontRowAccessible : public AccessibleListRow {
public:
    using AccessibleListRow::AccessibleListRow;

    QStringList actionNames() const override {
        return isValid() && !state().disabled ? QStringList{pressAction()} : QStringList();
    }
    // Goes through `clickRow`, so an assistive press gets the same range check and callback as the
    // mouse. The list must stay a direct child of the picker for the cast to find it.
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid())
            if (auto* picker = qobject_cast<FontPicker*>(view->parentWidget()))
                picker->clickRow(row);
    }
};

// Asked for every list view: only the family list of a picker is answered.
QAccessibleInterface* fontListAccessible(const QString& key, QObject* object) {
    // Returning null leaves the object to Qt's other accessibility factories, so other list views
    // keep their usual interface.
    auto* list = qobject_cast<QListView*>(object);
    if (key != QLatin1String("QListView") || !list ||
        !qobject_cast<FontPicker*>(list->parentWidget()))
        return nullptr;
    return new AccessibleListRows(
        list, [](QAbstractItemView* view, int row) { return new FontRowAccessible(view, row); });
}

} // namespace

FontPicker::Options FontPicker::Options::dynamicOverlays() {
    Options options;
    options.labelsSearch = false;
    options.marksSystemRow = false;
    options.quietFamilyLine = false;
    options.replacesBlankSample = false;
    return options;
}

FontPicker::FontPicker(std::optional<QString> selected, QString text, QWidget* parent)
    : FontPicker(std::move(selected), std::move(text), Options(), parent) {}

FontPicker::FontPicker(std::optional<QString> selected, QString text, Options chosen,
                       QWidget* parent)
    : QWidget(parent), selectedName(std::move(selected)), sample(std::move(text)), options(chosen) {
    // The factory is global to the process, so a static local installs it once, when the first
    // picker is built.
    static const bool accessible = [] {
        QAccessible::installFactory(fontListAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("fontPicker"));
    setFixedWidth(pickerWidth);
    // The dark colour scheme of the editor's popovers.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, EditorTheme::surface());
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Base, EditorTheme::raised());
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::PlaceholderText, EditorTheme::secondary());
    dark.setColor(QPalette::Highlight, EditorTheme::accent());
    dark.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(dark);
    // A plain child widget does not fill its own background; without this the dark Window colour
    // would not show.
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("Шрифт"), this);
    title->setFont(ExportViewStyle::font(13, QFont::DemiBold));
    column->addWidget(title);

    search = new QLineEdit(this);
    search->setObjectName(QStringLiteral("fontPicker.search"));
    search->setPlaceholderText(QStringLiteral("Поиск установленного шрифта"));
    if (options.labelsSearch)
        search->setAccessibleName(QStringLiteral("Поиск шрифта"));
    search->setClearButtonEnabled(true);
    connect(search, &QLineEdit::textChanged, this, [this] { refilter(); });
    column->addWidget(search);

    system = new QPushButton(this);
    system->setObjectName(QStringLiteral("fontPicker.system"));
    // The button's own text is empty, as the visible words are a child label, so its name has to
    // be given here.
    system->setAccessibleName(QStringLiteral("Системный шрифт"));
    system->setFlat(true);
    system->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    auto* systemLine = new QHBoxLayout(system);
    systemLine->setContentsMargins(0, 5, 0, 5);
    systemLine->addWidget(new QLabel(QStringLiteral("Системный шрифт"), system));
    systemLine->addStretch(1);
    // Decided once, at construction; a later choice does not add or remove this mark.
    if (options.marksSystemRow && !selectedName) {
        auto* mark = new QLabel(system);
        mark->setObjectName(QStringLiteral("fontPicker.systemMark"));
        mark->setPixmap(SymbolIcons::pixmap(QStringLiteral("checkmark"), QSizeF(10, 10),
                                            EditorTheme::primary(), devicePixelRatioF()));
        systemLine->addWidget(mark);
    }
    // QPushButton works out its size from its own text and icon, not from a layout inside it, so
    // the labels' height is set by hand.
    system->setMinimumHeight(systemLine->sizeHint().height());
    connect(system, &QPushButton::clicked, this, [this] {
        if (onSelect)
            onSelect(std::nullopt);
    });
    column->addWidget(system);
    column->addWidget(new EditorDivider(this));

    rows = new FontPickerModel(options, this);
    rows->selectedName = selectedName;
    rows->sample = sampleLine(sample, options);
    view = new QListView(this);
    view->setObjectName(QStringLiteral("fontPicker.list"));
    view->setAccessibleName(QStringLiteral("Установленные шрифты"));
    view->setModel(rows);
    view->setItemDelegate(new FontRowDelegate(*rows, options, view));
    view->setUniformItemSizes(true);
    view->setFixedHeight(listHeight);
    view->setFrameShape(QFrame::NoFrame);
    view->setMouseTracking(true);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    // A bar that is always present keeps the row width steady when the search shortens the list.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A click, and Return on the keyboard's current row.
    connect(view, &QListView::clicked, this,
            [this](const QModelIndex& index) { clickRow(index.row()); });
    // A double click can also activate a row, while the button is still down. The check skips that
    // case, because `clicked` already handles the mouse.
    connect(view, &QListView::activated, this, [this](const QModelIndex& index) {
        if (!QGuiApplication::mouseButtons())
            clickRow(index.row());
    });
    column->addWidget(view);
}

FontPicker::~FontPicker() = default;

// Ignores case, so "alpha" comes before "Beta". Names that compare equal keep their incoming
// order.
QStringList FontPicker::sortedFamilies(QStringList families) {
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(families.begin(), families.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    return families;
}

// Families for which the catalog has no regular face are left out, so the list can be shorter than
// Qt's own.
std::vector<FontPicker::InstalledTextFont> FontPicker::installedFonts() {
    std::vector<InstalledTextFont> fonts;
    const FontCatalog& catalog = FontCatalog::shared();
    for (const QString& family : sortedFamilies(QFontDatabase::families())) {
        const FontCatalog::Face* face = catalog.regularFace(family);
        if (!face)
            continue;
        QFont font = FontCatalog::font(*face, sampleSize);
        // Fixes the size in pixels, matching the 16 px that the delegate's row height is measured
        // with.
        font.setPixelSize(int(sampleSize));
        fonts.push_back({family, *face, font});
    }
    return fonts;
}

// Finds the query anywhere in the name: "sans" matches both "Open Sans" and "Sans Serif".
bool FontPicker::matches(const QString& family, const QString& query) {
    return query.isEmpty() || family.contains(query, Qt::CaseInsensitive);
}

// Text made only of white space counts as blank. With the option off, it is passed on unchanged
// and the rows show no visible sample.
QString FontPicker::sampleLine(const QString& sample, const Options& options) {
    if (options.replacesBlankSample && sample.trimmed().isEmpty())
        return blankSample;
    return sample;
}

// Once `loaded` is replaced, the model's rows point to the old records until `refilter` has run,
// so nothing may read the rows between these two steps.
void FontPicker::reload() {
    loaded = installedFonts();
    refilter();
}

void FontPicker::refilter() {
    std::vector<const InstalledTextFont*> shown;
    const QString query = search->text();
    // Must loop by reference: the address of a copy would dangle as soon as the loop moved on.
    // Walking in loaded order also keeps the rows sorted.
    for (const InstalledTextFont& font : loaded)
        if (matches(font.family, query))
            shown.push_back(&font);
    rows->setRows(std::move(shown));
}

// Follows the current search, and is empty until the first load.
QStringList FontPicker::shownFamilies() const {
    QStringList families;
    for (int row = 0; row < rows->rowCount(); ++row)
        families.push_back(rows->at(row).family);
    return families;
}

// The index counts shown rows, so it changes with the search: a marked family that is the only
// match is row 0. None is returned when the system font is chosen, the search hides the family, or
// the chosen name is not the regular face of a listed family.
std::optional<int> FontPicker::markedRow() const {
    if (!selectedName)
        return std::nullopt;
    for (int row = 0; row < rows->rowCount(); ++row)
        if (rows->at(row).face.postScriptName == *selectedName)
            return row;
    return std::nullopt;
}

void FontPicker::clickRow(int row) {
    if (row < 0 || row >= rows->rowCount())
        return;
    // Copied before the callback runs, so the name stays valid even if the callback causes the
    // list to be reloaded.
    const QString name = rows->at(row).face.postScriptName;
    if (onSelect)
        onSelect(name);
}

// Loading here rather than in the constructor picks up fonts installed since the last show. Text
// left in the search field still filters the new list.
void FontPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reload();
}

} // namespace morvane
