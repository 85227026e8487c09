/*
 * Builds the tracking controls for one text once, in the constructor, and from then on only shows,
 * hides, enables or relabels them. State flows one way: a click calls a text command, and a
 * notification from the editor model runs refresh(), which looks the text up by id again and
 * derives what is visible from its box, samples and keys. Just the key rows are created and
 * destroyed later, by refreshKeys(), which compares the stored keys with the ones on show. Since
 * the playhead is among the inputs, refresh() can run very often and has to stay cheap.
 */
#include "text/views/VideoTextTrackingSection.h"

#include "controls/EditorDivider.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorViewModel.h"
#include "text/VideoTextOverlay.h"
#include "text/VideoTextTrackingKeys.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextInteraction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

// The colours are written as #AARRGGBB, so a translucent theme colour keeps its alpha. The
// disabled colour needs its own rule because the first rule's colour would otherwise apply to
// disabled buttons as well.
QString accentStyle() {
    return QStringLiteral("QPushButton { border: none; color: %1; text-align: left; }"
                          " QPushButton:disabled { color: %2; }")
        .arg(EditorTheme::accent().name(QColor::HexArgb),
             EditorTheme::secondary().name(QColor::HexArgb));
}

} // namespace

VideoTextTrackingSection::VideoTextTrackingSection(EditorViewModel& editor,
                                                   VideoTextEditing& component, const QUuid& shown,
                                                   QWidget* parent)
    : QWidget(parent), model(editor), texts(component), id(shown) {
    setObjectName(QStringLiteral("videoText.tracking"));
    // An explicit minimum takes the place of the one the layout would derive from the widest
    // button title, so a long title can't force the inspector to grow.
    setMinimumWidth(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new EditorDivider(this));

    track = new QPushButton(this);
    track->setObjectName(QStringLiteral("videoText.track"));
    SymbolIcons::setButtonIcon(*track, QStringLiteral("viewfinder"), QSizeF(13, 13),
                               EditorTheme::primary());
    connect(track, &QPushButton::clicked, this, [this] { texts.prepareVideoTextTracking(); });
    column->addWidget(track, 0, Qt::AlignLeft);
    trackingHint = ExportViewStyle::note(
        QStringLiteral("Выберите объект отдельной рамкой. Текст сохранит своё положение и будет "
                       "повторять движение объекта; его можно перемещать отдельно."),
        10, this);
    trackingHint->setObjectName(QStringLiteral("videoText.trackingHint"));
    column->addWidget(trackingHint);

    // The lambda captures the local `column` by reference, so it may be called only while the
    // constructor runs and must not be stored in a connection.
    const auto bordered = [&](const QString& title, const QString& name) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(name);
        column->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };
    repairLoss = bordered(QStringLiteral("Продолжить с первой потери"),
                          QStringLiteral("videoText.repairLoss"));
    connect(repairLoss, &QPushButton::clicked, this, [this] {
        afterFinishingEntry(&VideoTextEditing::prepareVideoTextTrackingFromFirstLoss);
    });
    repairCursor =
        bordered(QStringLiteral("Продолжить с курсора"), QStringLiteral("videoText.repairCursor"));
    connect(repairCursor, &QPushButton::clicked, this,
            [this] { afterFinishingEntry(&VideoTextEditing::prepareVideoTextTrackingFromCursor); });
    addKey = bordered(QStringLiteral("Исправить привязку в этом кадре…"),
                      QStringLiteral("videoText.addTrackingKey"));
    connect(addKey, &QPushButton::clicked, this,
            [this] { afterFinishingEntry(&VideoTextEditing::prepareVideoTextTrackingKey); });
    keyHint = ExportViewStyle::note(
        QStringLiteral("Ключ привязки корректирует рамку объекта и сохраняет остальные ключи. "
                       "Перемещение самого текста меняет только его положение."),
        10, this);
    keyHint->setObjectName(QStringLiteral("videoText.keyHint"));
    column->addWidget(keyHint);

    // The rows get a container and a layout of their own, so refreshKeys() can empty that layout
    // without touching the buttons above and below it.
    keys = new QWidget(this);
    keys->setObjectName(QStringLiteral("videoText.keys"));
    keyColumn = new QVBoxLayout(keys);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(2);
    column->addWidget(keys);

    clearKeys = plainAccentButton(QStringLiteral("Убрать все ключи привязки"),
                                  QStringLiteral("videoText.clearKeys"));
    connect(clearKeys, &QPushButton::clicked, this,
            [this] { texts.clearVideoTextTrackingKeys(id); });
    column->addWidget(clearKeys, 0, Qt::AlignLeft);
    clearTracking = plainAccentButton(QStringLiteral("Убрать сопровождение"),
                                      QStringLiteral("videoText.clearTracking"));
    connect(clearTracking, &QPushButton::clicked, this,
            [this] { texts.clearVideoTextTracking(id); });
    column->addWidget(clearTracking, 0, Qt::AlignLeft);

    // The playhead decides which buttons act, so the section follows the transport too.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs, Topic::transport}, this,
                    [this] { refresh(); });
    // The first fill comes last because refresh() uses every button and label; the member pointers
    // have no value until the lines above assign them.
    refresh();
}

VideoTextTrackingSection::~VideoTextTrackingSection() = default;

