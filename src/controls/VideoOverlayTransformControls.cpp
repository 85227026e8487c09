/*
 * Builds a folding section whose rotation field, centre control and reset button edit one optional
 * transform, `current`. An edit copies shown(), replaces its own members and hands the whole
 * transform to report(). report() stores it through setValue() and then calls `onChange`, so user
 * edits and values set from outside refresh the controls by the same route.
 */
#include "controls/VideoOverlayTransformControls.h"

#include "controls/DisclosureGroup.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/VideoPivotControl.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

VideoOverlayTransformControls::VideoOverlayTransformControls(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("overlayTransform"));
    setFont(ExportViewStyle::font(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    group = new DisclosureGroup(QStringLiteral("Поворот и центр"), false, this);
    group->toggle().setObjectName(QStringLiteral("overlayTransform.disclosure"));
    group->toggle().setMinimumHeight(24);
    QVBoxLayout& content = group->contentLayout();
    content.setContentsMargins(0, 8, 0, 0);
    content.setSpacing(8);

    FilledValueControl::Parameters rotation;
    rotation.title = QStringLiteral("Поворот");
    rotation.symbol = QStringLiteral("rotate.right");
    rotation.unit = QStringLiteral("°");
    rotation.lower = -180;
    rotation.upper = 180;
    rotation.step = 1;
    rotation.scale = 1;
    rotation.decimals = 0;
    rotationField = new FilledValueControl(rotation, &group->content());
    rotationField->setObjectName(QStringLiteral("overlayTransform.rotation"));
    rotationField->onEditingChanged = [this](bool began) { editing(began); };
    // Only the rotation is replaced, so the pivot of the shown transform survives a turn. With no
    // value stored, the copy starts from the default transform.
    rotationField->onChange = [this](double degrees) {
        VideoOverlayTransform changed = shown();
        changed.rotationDegrees = degrees;
        report(changed);
    };
    content.addWidget(rotationField);

    pivotControl = new VideoPivotControl(&group->content());
    pivotControl->setObjectName(QStringLiteral("overlayTransform.pivot"));
    pivotControl->onEditing = [this](bool began) { editing(began); };
    pivotControl->onChange = [this](double x, double y) {
        VideoOverlayTransform changed = shown();
        changed.pivotX = x;
        changed.pivotY = y;
        report(changed);
    };
    content.addWidget(pivotControl);

    resetButton =
        new QPushButton(QStringLiteral("Сбросить поворот, центр и перспективу"), &group->content());
    resetButton->setObjectName(QStringLiteral("overlayTransform.reset"));
    resetButton->setFlat(true);
    resetButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
            .arg(EditorTheme::accent().name(QColor::HexArgb)));
    // Reset reports an empty optional, not an identity transform: value() is then empty while the
    // controls show the default transform.
    connect(resetButton, &QPushButton::clicked, this, [this] { report(std::nullopt); });
    content.addWidget(resetButton, 0, Qt::AlignLeft);

    column->addWidget(group);
    // This comes last because setValue() uses both rotationField and pivotControl. It does not go
    // through report(), so building the section announces no edit.
    setValue(std::nullopt);
}

VideoOverlayTransformControls::~VideoOverlayTransformControls() = default;

void VideoOverlayTransformControls::setValue(const std::optional<VideoOverlayTransform>& value) {
    // Stored first, because shown() reads `current`.
    current = value;
    const VideoOverlayTransform transform = shown();
    // A control in the middle of a gesture keeps what it shows: the value it reported comes back.
    if (rotationField->value() != transform.rotationDegrees)
        rotationField->setValue(transform.rotationDegrees);
    // Both coordinates are passed together when either differs. After an edit made in pivotControl
    // they already match, since its change() stores the point before it reports, so the control is
    // not set a second time.
    if (pivotControl->x() != transform.pivotX || pivotControl->y() != transform.pivotY)
        pivotControl->setValue(transform.pivotX, transform.pivotY);
}

void VideoOverlayTransformControls::report(const std::optional<VideoOverlayTransform>& value) {
    // The next edit of the same gesture builds on this one, also before the owner answers.
    setValue(value);
    // The owner may answer by calling setValue() from inside this callback: setValue() has no call
    // to report(), and `current` already holds the new value.
    if (onChange)
        onChange(value);
}

void VideoOverlayTransformControls::editing(bool began) const {
    if (onEditing)
        onEditing(began);
}

} // namespace morvane
