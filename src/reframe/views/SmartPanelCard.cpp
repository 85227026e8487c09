#include "reframe/views/SmartPanelCard.h"

#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "export/ExportViewStyle.h"
#include "export/SegmentedPicker.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/views/ReframeViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace morvane {

namespace {

constexpr std::array fitModes{SmartFitMode::fill, SmartFitMode::fit};

} // namespace

SmartPanelCard::SmartPanelCard(EditorViewModel& model, const SmartPanel& shown, int index,
                               int panelCount, std::function<void(SmartFitMode)> onFit,
                               QWidget* parent)
    : QWidget(parent), model(model), panel(shown) {
    namespace Style = ReframeViewStyle;
    setObjectName(QStringLiteral("smartPanelCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#smartPanelCard { background: %1; border-radius: 8px; }")
                      .arg(Style::css(EditorTheme::raised())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(9);
    VerticalReframeEditing& vertical = model.component<VerticalReframeEditing>();
    const QUuid id = panel.id;
    const bool isWebcam = panel.webcamGroupID.has_value();

    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    QLabel* badge = Style::label(QString::number(index + 1), 10, Qt::black, this);
    badge->setFont(ExportViewStyle::font(10, QFont::Bold));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(20, 20);
    badge->setStyleSheet(QStringLiteral("color: black; background: %1; border-radius: 10px;")
                             .arg(Style::css(EditorTheme::accent())));
    header->addWidget(badge);
    QLabel* title = Style::label(panel.title, 11, EditorTheme::primary(), this);
    title->setFont(ExportViewStyle::font(11, QFont::Medium));
    header->addWidget(title, 1);
    up = Style::symbolButton(QStringLiteral("arrow.up"), QStringLiteral("Повысить приоритет блока"),
                             EditorTheme::primary(), this,
                             QStringLiteral("Повысить приоритет: ") + panel.title);
    up->setEnabled(index > 0);
    connect(up, &QToolButton::clicked, this, [&vertical, id] { vertical.moveSmartPanel(id, -1); });
    down = Style::symbolButton(QStringLiteral("arrow.down"),
                               QStringLiteral("Понизить приоритет блока"), EditorTheme::primary(),
                               this, QStringLiteral("Понизить приоритет: ") + panel.title);
    down->setEnabled(index + 1 != panelCount);
    connect(down, &QToolButton::clicked, this, [&vertical, id] { vertical.moveSmartPanel(id, 1); });
    remove = Style::symbolButton(QStringLiteral("trash"), QStringLiteral("Удалить блок"),
                                 EditorTheme::primary(), this,
                                 QStringLiteral("Удалить: ") + panel.title);
    remove->setEnabled(panelCount != 1);
    connect(remove, &QToolButton::clicked, this,
            [&vertical, id] { vertical.removeSmartPanel(id); });
    for (QToolButton* button : {up, down, remove})
        header->addWidget(button);
    column->addLayout(header);

    if (isWebcam) {
        webcam = ExportViewStyle::symbolLabel(QStringLiteral("person.crop.rectangle"),
                                              QStringLiteral("Отдельная вебкамера"), 10,
                                              EditorTheme::accent(), QFont::Normal, this);
        column->addWidget(webcam);
    }

    QStringList titles;
    for (const SmartFitMode mode : fitModes)
        titles << smartFitModeTitle(mode);
    fit = new SegmentedPicker(
        titles, [onFit](int chosen) { onFit(fitModes.at(std::size_t(chosen))); }, this);
    for (int i = 0; i < int(fitModes.size()); ++i) {
        fit->segment(i).setFont(ExportViewStyle::font(10));
        if (fitModes.at(std::size_t(i)) == panel.fit)
            fit->setCurrent(i);
    }
    fit->setAccessibleName(QStringLiteral("Показ: ") + panel.title);
    column->addWidget(fit);

    auto* cropRow = new QHBoxLayout;
    cropRow->addStretch(1);
    if (!panel.samples.empty()) {
        tracking = new QLabel(this);
        tracking->setPixmap(SymbolIcons::pixmap(QStringLiteral("viewfinder"), QSizeF(12, 12),
                                                EditorTheme::accent(), 2));
        tracking->setToolTip(QStringLiteral("Для блока рассчитано сопровождение"));
        cropRow->addWidget(tracking);
    }
    zoom = Style::label(QString::asprintf("%.0f %%", panel.zoom * 100), 10,
                        EditorTheme::secondary(), this);
    zoom->setFont(ExportViewStyle::monospacedFont(10));
    cropRow->addWidget(zoom);
    column->addLayout(cropRow);

    if (isWebcam)
        column->addWidget(ExportViewStyle::note(
            QStringLiteral("Камера использует собственное кадрирование. Измените область и "
                           "масштаб кнопкой выше."),
            10, this));
}

} // namespace morvane