// The button gets this widget as parent, which owns it, but it is not placed: the caller still has
// to add it to a layout.
QPushButton* VideoTextTrackingSection::plainAccentButton(const QString& title,
                                                         const QString& name) {
    auto* button = new QPushButton(title, this);
    button->setObjectName(name);
    button->setFlat(true);
    button->setStyleSheet(accentStyle());
    return button;
}

// Takes a pointer to a command without arguments. The click on a key's time needs two ids, so it
// repeats the same two steps in its own handler instead of coming through here.
void VideoTextTrackingSection::afterFinishingEntry(void (VideoTextEditing::*command)()) {
    VideoTextInteraction::finishTextEntry(model.transport());
    (texts.*command)();
}

// The text is searched for by id on each call and no reference to it outlives the call, so a
// replaced list can't leave the section pointing at an old text.
void VideoTextTrackingSection::refresh() {
    const CowVector<VideoTextOverlay>& list = texts.selectionVideoTexts();
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const VideoTextOverlay& text) { return text.id == id; });
    // Visibility is set before the early return. With no text left the whole section hides and its
    // children keep their last state, which the next successful lookup overwrites.
    setVisible(found != list.end());
    if (found == list.end())
        return;
    const VideoTextOverlay& text = *found;
    // A box and a track are separate conditions. A text with a box but null or empty samples still
    // offers the key and removal buttons, while the continuation buttons stay hidden and the first
    // button keeps its initial title.
    const bool tracked = text.trackingSamples && !text.trackingSamples->empty();
    const bool hasBox = text.trackingBox.has_value();
    const bool active = text.isActive(model.currentTime.get());

    track->setText(tracked ? QStringLiteral("Выбрать объект заново…")
                           : QStringLiteral("Привязать к движению объекта…"));
    // The search for a loss runs only for a tracked text, because && stops at the first false
    // operand.
    repairLoss->setVisible(tracked && firstUncertainTime(text).has_value());
    repairCursor->setVisible(tracked);
    // Outside the text's active time the button is disabled and not hidden, so the rows below
    // don't jump as the playhead enters and leaves the text.
    repairCursor->setEnabled(active);
    addKey->setVisible(hasBox);
    addKey->setEnabled(active);
    keyHint->setVisible(hasBox);
    keys->setVisible(hasBox && !text.trackingKeys.empty());
    clearKeys->setVisible(hasBox && !text.trackingKeys.empty());
    clearTracking->setVisible(hasBox);
    refreshKeys(text);
}

void VideoTextTrackingSection::refreshKeys(const VideoTextOverlay& text) {
    // Without a box the wanted list stays empty even if the text still has keys, so the rows go
    // away together with the container hidden above.
    std::vector<std::pair<QUuid, double>> wanted;
    if (text.trackingBox)
        for (const TextTrackingKey& key : text.trackingKeys)
            wanted.emplace_back(key.id, key.time);
    // Ids, times and order must all match to skip the rebuild. This keeps the row buttons in place
    // while only the playhead moves; moving one key from 1.0 to 1.5 differs in one pair and
    // rebuilds all rows.
    if (wanted == shownKeys)
        return;
    shownKeys = wanted;
    // The list is emptied before the buttons it points to are deleted, so it holds no pointer to a
    // destroyed button. It is filled again in the same order as shownKeys.
    keyTimes.clear();
    // takeAt() hands over the layout item, and deleting an item does not delete its widget, so
    // both are deleted here. The two buttons and the row's layout go with the row.
    while (QLayoutItem* item = keyColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Digits of equal width keep the times of different rows aligned in columns.
    const QFont digits = ExportViewStyle::monospacedFont(10);
    for (const auto& [keyID, time] : shownKeys) {
        auto* row = new QWidget(keys);
        row->setObjectName(QStringLiteral("videoText.key"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* jump = new QPushButton(TimecodeFormatter::string(time, true), row);
        jump->setObjectName(QStringLiteral("videoText.keyTime"));
        jump->setFlat(true);
        jump->setFont(digits);
        jump->setToolTip(QStringLiteral("Перейти к ключу привязки"));
        // The time button takes all the spare width, which pushes the removal button to the right
        // edge and makes the whole rest of the row clickable.
        jump->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        jump->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"));
        SymbolIcons::setButtonIcon(*jump, QStringLiteral("diamond.fill"), QSizeF(9, 9),
                                   EditorTheme::accent());
        connect(jump, &QPushButton::clicked, this, [this, keyID] {
            VideoTextInteraction::finishTextEntry(model.transport());
            texts.selectVideoTextTrackingKey(id, keyID);
        });
        line->addWidget(jump, 1);
        auto* remove = new QPushButton(row);
        remove->setObjectName(QStringLiteral("videoText.removeKey"));
        remove->setFlat(true);
        // The button has an icon and no text, so assistive tools need the name set explicitly; the
        // tooltip reuses it so that the two can't differ.
        remove->setAccessibleName(QStringLiteral("Удалить ключ привязки"));
        remove->setToolTip(remove->accessibleName());
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        SymbolIcons::setButtonIcon(*remove, QStringLiteral("trash"), QSizeF(11, 11),
                                   EditorTheme::secondary());
        connect(remove, &QPushButton::clicked, this,
                [this, keyID] { texts.removeVideoTextTrackingKey(id, keyID); });
        line->addWidget(remove);
        keyColumn->addWidget(row);
        keyTimes.push_back(jump);
    }
}

} // namespace morvane
