/*
 * Builds the controls for the file name, track, range and format, and fills them from the model.
 * Edits go to the model's setters, and refresh() then copies the model's values into the widgets.
 * Only the format choice calls refresh() itself; after other changes the owner has to call it. The
 * constructor leaves names, times and bounds unset, so a first refresh() is needed before the
 * column is shown. The model is held by reference and must outlive the column.
 */
#include "audioextract/views/AudioExtractionSettingsColumn.h"

#include "audioextract/AudioExtractionFormat.h"
#include "audioextract/editing/AudioExtractionModel.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = ExportViewStyle::note(text, 11, parent);
    // Captions stay on one line whatever wrapping the shared note style uses.
    label->setWordWrap(false);
    return label;
}

QPushButton* cursorButton(const QString& symbol, const QString& help, const QString& accessible,
                          QWidget* parent) {
    auto* button = new QPushButton(parent);
    SymbolIcons::setButtonIcon(*button, symbol, QSizeF(14, 14), EditorTheme::primary());
    button->setToolTip(help);
    button->setAccessibleName(accessible);
    return button;
}

} // namespace

AudioExtractionSettingsColumn::AudioExtractionSettingsColumn(AudioExtractionModel& extraction,
                                                             QWidget* parent)
    : QWidget(parent), model(extraction) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* summary = new QVBoxLayout;
    summary->setSpacing(5);
    name = new QLabel(this);
    name->setFont(ExportViewStyle::font(13, QFont::DemiBold));
    name->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    name->setWordWrap(true);
    summary->addWidget(name);
    length = new QLabel(this);
    length->setFont(ExportViewStyle::monospacedFont(11));
    length->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    summary->addWidget(length);
    column->addLayout(summary);

    tracks = new QWidget(this);
    auto* trackColumn = new QVBoxLayout(tracks);
    trackColumn->setContentsMargins(0, 0, 0, 0);
    trackColumn->setSpacing(5);
    trackColumn->addWidget(caption(QStringLiteral("Аудиодорожка"), tracks));
    trackButton = new QPushButton(tracks);
    trackButton->setObjectName(QStringLiteral("audioExtraction.track"));
    trackButton->setAccessibleName(QStringLiteral("Аудиодорожка"));
    trackButton->setFixedWidth(width);
    trackButton->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding: 5px 8px; color: %1;"
                       " background: %2; border: 1px solid %3; border-radius: 6px; }"
                       " QPushButton:disabled { color: %4; }")
            .arg(EditorTheme::primary().name(QColor::HexArgb), EditorTheme::raised().name(),
                 EditorTheme::line().name(QColor::HexArgb),
                 EditorTheme::secondary().name(QColor::HexArgb)));
    // setMenu() does not take ownership, so the button is made the menu's parent to have it
    // deleted along with it.
    trackChoices = new QMenu(trackButton);
    trackButton->setMenu(trackChoices);
    trackColumn->addWidget(trackButton);
    column->addWidget(tracks);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    // Builds one row and stores its two widgets through the references to the member pointers, so
    // both members are set once the two calls below are done. The zeros in the field's parameters
    // hold only until refresh() sets value and bounds.
    const auto fieldRow = [this, fields](ScrubbableTimeField*& field, QPushButton*& button,
                                         const QString& label, const QColor& color,
                                         const QString& symbol, const QString& help,
                                         const QString& accessible) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        field = new ScrubbableTimeField({label, 0, 0, 0, step, color}, this);
        row->addWidget(field, 1);
        button = cursorButton(symbol, help, accessible, this);
        row->addWidget(button);
        fields->addLayout(row);
    };
    fieldRow(startTime, startAtCursor, QStringLiteral("Начало"), EditorTheme::accent(),
             QStringLiteral("arrow.left.to.line"), QStringLiteral("Начало в позиции курсора"),
             QStringLiteral("Начало аудио в позиции курсора"));
    fieldRow(endTime, endAtCursor, QStringLiteral("Конец"), EditorTheme::systemOrange(),
             QStringLiteral("arrow.right.to.line"), QStringLiteral("Конец в позиции курсора"),
             QStringLiteral("Конец аудио в позиции курсора"));
    // The typed value goes to the model as it is; what the model keeps comes back to the field
    // with the next refresh().
    startTime->onCommit = [this](double value) { model.setStart(value); };
    endTime->onCommit = [this](double value) { model.setEnd(value); };
    connect(startAtCursor, &QPushButton::clicked, this, [this] { model.setStartAtCursor(); });
    startAtCursor->setObjectName(QStringLiteral("audioExtraction.startAtCursor"));
    connect(endAtCursor, &QPushButton::clicked, this, [this] { model.setEndAtCursor(); });
    endAtCursor->setObjectName(QStringLiteral("audioExtraction.endAtCursor"));
    column->addLayout(fields);

    auto* formats = new QVBoxLayout;
    formats->setSpacing(8);
    formats->addWidget(caption(QStringLiteral("Формат файла"), this));
    QStringList titles;
    // Titles are added in the order of allAudioExtractionFormats, so a segment's index is also the
    // index of its format in that list.
    for (const AudioExtractionFormat choice : allAudioExtractionFormats)
        titles << title(choice);
    format = new SegmentedPicker(
        titles,
        [this](int index) {
            model.setFormat(allAudioExtractionFormats.at(std::size_t(index)));
            // A refused change shows the model's value back.
            refresh();
        },
        this);
    format->setObjectName(QStringLiteral("audioExtraction.format"));
    format->setAccessibleName(QStringLiteral("Формат файла"));
    formats->addWidget(format);
    description = ExportViewStyle::note(QString(), 11, this);
    formats->addWidget(description);
    column->addLayout(formats);
    column->addStretch(1);
}

