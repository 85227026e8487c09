/*
 * Shows the ducking settings of one clip and turns changes to them into commands on the audio
 * component. setClip() keeps a copy of the clip and fills the controls from it; that copy changes
 * nowhere else. The switch, the source menu and the card fetch the editable clip by the copy's id,
 * alter its ducking and send it back, while the scope and the interval fields have commands of
 * their own. When the transport moves, only the card is filled again, from the same copy and the
 * new time.
 */
#include "audio/views/VideoAudioDuckingSection.h"

#include "audio/editing/VideoAudioDuckingPlotEditing.h"
#include "audio/editing/VideoAudioEditing.h"
#include "audio/views/VideoAudioDuckingView.h"
#include "audio/views/VideoAudioInteraction.h"
#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/WrappingCheckBox.h"
#include "controls/WrappingComboBox.h"
#include "core/AudioTrack.h"
#include "editor/EditorViewModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// A menu picker under its caption, as wide as the section. A long entry wraps in the field
// rather than widen the sidebar: a section wider than the sidebar is given too little height for
// its wrapped texts, and its last rows overlap.
QComboBox* picker(const QString& caption, const QString& name, QVBoxLayout& column,
                  QWidget* parent) {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(4);
    auto* title = new QLabel(caption, parent);
    title->setWordWrap(true);
    stack->addWidget(title);
    auto* menu = new WrappingComboBox(parent);
    menu->setObjectName(name);
    // With this policy the width hint comes from the minimum contents length of 3 characters, not
    // from the longest entry.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    menu->setMinimumContentsLength(3);
    stack->addWidget(menu);
    column.addLayout(stack);
    return menu;
}

} // namespace

VideoAudioDuckingSection::VideoAudioDuckingSection(EditorViewModel& editor,
                                                   VideoAudioEditing& component,
                                                   std::function<void(bool)> fieldBracket,
                                                   QWidget* parent)
    : QWidget(parent), model(editor), audio(component),
      fieldEditingChanged(std::move(fieldBracket)) {
    setFont(ExportViewStyle::font(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(new EditorDivider(this));
    enabled = new WrappingCheckBox(QStringLiteral("Сайдчейн: приглушать по другой дорожке"), this);
    enabled->setObjectName(QStringLiteral("videoAudio.ducking"));
    // The long title takes the sidebar's width and wraps to it rather than widen the sidebar.
    enabled->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    enabled->setMinimumWidth(1);
    // toggled is also emitted when the program sets the box, so setClip() has to block it. The
    // menus below use activated, which Qt emits for a user's choice alone, and need no blocking.
    connect(enabled, &QCheckBox::toggled, this, [this](bool on) { switchDucking(on); });
    column->addWidget(enabled);
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Выбранное аудио становится тише, когда звучит другая дорожка. Порог "
                       "реагирует на уровень звука: шум и музыка тоже могут его превысить."),
        10, this));

    settings = new QWidget(this);
    auto* items = new QVBoxLayout(settings);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(9);
    scope = picker(QStringLiteral("Диапазон сайдчейна"), QStringLiteral("videoAudio.duckingScope"),
                   *items, settings);
    // The item data is the flag passed to the scope command, and the order matters too: setClip()
    // selects index 0 for no interval and index 1 for an interval.
    scope->addItem(QStringLiteral("Весь диапазон"), false);
    scope->addItem(QStringLiteral("Выбранное место"), true);
    connect(scope, &QComboBox::activated, this, [this](int index) {
        audio.setVideoAudioDuckingScope(clip.id, scope->itemData(index).toBool());
    });

    interval = new QWidget(settings);
    auto* intervalColumn = new QVBoxLayout(interval);
    intervalColumn->setContentsMargins(0, 0, 0, 0);
    intervalColumn->setSpacing(8);
    intervalStart =
        field(QStringLiteral("Начало"), QStringLiteral("videoAudio.duckingStart"), interval);
    // Only one end is edited here; the other is read from the clip copy at the moment of the
    // commit, so it is the end that setClip() last received. Without an interval the commit is
    // dropped.
    intervalStart->onCommit = [this](double value) {
        if (clip.ducking.interval)
            audio.setVideoAudioDuckingRange(clip.id, value, clip.ducking.interval->end);
    };
    intervalColumn->addWidget(intervalStart);
    intervalEnd = field(QStringLiteral("Конец"), QStringLiteral("videoAudio.duckingEnd"), interval);
    intervalEnd->onCommit = [this](double value) {
        if (clip.ducking.interval)
            audio.setVideoAudioDuckingRange(clip.id, clip.ducking.interval->start, value);
    };
    intervalColumn->addWidget(intervalEnd);
    intervalColumn->addWidget(ExportViewStyle::note(
        QStringLiteral("Полоса «Сайдчейн» на таймлайне задаёт выбранный участок. Растяните её "
                       "края или переместите целиком; за пределами участка звук сохраняет свою "
                       "громкость."),
        10, interval));
    items->addWidget(interval);

    source = picker(QStringLiteral("Источник"), QStringLiteral("videoAudio.duckingSource"), *items,
                    settings);
    source->setAccessibleName(QStringLiteral("Источник сайдчейна"));
    connect(source, &QComboBox::activated, this, [this](int index) { chooseSource(index); });
    issueText = ExportViewStyle::note(QString(), 10, settings);
    issueText->setObjectName(QStringLiteral("videoAudio.duckingIssue"));
    issueText->setStyleSheet(ExportViewStyle::textColor(EditorTheme::systemOrange()));
    items->addWidget(issueText);
    column->addWidget(settings);

    card = new QWidget(this);
    card->setObjectName(QStringLiteral("videoAudio.duckingCard"));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    view =
        new VideoAudioDuckingView([this](const VideoAudioDucking& value) { changeDucking(value); },
                                  [this](bool began) { cardEditingChanged(began); }, card);
    cardColumn->addWidget(view);
    column->addWidget(card);
    // The playhead and the reading under it.
    model.subscribe({Topic::transport}, this, [this] {
        if (card->isVisible())
            showCard(!audio.videoAudioSidechainIssue(clip));
    });
}

