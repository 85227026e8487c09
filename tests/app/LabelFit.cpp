/*
 * Finds text that is cut or shortened where a widget draws it, by painting each widget onto a
 * device that records text instead of pixels. The recording engine collects runs, `drawnLines`
 * sorts and joins them into lines, and `unfitTexts` compares each line with the room around it and
 * with the strings the widget holds. Combo boxes are also measured item by item, because painting
 * reveals only the current one. The helpers keep no state between calls: each widget gets a fresh
 * device, and results come back as fault strings that are empty when everything fits. Widgets must
 * be shown and laid out beforehand, since invisible or zero-sized ones are skipped.
 */
#include "LabelFit.h"

#include "controls/ElidedLabel.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace morvane::test {

namespace {

// How far a drawn box may reach past a rectangle: the rounding of fractional advances and of
// the font's ascent.
constexpr double slack = 1.0;

// Only this single character counts as a sign of shortening; three full stops in a row do not.
const QChar ellipsis(0x2026);

// What one `drawTextItem` call put down, in the device's coordinates, which are the widget's own
// because it is painted at the origin with a pixel ratio of 1. The baseline is kept beside the box
// because runs of one line in different fonts have different ascents, so their box tops do not
// agree.
struct DrawnRun {
    QString text;
    QRectF box;
    double baseline;
    std::optional<QRectF> clip;
};

// Keeps what is drawn as text and ignores everything else.
class TextRecordingEngine final : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating a missing one, which could turn text
    // into paths or pixmaps that the overrides below drop.
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<DrawnRun> runs;

    bool begin(QPaintDevice*) override {
        transform = QTransform();
        return true;
    }
    bool end() override { return true; }
    // The state carries a meaningful transform only when its dirty flag is set, so the last one is
    // remembered for the text items that follow.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyTransform)
            transform = state.transform();
    }
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // Qt passes the left end of the baseline, not the top corner. A run 40 wide at (10, 20)
        // with ascent 9 and descent 3 gets a box from (10, 11), 40 by 12.
        const QRectF box(at.x(), at.y() - item.ascent(), item.width(),
                         item.ascent() + item.descent());
        // What is shown of it: a text drawn into a rectangle (a button's padded contents) is
        // clipped to it.
        std::optional<QRectF> clip;
        // The painter gives the clip in its current logical coordinates, so it is mapped like the
        // box to make the two comparable.
        if (painter()->hasClipping())
            clip = painter()->combinedTransform().mapRect(painter()->clipBoundingRect());
        runs.push_back({item.text(), transform.mapRect(box), transform.map(at).y(), clip});
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    Type type() const override { return QPaintEngine::User; }

private:
    QTransform transform;
};

// A device of the widget's size and resolution, so that fonts take the sizes they take on screen.
class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(const QWidget& widget)
        : size(widget.size()), dpiX(widget.logicalDpiX()), dpiY(widget.logicalDpiY()) {}

    QPaintEngine* paintEngine() const override { return &engine; }
    // Mutable because `paintEngine()` is const yet must hand out an engine that painting changes.
    mutable TextRecordingEngine engine;

protected:
    int metric(PaintDeviceMetric which) const override {
        switch (which) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            // Millimetres follow from pixels and resolution at 25.4 to the inch: 640 px at 96 dpi
            // gives 169.
            return int(size.width() * 25.4 / dpiX);
        case PdmHeightMM:
            return int(size.height() * 25.4 / dpiY);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return dpiX;
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return dpiY;
        case PdmDevicePixelRatio:
            // A ratio of 1 keeps recorded coordinates equal to the widget's logical ones, whatever
            // the screen's scale.
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size;
    int dpiX;
    int dpiY;
};

// Text that holds the user's own content, or lays itself out: not a label.
bool holdsContent(const QWidget& widget) {
    return qobject_cast<const QLineEdit*>(&widget) ||
           qobject_cast<const QAbstractSpinBox*>(&widget) ||
           qobject_cast<const QTextEdit*>(&widget) ||
           qobject_cast<const QPlainTextEdit*>(&widget) ||
           qobject_cast<const QAbstractItemView*>(&widget) || qobject_cast<const QMenu*>(&widget) ||
           qobject_cast<const QScrollBar*>(&widget);
}

// Parts of a content widget, such as the viewport of a text field, count as content too. The walk
// includes `root` but stops there, so what `root` itself sits in exempts nothing.
bool insideContent(const QWidget& widget, const QWidget& root) {
    for (const QWidget* each = &widget; each; each = each->parentWidget()) {
        if (holdsContent(*each))
            return true;
        if (each == &root)
            break;
    }
    return false;
}

