/*
 * Draws a lane that marks the stretches of the timeline without matching webcam footage, and lets
 * the user jump to one by mouse or through assistive tools. refresh() turns the gaps from the
 * recording component into marks with ready rectangles, and painting, hit tests and the accessible
 * children all read that one list. Both ways of pressing a mark end in activate(), which moves the
 * playhead to the gap's start. Marks are addressed by index, so an index is good only until the
 * next refresh that changes the list.
 */
#include "webcam/views/WebcamCoverageTimeline.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "core/InspectorSection.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <map>

namespace morvane {

namespace {

// Keeps a very short gap visible and within reach of the mouse.
constexpr double minimumMarkWidth = 2;
constexpr double symbolInset = 3;
constexpr double symbolPointSize = 9;

// One mark as assistive tools see it: a button named after its stretch.
class CoverageMarkAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Holds an index and not the mark, so it reads the current list on each request.
    CoverageMarkAccessible(WebcamCoverageTimeline* lane, std::size_t index)
        : lane(lane), index(index) {}

    // False once the widget is gone or the list has become shorter than the index; the getters
    // then return empty values.
    bool isValid() const override { return lane && index < lane->marks().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return lane ? lane->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return lane ? QAccessible::queryAccessibleInterface(lane.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name)
            return WebcamCoverageTimeline::markLabel(lane->marks()[index].gap);
        if (kind == QAccessible::Description)
            return WebcamCoverageTimeline::helpText;
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        // Rounded outwards, so the whole mark is covered, and then moved to screen coordinates,
        // which assistive tools expect.
        const QRect local = lane->marks()[index].rect.toAlignedRect();
        return QRect(lane->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        // Follows the lane, which refresh() disables while the editor is busy.
        s.disabled = !lane || !lane->isEnabled();
        s.invisible = !lane || !lane->isVisible();
        return s;
    }
    // Qt reaches doAction() through this cast; without it the mark would be announced as a button
    // that cannot be pressed.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid() && lane->isEnabled())
            lane->activate(index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<WebcamCoverageTimeline> lane;
    std::size_t index;
};

// The lane, with one child per mark. The children are made on first request and registered
// with the accessibility cache, which owns them; a refresh that changes the marks lets them go.
class CoverageLaneAccessible : public QAccessibleWidget {
public:
    explicit CoverageLaneAccessible(WebcamCoverageTimeline* lane)
        : QAccessibleWidget(lane, QAccessible::Grouping) {}
    // The children are owned by the cache and not by this object, so they have to be removed
    // explicitly.
    ~CoverageLaneAccessible() override { release(); }

    int childCount() const override { return int(lane()->marks().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        const auto found = made.find(index);
        if (found != made.end())
            return QAccessible::accessibleInterface(found->second);
        auto* mark = new CoverageMarkAccessible(lane(), std::size_t(index));
        // Only the ID is kept. Looking it up in the cache avoids holding a pointer to something
        // the cache may have deleted.
        made[index] = QAccessible::registerAccessibleInterface(mark);
        return mark;
    }
    // Knows only children that child() has already made; for others the answer is -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : made)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const std::optional<std::size_t> hit = lane()->markAt(lane()->mapFromGlobal(QPoint(x, y)));
        return hit ? child(int(*hit)) : nullptr;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description || kind == QAccessible::Help)
            return WebcamCoverageTimeline::helpText;
        return QAccessibleWidget::text(kind);
    }
    // The marks changed: the children made for the old ones go.
    void release() {
        // After this, child() makes new ones on the next request.
        for (const auto& [index, id] : made)
            QAccessible::deleteAccessibleInterface(id);
        made.clear();
    }

private:
    WebcamCoverageTimeline* lane() const { return static_cast<WebcamCoverageTimeline*>(widget()); }
    // Mutable because child() is const in Qt's interface but fills this map.
    mutable std::map<int, QAccessible::Id> made;
};

// Qt asks the factory for other classes too. Null tells it to look elsewhere.
QAccessibleInterface* coverageLaneAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String("morvane::WebcamCoverageTimeline"))
        return new CoverageLaneAccessible(static_cast<WebcamCoverageTimeline*>(object));
    return nullptr;
}

} // namespace

