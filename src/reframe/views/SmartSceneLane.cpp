/*
 * Keeps a row of scene buttons over a timeline strip in step with the editor. A model notification
 * runs refresh, which rebuilds the buttons when the scene list differs from the copy in
 * shownScenes, then updates the enabled state and the highlight. Placing works from that same
 * copy, on a rebuild and on a resize, so buttonList and shownScenes must stay matched index by
 * index. A click goes out to the layout editing object; the lane itself changes no scene.
 */
#include "reframe/views/SmartSceneLane.h"

#include "controls/EditorTheme.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/views/ReframeViewStyle.h"
#include "timeline/views/TimelineLabelGeometry.h"

#include <QPushButton>
#include <QRegion>

#include <algorithm>
#include <optional>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

// Indexes count from 0 and the shown numbers from 1: index 0 gives "Сцена 1".
QString sceneName(std::size_t index) {
    return QStringLiteral("Сцена ") + QString::number(index + 1);
}

QString buttonStyle(bool active) {
    const QColor& accent = EditorTheme::accent();
    return QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                          "border-radius: 3px; padding: 0 5px; text-align: left; }")
        .arg(Style::css(active ? accent : QColor(Qt::white)),
             Style::css(QColor(0, 0, 0, int((active ? 0.72 : 0.5) * 255))),
             Style::css(EditorTheme::withOpacity(accent, active ? 0.9 : 0.25)));
}

} // namespace

SmartSceneLane::SmartSceneLane(EditorViewModel& model, const ReframeComponents& reframeComponents,
                               QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents) {
    setObjectName(QStringLiteral("smartSceneLane"));
    setAccessibleName(QStringLiteral("Сцены вертикального кадра"));
    setAttribute(Qt::WA_TranslucentBackground);
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    refresh();
}

// Maps a time to an x by its share of the duration: in a lane 1000 wide over 20 seconds, 5 seconds
// lies at 250. The floor of 0.001 avoids a division by zero for an empty timeline, and the clamp
// keeps times outside the timeline on the lane's edges.
double SmartSceneLane::xOf(double time) const {
    return width() * std::clamp(time / std::max(model.duration(), 0.001), 0.0, 1.0);
}

void SmartSceneLane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void SmartSceneLane::rebuild(const std::vector<SmartScene>& scenes) {
    // A button's click may lead back here through the model, so the old buttons are hidden at once
    // but deleted only when control returns to the event loop.
    for (const SceneButton& each : buttonList) {
        each.button->hide();
        each.button->deleteLater();
    }
    buttonList.clear();
    shownScenes = scenes;
    SmartLayoutEditing& smart = reframe.smart;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const SmartScene& scene = scenes[i];
        auto* button = new QPushButton(sceneName(i), this);
        button->setFont(TimelineLabelGeometry::font(9, QFont::Medium));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(
            sceneName(i) + QStringLiteral(": ") + TimecodeFormatter::string(scene.start, true) +
            QStringLiteral(" — ") + TimecodeFormatter::string(scene.end, true));
        // The plain style must agree with the isActive of false stored below: refresh restyles a
        // button only when its state differs from the stored one.
        button->setStyleSheet(buttonStyle(false));
        // Copied for the click handler, because the scene refers into the caller's vector, which
        // is gone by the time of a click.
        const QUuid id = scene.id;
        const double start = scene.start;
        connect(button, &QPushButton::clicked, this,
                [&smart, id, start] { smart.selectSmartScene(id, start); });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
        buttonList.push_back({button, false});
    }
    place();
}

void SmartSceneLane::place() {
    QRegion clickable;
    for (std::size_t i = 0; i < buttonList.size() && i < shownScenes.size(); ++i) {
        const SmartScene& scene = shownScenes[i];
        const double x = xOf(scene.start);
        // One point is left free before the next scene. In a lane 1000 wide over 20 seconds, a
        // scene from 5 to 10 seconds starts at 250 and has 500 - 250 - 1 = 249 available.
        const double available = xOf(scene.end) - x - 1;
        const double labelWidth =
            TimelineLabelGeometry::width(sceneName(i), std::nullopt, available, QFont::Medium);
        // Rounds outward to whole pixels; the same rectangle goes into the mask, so the mask cuts
        // nothing off the button.
        const QRect frame = QRectF(x, buttonTop, labelWidth, buttonHeight).toAlignedRect();
        buttonList[i].button->setGeometry(frame);
        clickable += frame;
    }
    // Only the buttons take clicks; the strip below gets every other.
    // (An empty mask would clear the mask: without scenes it lies outside the lane.)
    setMask(clickable.isEmpty() ? QRegion(-2, -2, 1, 1) : clickable);
}

void SmartSceneLane::refresh() {
    VerticalReframeEditing& vertical = reframe.vertical;
    const std::vector<SmartScene> scenes = vertical.smartScenes();
    // Has to come before the highlight loop, which reads shownScenes with the indexes of
    // buttonList.
    if (scenes != shownScenes)
        rebuild(scenes);
    setEnabled(!model.isBusy());
    const bool editing = !model.hasTimelineSelection() &&
                         model.activeInspectorKey.get() == InspectorSection::vertical;
    const double at = vertical.verticalScopeTime();
    for (std::size_t i = 0; i < buttonList.size(); ++i) {
        const SmartScene& scene = shownScenes[i];
        // The end is exclusive: where one scene ends at 10 seconds and the next starts there, a
        // time of 10 highlights only the later one.
        const bool active = editing && scene.start <= at && at < scene.end;
        // Setting a style sheet makes Qt restyle the widget, so buttons whose state is unchanged
        // are skipped; transport notifications also come through here.
        if (active == buttonList[i].isActive)
            continue;
        buttonList[i].isActive = active;
        buttonList[i].button->setStyleSheet(buttonStyle(active));
    }
}

} // namespace morvane
