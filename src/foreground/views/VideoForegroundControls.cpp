/*
 * Builds the inspector block for one overlay and keeps it in step with the mask that
 * ForegroundEditing stores for it. The constructor creates the empty and the filled layout once;
 * refresh() reads the mask for `shown`, decides which layout is visible and fills it. The buttons,
 * the outline switch and the colour button write through ForegroundEditing, and model
 * notifications lead back to refresh(). Colour picking is also bracketed by editing(), which opens
 * and closes an adjustment in the editor for the overlay's kind.
 */
#include "foreground/views/VideoForegroundControls.h"

#include "controls/EditorColorButton.h"
#include "controls/EditorColorPicker.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/InspectorNotice.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorComponentRegistry.h"
#include "editor/EditorViewModel.h"
#include "foreground/editing/ForegroundEditing.h"
#include "foreground/views/CutOutBlockParts.h"
#include "media/editing/VideoMediaEditing.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "text/editing/VideoTextEditing.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace morvane {

namespace {

using Kind = VideoForegroundTarget::Kind;

using CutOutBlockParts::button;
using CutOutBlockParts::caption;

} // namespace

VideoForegroundControls::VideoForegroundControls(EditorViewModel& model,
                                                 ForegroundEditing& foreground,
                                                 VideoForegroundTarget target, QWidget* parent)
    : QWidget(parent), model(model), foreground(foreground), shown(target) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new EditorDivider(this));
    QWidget* title = ExportViewStyle::symbolLabel(QStringLiteral("person.crop.rectangle"),
                                                  QStringLiteral("За объектом"), 12,
                                                  EditorTheme::primary(), QFont::DemiBold, this);
    title->setObjectName(QStringLiteral("foreground.title"));
    column->addWidget(title);

    // refresh() shows this container and withMask as opposites. A hidden widget takes no room in
    // the layout, so the block has the height of just one of them.
    withoutMask = new QWidget(this);
    auto* empty = new QVBoxLayout(withoutMask);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(10);
    QLabel* hint = caption(
        QStringLiteral("Выберите объект в главном видео: он будет перекрывать эту вставку."),
        EditorTheme::secondary(), withoutMask);
    hint->setObjectName(QStringLiteral("foreground.hint"));
    empty->addWidget(hint);
    choose = button(QStringLiteral("Выбрать передний план"), "foreground.choose", withoutMask);
    SymbolIcons::setButtonIcon(*choose, QStringLiteral("viewfinder"), QSizeF(13, 13),
                               EditorTheme::primary());
    // The constructor's parameter hides the member of the same name, and the lambda captures only
    // `this`, so the member has to be reached through this->.
    connect(choose, &QPushButton::clicked, this,
            [this] { this->foreground.prepareForeground(shown, std::nullopt); });
    empty->addWidget(choose, 0, Qt::AlignLeft);
    column->addWidget(withoutMask);

    withMask = new QWidget(this);
    auto* present = new QVBoxLayout(withMask);
    present->setContentsMargins(0, 0, 0, 0);
    present->setSpacing(10);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    statusIcon = new QLabel(withMask);
    statusIcon->setFixedSize(14, 14);
    statusRow->addWidget(statusIcon);
    status = caption({}, EditorTheme::accent(), withMask);
    status->setObjectName(QStringLiteral("foreground.status"));
    statusRow->addWidget(status, 1);
    present->addLayout(statusRow);

    outline = new QCheckBox(QStringLiteral("Обводка объекта"), withMask);
    outline->setObjectName(QStringLiteral("foreground.outline"));
    outline->setFont(ExportViewStyle::font(12));
    outline->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    // toggled also fires when code calls setChecked(), which is why refresh() blocks signals. The
    // mask is read again at each toggle, so its other fields are written back as they are stored
    // now, not as they were at the last refresh.
    connect(outline, &QCheckBox::toggled, this, [this](bool on) {
        std::optional<VideoForegroundMask> mask = this->foreground.foreground(shown);
        if (!mask)
            return;
        mask->outlineEnabled = on;
        this->foreground.setForeground(mask, shown, std::nullopt);
        // A refused change springs back.
        refresh();
    });
    present->addWidget(outline);

    // A widget of its own rather than a bare layout, so that refresh() can hide the title and the
    // colour button in one call.
    colorRow = new QWidget(withMask);
    colorRow->setObjectName(QStringLiteral("foreground.colorRow"));
    auto* colorLine = new QHBoxLayout(colorRow);
    colorLine->setContentsMargins(0, 0, 0, 0);
    auto* colorTitle = new QLabel(QStringLiteral("Цвет обводки"), colorRow);
    colorTitle->setFont(ExportViewStyle::font(12));
    colorTitle->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    colorLine->addWidget(colorTitle);
    colorLine->addStretch(1);
    color = new EditorColorButton(QStringLiteral("Цвет обводки"), VideoRGBA::white, colorRow);
    color->setObjectName(QStringLiteral("foreground.color"));
    // Like the outline handler, edits a fresh copy of the stored mask. If the mask is gone by then
    // the value is dropped, because there is no outline left to colour.
    color->changed = [this](const VideoRGBA& value) {
        std::optional<VideoForegroundMask> mask = this->foreground.foreground(shown);
        if (!mask)
            return;
        mask->outlineColor = value;
        this->foreground.setForeground(mask, shown, std::nullopt);
    };
    color->editing = [this](bool began) { editing(began); };
    colorLine->addWidget(color);
    present->addWidget(colorRow);

    auto* actions = new QHBoxLayout;
    QPushButton* rechoose =
        button(QStringLiteral("Выбрать заново"), "foreground.rechoose", withMask);
    connect(rechoose, &QPushButton::clicked, this,
            [this] { this->foreground.prepareForeground(shown, std::nullopt); });
    actions->addWidget(rechoose);
    actions->addStretch(1);
    QPushButton* remove = button({}, "foreground.remove", withMask);
    remove->setToolTip(QStringLiteral("Убрать перекрытие передним планом"));
    remove->setAccessibleName(remove->toolTip());
    SymbolIcons::setButtonIcon(*remove, QStringLiteral("trash"), QSizeF(13, 13),
                               EditorTheme::primary());
    // An empty mask is the removal request; once the stored mask is gone, refresh() swaps the
    // filled layout for the empty one.
    connect(remove, &QPushButton::clicked, this,
            [this] { this->foreground.setForeground(std::nullopt, shown, std::nullopt); });
    actions->addWidget(remove);
    present->addLayout(actions);

    review = caption(QStringLiteral("Есть участки для проверки маски."),
                     EditorTheme::systemOrange(), withMask);
    review->setObjectName(QStringLiteral("foreground.review"));
    present->addWidget(review);
    column->addWidget(withMask);

    // Child of the block itself, not of either container, so a notice can be read both with and
    // without a mask.
    notice = caption({}, EditorTheme::secondary(), this);
    notice->setObjectName(QStringLiteral("foreground.notice"));
    column->addWidget(notice);
    // Height to spare stays under the block: the column is as tall as its captions at its width,
    // which a top alignment would cut to their heights at their preferred widths.
    column->addStretch(1);

    // Subscribed after the last widget is created, because refresh() dereferences the members. The
    // direct call below sets the first state, since nothing has hidden either container yet.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

