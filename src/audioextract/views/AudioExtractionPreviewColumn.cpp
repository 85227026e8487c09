/*
 * Builds the preview half of the extraction window and mirrors the model's preview and playback
 * state in it. The constructor lays out the widgets and wires the two buttons straight to the
 * model, but sets no play icon, no time and no choice between the spinner and the film symbol, so
 * a refresh() has to follow it. refresh() covers the slow changes (preparing, failed, working) and
 * ends in refreshTransport(), which alone is enough while the playhead moves. The model is held by
 * reference and used from the click handlers, so it must outlive the column.
 */
#include "audioextract/views/AudioExtractionPreviewColumn.h"

#include "audioextract/editing/AudioExtractionModel.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "platform/av/VideoSurface.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

namespace morvane {

namespace {

// The hint line falls back to this text whenever the model reports no preview error.
const QString dragHint = QStringLiteral("Тяните границы на полосе ниже или введите точное время "
                                        "справа.");

} // namespace

AudioExtractionPreviewColumn::AudioExtractionPreviewColumn(AudioExtractionModel& extraction,
                                                           QWidget* parent)
    : QWidget(parent), model(extraction) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The player box: the picture fitted on black, clipped to rounded corners.
    picture = new av::VideoSurface(this);
    picture->setFixedSize(width, playerHeight);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, width, playerHeight), 9, 9);
    // The mask is a region of whole pixels in the surface's own coordinates. It is set once, which
    // is enough only because the surface has a fixed size; a resizable player would need it
    // rebuilt on each resize.
    picture->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    picture->setPlayer(&model.player());
    auto* over = new QWidget;
    auto* centred = new QVBoxLayout(over);
    centred->setAlignment(Qt::AlignCenter);
    preparing = new QProgressBar(over);
    // An empty range turns the bar into a busy indicator, as there is no progress value to show
    // for the preparation.
    preparing->setRange(0, 0);
    preparing->setTextVisible(false);
    preparing->setFixedSize(120, 8);
    centred->addWidget(preparing, 0, Qt::AlignCenter);
    film = new QLabel(over);
    film->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("film"), QSizeF(34, 34), EditorTheme::secondary(), 2));
    centred->addWidget(film, 0, Qt::AlignCenter);
    // The overlay covers the picture, so mouse events have to pass through it and its children to
    // what lies below.
    over->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->addOverlay(over);
    column->addWidget(picture);

    transport = new QWidget(this);
    auto* row = new QHBoxLayout(transport);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    toStart = new QPushButton(transport);
    toStart->setObjectName(QStringLiteral("audioExtraction.toStart"));
    SymbolIcons::setButtonIcon(*toStart, QStringLiteral("backward.end"), QSizeF(14, 14),
                               EditorTheme::primary());
    toStart->setToolTip(QStringLiteral("К началу выбранного фрагмента"));
    toStart->setAccessibleName(QStringLiteral("К началу аудиофрагмента"));
    // The start is read at the moment of the click, so the button follows later changes of the
    // range.
    connect(toStart, &QPushButton::clicked, this, [this] { model.seek(model.start); });
    row->addWidget(toStart);
    play = new QPushButton(transport);
    play->setObjectName(QStringLiteral("audioExtraction.play"));
    play->setFixedSize(32 + 16, 22 + 6);
    // The disabled colour is written with its alpha (HexArgb); the plain name() would drop the
    // opacity and leave the button looking enabled.
    play->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border-radius: 6px; }"
                       " QPushButton:disabled { background: %2; }")
            .arg(EditorTheme::accent().name(),
                 EditorTheme::withOpacity(EditorTheme::accent(), 0.3).name(QColor::HexArgb)));
    connect(play, &QPushButton::clicked, this, [this] { model.togglePlayback(); });
    row->addWidget(play);
    time = new QLabel(transport);
    time->setFont(ExportViewStyle::monospacedFont(11));
    time->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    row->addWidget(time);
    row->addStretch(1);
    auto* inOut = new QLabel(QStringLiteral("IN–OUT"), transport);
    inOut->setFont(ExportViewStyle::font(10, QFont::DemiBold));
    inOut->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    row->addWidget(inOut);
    column->addWidget(transport);

    auto* hintRow = new QHBoxLayout;
    hintRow->setSpacing(6);
    hintIcon = new QLabel(this);
    hintIcon->setPixmap(SymbolIcons::pixmap(QStringLiteral("info.circle"), QSizeF(12, 12),
                                            EditorTheme::secondary(), 2));
    hintIcon->setAlignment(Qt::AlignTop);
    hintRow->addWidget(hintIcon);
    hint = ExportViewStyle::note(dragHint, 11, this);
    hintRow->addWidget(hint, 1);
    column->addLayout(hintRow);
    // The stretch takes the spare height, so the rows stay packed at the top.
    column->addStretch(1);
}

// The spinner wins over the film symbol: while preparing only the spinner shows, and the film
// symbol appears once preparing is over without a usable preview. With a ready preview and no
// preparation both are hidden and the picture is clear.
void AudioExtractionPreviewColumn::refresh() {
    const bool ready = model.hasPreview();
    preparing->setVisible(model.isPreparingPreview);
    film->setVisible(!model.isPreparingPreview && !ready);
    // Disabling the row disables both buttons in it, so nothing can be played or sought from here
    // while the model works.
    transport->setEnabled(!model.isWorking() && ready);
    const std::optional<QString>& failure = model.previewError.get();
    // The info symbol marks an error only; the ordinary drag hint stands without it.
    hintIcon->setVisible(failure.has_value());
    hint->setText(failure ? *failure : dragHint);
    refreshTransport();
}

// Touches just the play button's icon and spoken name and the time label, so it can run on every
// playback tick without the visibility work of refresh().
void AudioExtractionPreviewColumn::refreshTransport() {
    const bool playing = model.isPlaying;
    SymbolIcons::setButtonIcon(*play,
                               playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                               QSizeF(13, 13), EditorTheme::background());
    play->setAccessibleName(playing ? QStringLiteral("Остановить прослушивание")
                                    : QStringLiteral("Прослушать выбранный фрагмент"));
    time->setText(TimecodeFormatter::string(model.currentTime));
}

} // namespace morvane