// Gives the text as it is drawn. Doubled ampersands are set aside first, or the removal would take
// them as well: "Cut && &Paste" becomes "Cut & Paste".
QString withoutMnemonics(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The texts the widget holds, of which it may draw any part.
QStringList ownTexts(const QWidget& widget) {
    QStringList texts;
    for (const char* property : {"text", "title", "placeholderText"}) {
        // A property the widget lacks comes back as an invalid variant and fails the type check,
        // so one list serves all classes. "text" is first because the elision fault quotes the
        // first entry as the full text.
        const QVariant value = widget.property(property);
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            texts << value.toString();
    }
    texts << widget.accessibleName() << widget.toolTip() << widget.windowTitle();
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
        for (int index = 0; index < combo->count(); ++index)
            texts << combo->itemText(index);
    if (const auto* elided = qobject_cast<const ElidedLabel*>(&widget))
        texts << elided->fullText();
    QStringList result;
    for (const QString& text : texts) {
        if (text.isEmpty())
            continue;
        result << withoutMnemonics(text);
        // Rich text is drawn without its tags, so a drawn line could not be found in the markup;
        // the plain form is added beside it.
        if (Qt::mightBeRichText(text)) {
            QTextDocument document;
            document.setHtml(text);
            result << document.toPlainText();
        }
    }
    return result;
}

// A nameless widget is located by its nearest named ancestor, as in "QLabel 'in sidebar'". With
// none, the quotes stay empty.
QString describe(const QWidget& widget) {
    QString name = widget.objectName();
    for (const QWidget* up = widget.parentWidget(); name.isEmpty() && up; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            name = QStringLiteral("in ") + up->objectName();
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(widget.metaObject()->className()),
                                         name);
}

QString size(const QSizeF& size) {
    return QStringLiteral("%1×%2").arg(std::ceil(size.width())).arg(std::ceil(size.height()));
}

// `across` enables the check of the left and right edges, `along` that of the top and bottom. With
// a room ending at 100, a box ending at 101 still passes and one ending at 101.5 does not.
bool reachesPast(const QRectF& box, const QRectF& room, bool across, bool along) {
    return (across && (box.left() < room.left() - slack || box.right() > room.right() + slack)) ||
           (along && (box.top() < room.top() - slack || box.bottom() > room.bottom() + slack));
}

// Where the drawn `box` of `widget` is cut: by the widget itself or by an ancestor up to its
// window; empty when nowhere.
QString cutBy(const QWidget& widget, const QRectF& box) {
    // QRectF is used for its true edges: for a widget 100 px wide its right is 100, where QRect's
    // would be 99.
    if (reachesPast(box, QRectF(widget.rect()), true, true))
        return QStringLiteral("its own %1").arg(size(widget.size()));
    const QWidget* inner = &widget;
    for (const QWidget* up = widget.parentWidget(); up && !inner->isWindow();
         inner = up, up = up->parentWidget()) {
        const QRectF mapped(QRectF(inner->mapTo(up, box.topLeft().toPoint()), box.size()));
        bool across = true;
        bool along = true;
        // A page scrolls past its view along the bars that the view can show.
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
            area && area->viewport() == up) {
            // A direction is judged only if its bar is always off, since otherwise the user can
            // scroll to the rest.
            across = area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
            along = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
        }
        if (reachesPast(mapped, QRectF(up->rect()), across, along))
            return QStringLiteral("%1 of %2").arg(size(up->size()), describe(*up));
    }
    return {};
}

// Beyond being allowed to shorten, the widget needs a tooltip containing every piece around the
// ellipsis. "Holi…2024.mp4" passes with the tooltip "Holiday clips 2024.mp4", as both "Holi" and
// "2024.mp4" occur in it. A line that is only an ellipsis has no pieces and passes with any
// tooltip that is not empty.
bool elidesOnPurpose(const QWidget& widget, const QString& line, const QStringList& named) {
    if (!qobject_cast<const ElidedLabel*>(&widget) && !named.contains(widget.objectName()))
        return false;
    const QString whole = widget.toolTip();
    if (whole.isEmpty())
        return false;
    const QStringList parts = line.split(ellipsis, Qt::SkipEmptyParts);
    return std::all_of(parts.begin(), parts.end(),
                       [&](const QString& part) { return whole.contains(part.trimmed()); });
}

// The items of `combo` that would be cut in its field once chosen.
QStringList unfitItems(const QComboBox& combo) {
    // The style is asked for the field's rectangle with the options that affect it, so frame,
    // editability and icon size are accounted for.
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.iconSize = combo.iconSize();
    const QRect field =
        combo.style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo)
            .adjusted(1, 0, -1, 0);
    QStringList faults;
    for (int index = 0; index < combo.count(); ++index) {
        const QString text = combo.itemText(index);
        // Each item starts from the full field, as only some may have icons. In a field 98 px wide
        // after the inset, a 16 px icon and its gap of 4 leave 78.
        QRect room = field;
        if (!combo.itemIcon(index).isNull())
            room.setLeft(room.left() + combo.iconSize().width() + 4);
        // A box that grows with its width wraps its entries in the field.
        if (combo.hasHeightForWidth()) {
            // Width is checked besides height because a single word too long to break still sticks
            // out sideways.
            const QRect bounds = combo.fontMetrics().boundingRect(room, Qt::TextWordWrap, text);
            if (bounds.height() > room.height() || bounds.width() > room.width())
                faults << QStringLiteral("%1 item «%2»: needs %3, its field has %4")
                              .arg(describe(combo), text, size(bounds.size()), size(room.size()));
            continue;
        }
        const int needed = combo.fontMetrics().horizontalAdvance(text);
        if (needed > room.width())
            faults << QStringLiteral("%1 item «%2»: needs %3 px, its field has %4")
                          .arg(describe(combo), text)
                          .arg(needed)
                          .arg(room.width());
    }
    return faults;
}

} // namespace