// Copies the model's state into the widgets and changes nothing in the model, so it can be
// repeated at will. Without a source the file name keeps its last text, while the duration, fields
// and format are still updated.
void AudioExtractionSettingsColumn::refresh() {
    if (const std::optional<QString> path = model.sourceURL()) {
        const QString file = QFileInfo(*path).fileName();
        // The label wraps, so the name may take about two lines: 2 × 364 − 40 = 688 points.
        // Cutting in the middle keeps the beginning and the extension readable, and the tooltip
        // has the full path.
        name->setText(name->fontMetrics().elidedText(file, Qt::ElideMiddle, 2 * width - 40));
        name->setToolTip(*path);
    }
    length->setText(QStringLiteral("Длительность: ") + TimecodeFormatter::string(model.duration()));
    refreshTracks();

    const double start = model.start;
    const double end = model.end;
    const double duration = model.duration();
    // Starting from the field's current parameters keeps its label, step and colour; just the
    // value and the bounds are replaced.
    ScrubbableTimeField::Parameters startShown = startTime->parameters();
    startShown.value = start;
    startShown.lower = 0;
    // Start and end stay at least one step apart. With start 2, end 5 and duration 10, the start
    // may run from 0 to 4.999 and the end from 2.001 to 10. The limit of 0 covers an end smaller
    // than one step.
    startShown.upper = std::max(end - step, 0.0);
    startTime->setParameters(startShown);
    ScrubbableTimeField::Parameters endShown = endTime->parameters();
    endShown.value = end;
    // The lower bound never exceeds the duration and the upper never falls below it, so the bounds
    // cannot cross. With the start at the very end, 10 of 10 seconds, they are 10 and 10.001.
    endShown.lower = std::min(start + step, duration);
    endShown.upper = std::max(duration, start + step);
    endTime->setParameters(endShown);

    const AudioExtractionFormat chosen = model.format;
    // The indexes are fixed here, so MP3 must stay second in allAudioExtractionFormats, from which
    // the segments are built; reordering that list means changing this line too.
    format->setCurrent(chosen == AudioExtractionFormat::mp3 ? 1 : 0);
    if (chosen == AudioExtractionFormat::mp3) {
        description->setText(
            QStringLiteral("MP3 · высокое качество · выбранный диапазон с точными границами."));
    } else {
        // The other format is described by the selected track: codec "aac" with output extension
        // "m4a" begins "AAC · .m4a". Without a selected track a general word takes the codec's
        // place.
        const std::optional<AudioTrack> track = model.selectedTrack();
        description->setText((track ? track->codec.toUpper() : QStringLiteral("Аудио")) +
                             QStringLiteral(" · .") + model.outputExtension() +
                             QStringLiteral(" · без потери качества. Границы — по аудиокадрам."));
    }
}

// Rebuilds the menu from the source on each refresh. With no source or no audio streams the whole
// section is hidden and the old entries are left alone, out of reach until the next rebuild.
void AudioExtractionSettingsColumn::refreshTracks() {
    const std::optional<AudioExtractionSource>& video = model.source.get();
    const bool any = video && !video->audioTracks().empty();
    tracks->setVisible(any);
    if (!any)
        return;
    const std::optional<AudioTrack> selected = model.selectedTrack();
    const QString label = selected ? selected->title() : QStringLiteral("Аудиодорожка");
    // The text gets 364 − 40 = 324 points, less than the button's fixed width; the tooltip keeps
    // the full title.
    trackButton->setText(trackButton->fontMetrics().elidedText(label, Qt::ElideMiddle, width - 40));
    trackButton->setToolTip(label);
    // Clearing first prevents duplicate entries on repeated refreshes. The menu owns its actions,
    // so the old ones are deleted together with their connections.
    trackChoices->clear();
    for (const AudioTrack& track : video->audioTracks()) {
        QAction* item = trackChoices->addAction(track.title());
        if (track.id == model.selectedAudioStreamIndex.get())
            item->setIcon(SymbolIcons::pixmap(QStringLiteral("checkmark"), QSizeF(12, 12),
                                              EditorTheme::primary(), 2));
        // The id is copied into the handler because track refers to an element of the source's
        // list, which may be gone by the time the entry is chosen.
        connect(item, &QAction::triggered, this, [this, id = track.id] { model.selectAudio(id); });
    }
}

} // namespace morvane
