/*
 * Shows the animations and time range of one text and turns input on them into commands. refresh()
 * copies the text's id, start and end into the shown fields and updates the controls; the handlers
 * wired in the constructor act on that copy later. Menu choices go through write(), committed
 * times through setVideoTextRange(), and the check button through check(), which drives playback.
 * Before the first refresh() the id is null and both times are 0, so the host has to call it
 * before the section is used.
 */
#include "text/views/VideoTextTimingSection.h"

#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/MenuRowButton.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SymbolIcons.h"
#include "controls/TimeIntervalFields.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "playback/editing/PlaybackEditing.h"
#include "text/VideoTextOverlay.h"
#include "text/editing/VideoTextEditing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

VideoTextTimingSection::VideoTextTimingSection(EditorViewModel& editor, VideoTextEditing& component,
                                               QWidget* parent)
    : QWidget(parent), model(editor), texts(component) {
    setObjectName(QStringLiteral("videoText.timing"));
    // An explicit minimum replaces the one the layout would derive from its children, so a narrow
    // inspector can shrink the section below their preferred width.
    setMinimumWidth(1);
    setFont(ExportViewStyle::font(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addWidget(new EditorDivider(this));

    enter = animationMenu(QStringLiteral("Появление"), QStringLiteral("Анимация появления текста"),
                          false);
    enter->setObjectName(QStringLiteral("timing.enter"));
    enter->menu()->setObjectName(QStringLiteral("timing.enterMenu"));
    column->addWidget(enter);
    exit = animationMenu(QStringLiteral("Исчезновение"),
                         QStringLiteral("Анимация исчезновения текста"), true);
    exit->setObjectName(QStringLiteral("timing.exit"));
    exit->menu()->setObjectName(QStringLiteral("timing.exitMenu"));
    column->addWidget(exit);

    // The label and the button share one row widget, so that refresh() can hide both together when
    // there is no hint.
    hintRow = new QWidget(this);
    hintRow->setObjectName(QStringLiteral("timing.hint"));
    auto* hintLine = new QHBoxLayout(hintRow);
    hintLine->setContentsMargins(0, 0, 0, 0);
    hintLine->setSpacing(4);
    hintText = new QLabel(hintRow);
    hintText->setObjectName(QStringLiteral("timing.hintText"));
    hintText->setFont(ExportViewStyle::font(10));
    hintText->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    hintLine->addWidget(hintText);
    hintLine->addStretch(1);
    checkButton = new QPushButton(QStringLiteral("Проверить"), hintRow);
    checkButton->setObjectName(QStringLiteral("timing.check"));
    checkButton->setFlat(true);
    checkButton->setFont(ExportViewStyle::font(10));
    checkButton->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }")
                                   .arg(EditorTheme::accent().name(QColor::HexArgb)));
    connect(checkButton, &QPushButton::clicked, this, [this] { check(); });
    hintLine->addWidget(checkButton);
    column->addWidget(hintRow);

    const auto timeField = [&](const QString& label, const QString& name) {
        ScrubbableTimeField::Parameters parameters;
        parameters.label = label;
        parameters.color = EditorTheme::primary();
        auto* field = new ScrubbableTimeField(parameters, this);
        field->setObjectName(name);
        // The host's callback is read when the gesture happens, not when the field is made, so it
        // may be set after construction or left empty.
        field->onEditingChanged = [this](bool began) {
            if (onEditingChanged)
                onEditingChanged(began);
        };
        column->addWidget(field);
        return field;
    };
    start = timeField(QStringLiteral("Начало"), QStringLiteral("timing.start"));
    end = timeField(QStringLiteral("Конец"), QStringLiteral("timing.end"));
    // The other edge is the stored one.
    start->onCommit = [this](double value) { texts.setVideoTextRange(shownID, value, shownEnd); };
    // With a text shown from 2 to 5, committing 7 here asks for the range 2 to 7. The values come
    // from the last refresh(), so that must follow each change of the text.
    end->onCommit = [this](double value) { texts.setVideoTextRange(shownID, shownStart, value); };
}

VideoTextTimingSection::~VideoTextTimingSection() = default;

