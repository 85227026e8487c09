/*
 * Builds the controls for the selected range once and afterwards only copies model state into
 * them. Edits go the other way: each control's callback calls the model directly and leaves the
 * other controls alone, so a later refresh() has to bring them in line. Because the same check
 * boxes both show and change the model, refresh() silences their signals while it sets them. The
 * callbacks hold the model by reference, so it must outlive this widget.
 */
#include "app/RangeSection.h"

#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"
#include "controls/MenuButton.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

// The closing refresh() uses every control, so all of them, and the track button's menu, have to
// exist before it runs.
RangeSection::RangeSection(EditorViewModel& model, QWidget* parent)
    : QWidget(parent), model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(14);
    column->addWidget(SidebarStyle::sectionTitle(QStringLiteral("ДИАПАЗОН"),
                                                 QStringLiteral("selection.pin.in.out"), this));

    // Builds either time field; isIn decides which end of the range its callbacks change. The zero
    // value and limits and the 1/30 step are placeholders that refresh() replaces with the model's
    // numbers.
    const auto field = [&](const QString& label, const QColor& color, bool isIn) {
        auto* time = new ScrubbableTimeField({label, 0, 0, 0, 1.0 / 30, color}, this);
        time->setObjectName(isIn ? QStringLiteral("inField") : QStringLiteral("outField"));
        // Begin and end bracket one edit, so each beginBoundaryDrag() is meant to be paired with
        // the endBoundaryDrag() that the field's closing call makes.
        time->onEditingChanged = [&model](bool editing) {
            if (editing) {
                model.showInspectorSection(InspectorSection::file);
                model.beginBoundaryDrag();
            } else {
                model.endBoundaryDrag();
            }
        };
        // Typed text goes to the model unparsed, whereas onCommit below delivers a number.
        time->setOnTextCommit([&model, isIn](const QString& text) {
            model.showInspectorSection(InspectorSection::file);
            model.setTimecode(text, isIn);
        });
        time->onCommit = [&model, isIn](double value) {
            if (isIn)
                model.updateIn(value, true);
            else
                model.updateOut(value, true);
        };
        column->addWidget(time);
        return time;
    };
    inTime = field(QStringLiteral("IN"), EditorTheme::accent(), true);
    outTime = field(QStringLiteral("OUT"), EditorTheme::systemOrange(), false);

    auto* lengthRow = new QHBoxLayout;
    auto* lengthTitle = new QLabel(QStringLiteral("Длительность"), this);
    lengthTitle->setFont(SidebarStyle::font(12));
    lengthTitle->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    length = new QLabel(this);
    length->setObjectName(QStringLiteral("length"));
    QFont digits = SidebarStyle::font(12);
    digits.setFamily(QStringLiteral("monospace"));
    length->setFont(digits);
    lengthRow->addWidget(lengthTitle);
    lengthRow->addStretch(1);
    lengthRow->addWidget(length);
    column->addLayout(lengthRow);

    audioOnly = new QCheckBox(QStringLiteral("Только звук"), this);
    audioOnly->setObjectName(QStringLiteral("audioOnly"));
    audioOnly->setFont(SidebarStyle::font(10));
    connect(audioOnly, &QCheckBox::toggled, this,
            [&model](bool checked) { model.setSelectionAudioOnly(checked); });
    column->addWidget(audioOnly);

    trackMenu = new MenuButton(this);
    trackMenu->setObjectName(QStringLiteral("audioTrackMenu"));
    trackMenu->setAccessibleName(QStringLiteral("Аудиодорожка"));
    trackMenu->setFont(SidebarStyle::font(11));
    trackMenu->setFixedWidth(292);
    // The menu is a child of the button and goes away with it; refresh() refills this one menu
    // instead of making new ones.
    trackMenu->setMenu(new QMenu(trackMenu));
    column->addWidget(trackMenu);

    auto* bottom = new QHBoxLayout;
    snap = new QCheckBox(QStringLiteral("К ключевым кадрам"), this);
    snap->setObjectName(QStringLiteral("snapToKeyframes"));
    snap->setFont(SidebarStyle::font(10));
    connect(snap, &QCheckBox::toggled, this,
            [&model](bool checked) { model.setSnapToKeyframes(checked); });
    reset = new QToolButton(this);
    reset->setObjectName(QStringLiteral("resetRange"));
    reset->setAutoRaise(true);
    reset->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("arrow.counterclockwise"),
                                             QSizeF(14, 14), EditorTheme::primary(), 2)));
    reset->setToolTip(QStringLiteral("Сбросить диапазон"));
    reset->setAccessibleName(reset->toolTip());
    connect(reset, &QToolButton::clicked, this, [&model] { model.resetSelection(); });
    bottom->addWidget(snap);
    bottom->addStretch(1);
    bottom->addWidget(reset);
    column->addLayout(bottom);
    refresh();
}