// Only the label is set here. Value, limits and step depend on the clip and are filled in by
// setClip() once there is an interval.
ScrubbableTimeField* VideoAudioDuckingSection::field(const QString& label, const QString& name,
                                                     QWidget* parent) {
    ScrubbableTimeField::Parameters parameters;
    parameters.label = label;
    auto* made = new ScrubbableTimeField(parameters, parent);
    made->setObjectName(name);
    // Calls the member through this at the time of the gesture, so both fields share the one
    // bracket given to the constructor.
    made->onEditingChanged = [this](bool began) { fieldEditingChanged(began); };
    return made;
}

void VideoAudioDuckingSection::setClip(const VideoAudioClip& value) {
    // Stored before the controls are touched, since showSources(), showCard() and the handlers
    // read this copy and not the argument.
    clip = value;
    const VideoAudioDucking& ducking = clip.ducking;
    {
        // Without the blocker, setting the box would run switchDucking() and send a command for a
        // state that has only just been shown.
        const QSignalBlocker quiet(enabled);
        enabled->setChecked(ducking.enabled);
    }
    settings->setVisible(ducking.enabled);
    card->setVisible(ducking.enabled);
    // The hidden controls keep their last contents; the next clip with ducking on fills them again
    // before they are used.
    if (!ducking.enabled)
        return;
    scope->setCurrentIndex(ducking.interval ? 1 : 0);
    interval->setVisible(ducking.interval.has_value());
    if (ducking.interval) {
        const double s = ducking.interval->start;
        const double e = ducking.interval->end;
        const double frame = model.frameDuration();
        // The shortest interval: one frame, or the whole clip when that is shorter.
        const double shortest = std::min(clip.duration(), frame);
        // Starts from the field's present parameters so that the label survives. For a clip of 10
        // to 20 s, an interval of 12 to 15 s and a frame of 0.04 s, the start may run from 10 to
        // 14.96 and the end from 12.04 to 20.
        ScrubbableTimeField::Parameters parameters = intervalStart->parameters();
        parameters.value = s;
        parameters.lower = clip.start;
        // The outer max keeps the upper limit from falling below the lower one when the interval
        // ends before the clip starts: with a clip from 10 s and an end at 8 s, both limits are
        // 10.
        parameters.upper = std::max(clip.start, std::min(e, clip.end) - shortest);
        parameters.step = frame;
        intervalStart->setParameters(parameters);
        parameters = intervalEnd->parameters();
        parameters.value = e;
        // Mirrors the limit of the start: an interval that begins before the clip counts from the
        // clip's start, and the result never passes the clip's end.
        parameters.lower = std::min(std::max(clip.start, s) + shortest, clip.end);
        parameters.upper = clip.end;
        parameters.step = frame;
        intervalEnd->setParameters(parameters);
    }
    const std::optional<QString> issue = audio.videoAudioSidechainIssue(clip);
    showSources(issue);
    issueText->setVisible(issue.has_value());
    issueText->setText(issue.value_or(QString()));
    showCard(!issue);
}

// The time is read once and used for both the playhead and the reading, so the two describe the
// same moment.
void VideoAudioDuckingSection::showCard(bool hasReference) {
    VideoAudioDuckingView::Inputs inputs;
    inputs.clip = clip;
    inputs.time = model.currentTime;
    inputs.plot = audio.duckingPlots().videoAudioDuckingPlot(clip);
    inputs.reading = audio.duckingPlots().videoAudioDuckingReading(clip, inputs.time);
    inputs.hasReference = hasReference;
    view->setInputs(inputs);
}