void VideoForegroundControls::refresh() {
    const std::optional<VideoForegroundMask> mask = foreground.foreground(shown);
    withoutMask->setVisible(!mask);
    withMask->setVisible(mask.has_value());
    if (mask) {
        const bool ready = foreground.foregroundReady(shown);
        const QColor tint = ready ? EditorTheme::accent() : EditorTheme::systemOrange();
        statusIcon->setPixmap(SymbolIcons::pixmap(
            ready ? QStringLiteral("checkmark.circle") : QStringLiteral("exclamationmark.triangle"),
            QSizeF(13, 13), tint, devicePixelRatioF()));
        status->setText(ready ? QStringLiteral("Передний план выбран")
                              : QStringLiteral("Нужно пересчитать маску"));
        status->setStyleSheet(ExportViewStyle::textColor(tint));
        if (outline->isChecked() != mask->outlineEnabled) {
            // Unblocked, setChecked() would emit toggled, and its handler would store the same
            // mask again and call refresh() from inside refresh().
            const QSignalBlocker quiet(outline);
            outline->setChecked(mask->outlineEnabled);
        }
        colorRow->setVisible(mask->outlineEnabled);
        // While the picker is open the button is left alone, so a notification that arrives in the
        // middle of a pick cannot replace the colour being chosen with the stored one.
        if (!color->isPresented() && !(color->value() == mask->outlineColor))
            color->setValue(mask->outlineColor);
        review->setVisible(mask->needsReview());
    }
    // The notice is held once in ForegroundEditing with the overlay it concerns; a block for
    // another overlay passes an empty value instead.
    InspectorNotice::show(*notice, foreground.foregroundNoticeTarget == shown
                                       ? foreground.foregroundNotice.get()
                                       : std::nullopt);
}

// Called with true when colour picking begins and false when it ends. The calls must come in
// pairs, or the adjustment opened here stays open; `shown` does not change, so both reach the same
// editor.
void VideoForegroundControls::editing(bool began) {
    const EditorComponentRegistry& components = model.componentRegistry();
    switch (shown.kind) {
    case Kind::text: {
        VideoTextEditing& texts = components.get<VideoTextEditing>();
        began ? texts.beginVideoTextAdjustment() : texts.endVideoTextAdjustment();
        break;
    }
    case Kind::media: {
        VideoMediaEditing& media = components.get<VideoMediaEditing>();
        began ? media.beginVideoMediaAdjustment(true) : media.endVideoMediaAdjustment();
        break;
    }
    case Kind::subtitle: {
        SubtitleEditing& subtitles = components.get<SubtitleEditing>();
        began ? subtitles.beginSubtitleTypographyDrag() : subtitles.endSubtitleStyleDrag();
        break;
    }
    }
}

} // namespace morvane