// Safe to call repeatedly: it reads everything from the model and keeps no state of its own.
void RangeSection::refresh() {
    const double frame = model.frameDuration();
    const double duration = model.duration();
    const double in = model.inPoint;
    const double out = model.outPoint;
    // The limits keep the two points at least one frame apart. With in 2, out 5, duration 10 and a
    // frame of 0.04, IN may run from 0 to 4.96 and OUT from 2.04 to 10. The max and min keep the
    // limits within the file when the range or the file is shorter than a frame.
    inTime->setParameters(
        {QStringLiteral("IN"), in, 0, std::max(0.0, out - frame), frame, EditorTheme::accent()});
    outTime->setParameters({QStringLiteral("OUT"), out, std::min(in + frame, duration), duration,
                            frame, EditorTheme::systemOrange()});
    length->setText(TimecodeFormatter::string(std::max(0.0, out - in), true));

    const EditorCommandRegistry& commands = model.commands();
    // The registry's callback may be unset, which counts as having no added audio.
    const bool hasVideoAudio = commands.hasVideoAudio && commands.hasVideoAudio();
    const std::optional<AudioTrack> selected = model.selectedAudioTrack();
    {
        // Without the blocker, setChecked() would emit toggled and write the value straight back
        // into the model. The braces end the silence before the rest of the refresh.
        const QSignalBlocker quiet(audioOnly);
        audioOnly->setChecked(model.selectionAudioOnly);
    }
    // A box that is already checked stays enabled even with no audio left, so that the mode can
    // still be switched off.
    audioOnly->setEnabled(selected || hasVideoAudio || model.selectionAudioOnly);
    audioOnly->setToolTip(
        hasVideoAudio
            ? QStringLiteral(
                  "Экспортировать основной звук и добавленные дорожки одним аудиофайлом.")
            : QStringLiteral("Экспортировать текущий диапазон только с выбранной аудиодорожкой"));

    const std::vector<AudioTrack> tracks = model.audioTracks();
    trackMenu->setVisible(!tracks.empty());
    trackMenu->setText(selected ? selected->title() : QStringLiteral("Аудиодорожка"));
    trackMenu->setToolTip(
        selected ? selected->title()
                 : QStringLiteral("Актуальная дорожка для просмотра и экспорта «только звук»"));
    QMenu* menu = trackMenu->menu();
    // Clearing deletes the actions that the menu owns, and their connections go with them, so
    // repeated refreshes don't pile up entries.
    menu->clear();
    for (const AudioTrack& track : tracks) {
        QAction* action = menu->addAction(track.title());
        // The lambda keeps the number by value, since the track list is local to this call and
        // gone by the time an entry is chosen.
        const int stream = track.id;
        if (model.selectedAudioStreamIndex.get() == stream)
            action->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("checkmark"), QSizeF(12, 12),
                                                      EditorTheme::primary(), 2)));
        connect(action, &QAction::triggered, this,
                [this, stream] { model.selectAudioTrack(stream); });
    }

    {
        const QSignalBlocker quiet(snap);
        snap->setChecked(model.snapToKeyframes);
    }
    // Without keyframes the box is disabled but still shows the model's setting.
    snap->setEnabled(!model.keyframes->empty());
}

} // namespace morvane