WebcamCoverageTimeline::WebcamCoverageTimeline(EditorViewModel& editor,
                                               WebcamRecordingEditing& recording, QWidget* parent)
    : QWidget(parent), model(editor), webcam(recording) {
    // The factory serves the whole process, so a static installs it once, with the first lane,
    // however many are made.
    static const bool accessible = [] {
        QAccessible::installFactory(coverageLaneAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(QStringLiteral("Покрытие камеры"));
    setToolTip(helpText);
    setMouseTracking(true);
    // Gaps change with the document and the enabled state with the jobs, so both topics lead to
    // refresh(). The call below fills the lane before the first of these arrives.
    model.subscribe({Topic::document, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

WebcamCoverageTimeline::~WebcamCoverageTimeline() = default;

// In a lane 600 wide for 60 s, a gap at 12…15 gives x = 120 and a width of 30. One of 0.1 s would
// be 1 wide and is drawn 2 wide. Whether the symbol fits is judged by the true width. A duration
// of 0 counts as 0.001, which avoids dividing by zero.
WebcamCoverageTimeline::Mark WebcamCoverageTimeline::mark(const AudioReplacementRange& gap,
                                                          double width, double height,
                                                          double duration) {
    const double d = std::max(duration, 0.001);
    const double length = std::max(gap.end - gap.start, 0.0);
    const double x = width * gap.start / d;
    const double markWidth = width * (length / d);
    return Mark{.gap = gap,
                .rect = QRectF(x, 0, std::max(markWidth, minimumMarkWidth), height),
                .showsSymbol = markWidth > symbolWidth};
}

QString WebcamCoverageTimeline::markLabel(const AudioReplacementRange& gap) {
    return QStringLiteral("Нет совпадения камеры с ") + TimecodeFormatter::string(gap.start, true) +
           QStringLiteral(" до ") + TimecodeFormatter::string(gap.end, true);
}

std::optional<std::size_t> WebcamCoverageTimeline::markAt(const QPointF& point) const {
    // The marks are sorted by start; the last one that begins at or before x is the candidate,
    // and a 2-point mark may reach over the one after it.
    const auto after =
        std::upper_bound(shownMarks.begin(), shownMarks.end(), point.x(),
                         [](double x, const Mark& mark) { return x < mark.rect.left(); });
    // Walks from right to left, so where a widened mark reaches over the next one, the later mark
    // wins.
    for (auto each = after; each != shownMarks.begin();) {
        --each;
        if (each->rect.contains(point))
            return std::size_t(each - shownMarks.begin());
        // A mark that ends this far to the left of the point cannot contain it, and neither can
        // those before it, so the walk need not go on to the start.
        if (each->rect.right() < point.x() - minimumMarkWidth)
            break;
    }
    return std::nullopt;
}

void WebcamCoverageTimeline::activate(std::size_t index) {
    // The index may come from an accessible child or a press made before the list changed.
    if (index >= shownMarks.size() || model.isBusy())
        return;
    // Copied first: if one of the calls below leads to a refresh(), shownMarks is replaced.
    const double start = shownMarks[index].gap.start;
    model.clearTimelineSelection();
    model.transport().scrub(start);
    model.showInspectorSection(InspectorSection::media);
}

void WebcamCoverageTimeline::refresh() {
    // Done before the comparison below, so the busy state is followed even when the marks stay the
    // same.
    setEnabled(!model.isBusy());
    std::vector<Mark> marks;
    const double duration = model.duration();
    // The rectangles depend on the widget's width, which is why resizing has to come through here
    // as well.
    for (const AudioReplacementRange& gap : webcam.webcamGaps())
        marks.push_back(mark(gap, width(), laneHeight, duration));
    const auto sameGaps = [&] {
        return std::equal(marks.begin(), marks.end(), shownMarks.begin(), shownMarks.end(),
                          [](const Mark& a, const Mark& b) {
                              return a.gap.start == b.gap.start && a.gap.end == b.gap.end &&
                                     a.rect == b.rect;
                          });
    };
    // Leaving early saves a repaint and keeps a press in progress alive when a notification did
    // not concern the gaps.
    if (sameGaps())
        return;
    // The children go only when the number of marks changes. With the same number they stay and
    // read the new marks through their index. The cast rests on coverageLaneAccessible, which
    // makes exactly this type for the lane.
    if (marks.size() != shownMarks.size())
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(this))
            static_cast<CoverageLaneAccessible*>(face)->release();
    shownMarks = std::move(marks);
    // The pressed index belonged to the old list and could now mean a different gap.
    pressed.reset();
    update();
}

void WebcamCoverageTimeline::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath lane;
    lane.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(lane, EditorTheme::withOpacity(EditorTheme::accent(), 0.06));
    const QColor face = EditorTheme::withOpacity(EditorTheme::systemOrange(), 0.35);
    const QRectF dirty(event->rect());
    // Marks outside the area to be repainted are skipped.
    for (const Mark& mark : shownMarks) {
        if (!mark.rect.intersects(dirty))
            continue;
        painter.fillRect(mark.rect, face);
        if (mark.showsSymbol) {
            const QRectF symbol(mark.rect.left() + symbolInset,
                                mark.rect.center().y() - symbolPointSize / 2, symbolPointSize,
                                symbolPointSize);
            SymbolIcons::paint(painter, symbol, QStringLiteral("exclamationmark"),
                               EditorTheme::primary());
        }
    }
}

void WebcamCoverageTimeline::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size() != event->oldSize())
        refresh();
}

void WebcamCoverageTimeline::mousePressEvent(QMouseEvent* event) {
    // A press beside the marks, or with another button, is ignored, so that Qt passes it on to the
    // parent widget.
    pressed = event->button() == Qt::LeftButton ? markAt(event->position()) : std::nullopt;
    if (!pressed)
        event->ignore();
}

void WebcamCoverageTimeline::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<std::size_t> released = markAt(event->position());
    // Counts as a click only if the button comes up over the mark it went down on; dragging away
    // cancels it. The index is passed by value, so a refresh() that resets `pressed` during the
    // call does no harm.
    if (pressed && released == pressed)
        activate(*pressed);
    pressed.reset();
}

void WebcamCoverageTimeline::mouseMoveEvent(QMouseEvent* event) {
    // Also runs with no button held, because the constructor turns mouse tracking on.
    setCursor(markAt(event->position()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace morvane