// Blur takes precedence over scale: if either side is blurFade the blur hint is given, even when
// the other side uses a different animation. The scale hint is what remains once none on both
// sides and blurFade are ruled out.
QString VideoTextTimingSection::hint(VideoTextEnterAnimation enterAnimation,
                                     VideoTextEnterAnimation exitAnimation) {
    using enum VideoTextEnterAnimation;
    if (enterAnimation == none && exitAnimation == none)
        return {};
    if (enterAnimation == blurFade || exitAnimation == blurFade)
        return QStringLiteral("Размытие и плавная прозрачность");
    return QStringLiteral("Плавное изменение масштаба");
}

// Builds one menu for either side; `exitSide` is captured by the actions and tells write() which
// animation to change. The row button must come with a menu already attached, as it is filled here
// without a check.
QToolButton* VideoTextTimingSection::animationMenu(const QString& title,
                                                   const QString& accessibility, bool exitSide) {
    QToolButton* button = menuRowButton(title, this);
    button->setAccessibleName(accessibility);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QMenu* menu = button->menu();
    for (const VideoTextEnterAnimation animation : allVideoTextEnterAnimations) {
        QAction* action = menu->addAction(morvane::title(animation));
        // refreshMenu() finds the chosen entry by this number, so it must be the enum's value and
        // not the position in the menu.
        action->setData(int(animation));
        connect(action, &QAction::triggered, this,
                [this, exitSide, animation] { write(exitSide, animation); });
    }
    return button;
}

void VideoTextTimingSection::refreshMenu(QToolButton* button, VideoTextEnterAnimation current) {
    const QVariant shown{int(current)};
    // The value shown last is kept as a property of the button, so repeated refreshes with the
    // same animation do not rebuild the icons. On the first call the property is not set and
    // differs from any value, so the menu is filled in.
    if (button->property("current") == shown)
        return;
    button->setProperty("current", shown);
    // Relies on the row button having a child label named "value"; renaming it there would make
    // this a null pointer.
    button->findChild<QLabel*>(QStringLiteral("value"))->setText(morvane::title(current));
    const QIcon mark(SymbolIcons::pixmap(QStringLiteral("checkmark"), QSizeF(12, 12),
                                         EditorTheme::primary(), devicePixelRatioF()));
    for (QAction* action : button->menu()->actions()) {
        const bool chosen = action->data().toInt() == int(current);
        action->setIcon(chosen ? mark : QIcon());
        action->setIconVisibleInMenu(chosen);
    }
}

void VideoTextTimingSection::refresh(const VideoTextOverlay& text) {
    // Stored before the controls are updated, so that a handler set off by the update already
    // refers to this text.
    shownID = text.id;
    shownStart = text.start;
    shownEnd = text.end;
    refreshMenu(enter, text.enterAnimation);
    refreshMenu(exit, text.exitAnimation);
    const QString shownHint = hint(text.enterAnimation, text.exitAnimation);
    hintRow->setVisible(!shownHint.isEmpty());
    hintText->setText(shownHint);

    const double frame = model.frameDuration();
    const double duration = model.duration();
    showTimeInterval(*start, *end, text.start, text.end, frame, duration);
}

void VideoTextTimingSection::write(bool exitSide, VideoTextEnterAnimation animation) {
    const CowVector<VideoTextOverlay>& list = texts.selectionVideoTexts();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const VideoTextOverlay& t) { return t.id == shownID; });
    if (found == list.end())
        return;
    // The whole stored text is copied and one field replaced, so the command receives the text's
    // current wording, range and other animation and not values remembered by this section.
    VideoTextOverlay changed = *found;
    (exitSide ? changed.exitAnimation : changed.enterAnimation) = animation;
    texts.updateVideoText(changed);
}

void VideoTextTimingSection::check() {
    // Copied before the host is told to end text entry, as that may refresh this section and
    // change `shownStart`.
    const double from = shownStart;
    if (onFinishEntry)
        onFinishEntry();
    // The playhead goes to the start, then playback toggles: it starts there when it was
    // paused. The scrub itself pauses a running transport, which is the toggle's pause.
    PlaybackEditing& playback = model.playback();
    // Has to be read before the scrub, which pauses a running transport: read afterwards, it would
    // be false and the toggle would start playback again.
    const bool running = playback.isTransportRunning();
    model.transport().scrub(from);
    if (!running)
        playback.togglePlaybackFromCursor();
}

} // namespace morvane