std::vector<DrawnLine> drawnLines(QWidget& widget) {
    TextRecordingDevice device(widget);
    {
        // The inner scope ends the painter before its recording is taken. The empty render flags
        // leave out the children, so their text is not attributed to this widget.
        QPainter painter(&device);
        widget.render(&painter, QPoint(), QRegion(widget.rect()), QWidget::RenderFlags());
    }
    std::vector<DrawnRun> runs = std::move(device.engine.runs);
    // A run wholly clipped away is not shown.
    std::erase_if(runs,
                  [](const DrawnRun& run) { return run.clip && !run.clip->intersects(run.box); });
    std::sort(runs.begin(), runs.end(), [](const DrawnRun& a, const DrawnRun& b) {
        if (std::abs(a.baseline - b.baseline) > 0.5)
            return a.baseline < b.baseline;
        return a.box.left() < b.box.left();
    });
    // The runs of one line (a change of script or format splits it) join into the line.
    std::vector<DrawnLine> lines;
    // The baseline of the run that started the current line; joined runs do not shift it, so small
    // differences cannot add up. With a line's box ending at 30, a run starting at 30.4 on that
    // baseline joins it, while one starting at 45 begins a new line, which keeps separate columns
    // apart.
    double baseline = 0;
    for (const DrawnRun& run : runs) {
        if (run.text.isEmpty())
            continue;
        if (!lines.empty() && std::abs(run.baseline - baseline) <= 0.5 &&
            std::abs(run.box.left() - lines.back().box.right()) <= 1.0) {
            lines.back().text += run.text;
            lines.back().box |= run.box;
            // A joined line keeps the area common to its clips; a run drawn without one leaves the
            // line's clip as it was.
            if (run.clip)
                lines.back().clip = lines.back().clip ? *lines.back().clip & *run.clip : *run.clip;
            continue;
        }
        lines.push_back({run.text, run.box, run.clip});
        baseline = run.baseline;
    }
    return lines;
}

QStringList unfitTexts(QWidget& root, const QStringList& elidingOnPurpose) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // `findChildren` returns descendants only, so the root is added by hand.
    widgets.prepend(&root);
    QStringList faults;
    for (QWidget* widget : widgets) {
        if (!widget->isVisible() || widget->size().isEmpty() || insideContent(*widget, root))
            continue;
        if (const auto* combo = qobject_cast<const QComboBox*>(widget))
            faults << unfitItems(*combo);
        // Gathered once per widget, as each of its lines is compared with the same strings.
        const QStringList own = ownTexts(*widget);
        for (const DrawnLine& line : drawnLines(*widget)) {
            if (line.text.trimmed().isEmpty())
                continue;
            // One cause is named per line: the clip is consulted only when no widget rectangle
            // cuts the text. The elision check below is independent and may add a second fault for
            // the same line.
            QString where = cutBy(*widget, line.box);
            if (where.isEmpty() && line.clip && reachesPast(line.box, *line.clip, true, true))
                where = QStringLiteral("the rectangle it is drawn into, %1")
                            .arg(size(line.clip->size()));
            if (!where.isEmpty())
                faults << QStringLiteral("%1 «%2»: drawn %3 at (%4, %5), cut by %6")
                              .arg(describe(*widget), line.text, size(line.box.size()))
                              .arg(int(std::floor(line.box.left())))
                              .arg(int(std::floor(line.box.top())))
                              .arg(where);
            // A label that lets a layout cut its width and shows an ellipsis has been given its
            // text cut short by its owner.
            const auto* label = qobject_cast<const QLabel*>(widget);
            const bool cutByOwner =
                label && label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored;
            // An ellipsis that belongs to the text is no fault: a button "Export…" holds exactly
            // what it draws, whereas "Exp…" drawn from "Export" is found in none of its strings.
            // Containment rather than equality is tested because a wrapped text is drawn as
            // several lines.
            const bool elided =
                line.text.contains(ellipsis) &&
                (cutByOwner || std::none_of(own.begin(), own.end(), [&](const QString& text) {
                     return text.contains(line.text);
                 }));
            if (elided && !elidesOnPurpose(*widget, line.text, elidingOnPurpose))
                faults << QStringLiteral("%1 «%2»: elided from «%3»")
                              .arg(describe(*widget), line.text, own.value(0));
        }
    }
    // Widgets with the same description, text and sizes yield identical messages, which are
    // reported once.
    faults.removeDuplicates();
    return faults;
}

} // namespace morvane::test