// Puts the new ducking into the clip that editableClip() returns rather than into the copy held
// here, so the clip's other fields are not written back from that copy. If there is no editable
// clip, nothing is sent.
void VideoAudioDuckingSection::changeDucking(const VideoAudioDucking& ducking) {
    std::optional<VideoAudioClip> found = audio.editableClip(clip.id);
    if (!found)
        return;
    found->ducking = ducking;
    audio.updateVideoAudio(*found);
}

// Rebuilds the menu and tags together: row n of the menu stands for tags[n], which chooseSource()
// relies on. The first row is the one without a source, so tags[0] is empty.
void VideoAudioDuckingSection::showSources(const std::optional<QString>& issue) {
    const std::optional<VideoAudioDuckingSource>& current = clip.ducking.source;
    const bool primary = clip.id == VideoAudioClip::primaryMixID();
    std::vector<std::pair<QString, std::optional<VideoAudioDuckingSource>>> entries;
    entries.emplace_back(primary ? QStringLiteral("Выберите другую дорожку")
                                 : QStringLiteral("Исходный звук скринкаста"),
                         std::nullopt);
    for (const VideoAudioSidechainChoice& choice : audio.videoAudioSidechainChoices(clip))
        entries.emplace_back(choice.title, choice.id);
    for (const AudioTrack& track : model.audioTracks())
        entries.emplace_back(QStringLiteral("Скринкаст · ") + track.title(),
                             VideoAudioDuckingSource::originalStream(track.id));
    // A source that refers to a single clip gets a row under that clip's name with the current
    // source as its tag, so that the search below can find it.
    if (current && current->kind == VideoAudioDuckingSource::Kind::audioClip) {
        const std::vector<VideoAudioClip> clips = audio.videoAudioSidechainClips();
        const auto earlier = std::find_if(clips.begin(), clips.end(), [&](const VideoAudioClip& c) {
            return c.id == current->id;
        });
        if (earlier != clips.end())
            entries.emplace_back(earlier->name + QStringLiteral(" · прежний фрагмент"), current);
    }
    // An unusable source still has an entry to show.
    const bool unavailable = issue && current;
    if (unavailable)
        entries.emplace_back(QStringLiteral("Источник недоступен"), current);

    tags.clear();
    // Clearing and refilling moves the current index, as Qt selects the first item added to an
    // empty box; the right row is therefore set after the loop.
    source->clear();
    for (const auto& [title, tag] : entries) {
        source->addItem(title);
        tags.push_back(tag);
    }
    // The unavailable row was added last, so its index is size - 1: 4 for five rows. Searching by
    // tag could stop at an earlier row with the same source, such as the clip's own.
    int shown = unavailable ? int(tags.size()) - 1 : -1;
    if (!unavailable) {
        const auto found = std::find(tags.begin(), tags.end(), current);
        // An index of -1 leaves the menu without a selection when the current source is not among
        // the rows.
        shown = found == tags.end() ? -1 : int(found - tags.begin());
    }
    source->setCurrentIndex(shown);
}

void VideoAudioDuckingSection::switchDucking(bool on) {
    std::optional<VideoAudioClip> found = audio.editableClip(clip.id);
    if (!found)
        return;
    found->ducking.enabled = on;
    // Switching on without a source takes the first choice if there is one, and an existing source
    // is kept. Switching off leaves the source in place, so it is there again the next time.
    if (on && !found->ducking.source) {
        const std::vector<VideoAudioSidechainChoice> choices =
            audio.videoAudioSidechainChoices(*found);
        if (!choices.empty())
            found->ducking.source = choices.front().id;
    }
    audio.updateVideoAudio(*found);
}

void VideoAudioDuckingSection::chooseSource(int index) {
    // Guards the index into tags, as Qt uses -1 for no item.
    if (index < 0 || index >= int(tags.size()))
        return;
    std::optional<VideoAudioClip> found = audio.editableClip(clip.id);
    if (!found)
        return;
    // Row 0 has an empty tag, so choosing it removes the source from the clip.
    found->ducking.source = tags[std::size_t(index)];
    audio.updateVideoAudio(*found);
}

void VideoAudioDuckingSection::cardEditingChanged(bool began) {
    if (began) {
        // Comes before the adjustment is opened, so that other entries can finish outside it
        // instead of closing within the card's gesture.
        VideoAudioInteraction::postFinishEntry();
        audio.beginVideoAudioAdjustment();
    } else {
        audio.endVideoAudioAdjustment();
    }
}

} // namespace morvane
