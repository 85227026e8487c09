/*
 * Builds the controls of the smart layout block once and then keeps their state in step with the
 * layout handed to showLayout(). A new layout rebuilds the panel cards and runs refresh(), which
 * also follows changes of document, selection and jobs. refresh() ends in refreshTime(), the
 * cheaper part that depends on the playhead and also runs alone on transport changes and when the
 * block is shown. Edits go out as commands on the reframe components and do not touch `layout`,
 * which changes only in showLayout().
 */
#include "reframe/views/SmartLayoutInspector.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "controls/SegmentedPicker.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "reframe/VerticalReframe.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "reframe/views/ReframeViewStyle.h"
#include "reframe/views/SmartPanelCard.h"
#include "reframe/views/SmartSceneList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <cmath>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

} // namespace

SmartLayoutInspector::SmartLayoutInspector(EditorViewModel& model,
                                           const ReframeComponents& reframeComponents,
                                           QWidget* parent)
    : QWidget(parent), model(model), reframe(reframeComponents) {
    setObjectName(QStringLiteral("smartLayoutInspector"));
    // The handlers below capture this reference and `smart` by reference, which binds them to the
    // components and not to the locals, so they stay usable after the constructor returns. The
    // components must outlive this widget.
    VerticalReframeEditing& vertical = reframe.vertical;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(11);
    SmartLayoutEditing& smart = reframe.smart;

    auto* sceneControls = new QVBoxLayout;
    sceneControls->setSpacing(9);
    analyzeScenes = Style::button(QStringLiteral("Разобрать смены контента"),
                                  QStringLiteral("film.stack"), 11, this);
    analyzeScenes->setToolTip(
        QStringLiteral("Предложить отдельную раскладку для сцен внутри IN–OUT. Текущие настройки "
                       "заменятся после успешного анализа; Undo вернёт их."));
    connect(analyzeScenes, &QPushButton::clicked, this, [&smart] { smart.analyzeSmartScenes(); });
    sceneControls->addWidget(analyzeScenes);
    auto* sceneRow = new QHBoxLayout;
    sceneRow->setSpacing(8);
    newScene = Style::button(QStringLiteral("Новая сцена"), QStringLiteral("scissors"), 11, this);
    newScene->setToolTip(QStringLiteral(
        "Новая сцена начинается в позиции курсора; её блоки можно настроить отдельно"));
    connect(newScene, &QPushButton::clicked, this, [&smart] { smart.splitSmartSceneAtCursor(); });
    sceneRow->addWidget(newScene);
    deleteScene = Style::button({}, QStringLiteral("trash"), 11, this);
    deleteScene->setToolTip(
        QStringLiteral("Удалить текущую сцену; соседняя раскладка займёт её интервал"));
    // The button has no text, so assistive tools need an explicit name; the tooltip is a longer
    // explanation.
    deleteScene->setAccessibleName(QStringLiteral("Удалить текущую сцену"));
    connect(deleteScene, &QPushButton::clicked, this,
            [&smart] { smart.deleteSelectedSmartScene(); });
    sceneRow->addWidget(deleteScene);
    sceneRow->addStretch(1);
    sceneControls->addLayout(sceneRow);
    scenes = new SmartSceneList(this);
    // The list reports scenes by id, so its callbacks do not depend on row positions.
    scenes->onSelect = [&smart](const QUuid& id) { smart.selectSmartScene(id); };
    scenes->onConfirm = [&smart](const QUuid& id) { smart.confirmSmartScene(id); };
    sceneControls->addWidget(scenes);
    review = ExportViewStyle::note(
        QStringLiteral("Проверьте предложенные переходы: автоматика может спутать героя после "
                       "смены плана. Правки блоков относятся только к текущей сцене."),
        10, this);
    sceneControls->addWidget(review);
    column->addLayout(sceneControls);

    auto* heroRow = new QHBoxLayout;
    heroRow->setSpacing(8);
    findHeroes = Style::button(QStringLiteral("Найти героев"),
                               QStringLiteral("person.2.viewfinder"), 11, this);
    findHeroes->setToolTip(QStringLiteral(
        "Найти людей в начале текущей сцены или диапазона и собрать новую раскладку"));
    connect(findHeroes, &QPushButton::clicked, this, [&smart] { smart.findSmartSubjects(); });
    heroRow->addWidget(findHeroes);
    trackHeroes = Style::button({}, QStringLiteral("viewfinder"), 11, this);
    trackHeroes->setToolTip(
        QStringLiteral("Отслеживать героев в текущей сцене или на всём IN–OUT, если сцен нет"));
    trackHeroes->setAccessibleName(QStringLiteral("Отслеживать героев в блоках"));
    connect(trackHeroes, &QPushButton::clicked, this, [&smart] { smart.trackSmartSubjects(); });
    heroRow->addWidget(trackHeroes);
    heroRow->addStretch(1);
    column->addLayout(heroRow);

    QPushButton* webcam =
        Style::button(QStringLiteral("Вебкамера + контент"),
                      QStringLiteral("rectangle.topthird.inset.filled"), 11, this);
    webcam->setToolTip(QStringLiteral("Разместить вебкамеру и контент отдельными блоками. "
                                      "Добавленная запись камеры выбирается автоматически."));
    connect(webcam, &QPushButton::clicked, this, [&vertical] { vertical.configureWebcamLayout(); });
    column->addWidget(webcam);
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Первый блок имеет приоритет. При нечётном числе героев ему отводится "
                       "отдельная крупная часть."),
        10, this));

    // These controls share a container so that refresh() can disable them together when there are
    // fewer than two panels.
    controls = new QWidget(this);
    auto* controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    controlColumn->setSpacing(8);
    // Segment 0 means the priority panel is on top; refresh() uses the same mapping in the other
    // direction.
    priority = new SegmentedPicker(
        {QStringLiteral("Сверху"), QStringLiteral("Снизу")},
        [&vertical](int index) { vertical.setSmartPrimaryOnTop(index == 0); }, controls);
    priority->setAccessibleName(QStringLiteral("Расположение приоритетного блока"));
    for (int i = 0; i < 2; ++i)
        priority->segment(i).setFont(ExportViewStyle::font(10));
    controlColumn->addWidget(priority);
    auto* readoutRow = new QHBoxLayout;
    // Top share, signed shift and bottom share. The stretches before the second and third spread
    // them to the left, middle and right; the texts stay empty until refresh() fills them.
    for (int i = 0; i < 3; ++i) {
        QLabel* part = Style::label(
            {}, 10, i == 1 ? EditorTheme::secondary() : EditorTheme::primary(), controls);
        // Replaces the font that Style::label() has set: digits of equal width keep the readouts
        // steady while the balance changes.
        part->setFont(ExportViewStyle::monospacedFont(10));
        readouts.push_back(part);
        if (i > 0)
            readoutRow->addStretch(1);
        readoutRow->addWidget(part);
    }
    controlColumn->addLayout(readoutRow);
    FilledValueControl::Parameters parameters;
    parameters.title = QStringLiteral("Баланс блоков");
    parameters.symbol = QStringLiteral("rectangle.split.1x2");
    parameters.unit = QStringLiteral("%");
    // The value is the distance of the top share from an even split, in percentage points: -30 is
    // 20 % on top and 30 is 80 %.
    parameters.lower = -30;
    parameters.upper = 30;
    parameters.step = 1;
    balance = new FilledValueControl(parameters, controls);
    balance->setAccessibleName(QStringLiteral("Баланс верхней и нижней частей"));
    // The start and the end of an adjustment are reported apart from its values, which arrive
    // through onChange.
    balance->onEditingChanged = [&vertical](bool begins) {
        if (begins)
            vertical.beginStackedAdjustment();
        else
            vertical.endStackedAdjustment();
    };
    // Passes percentage points, not a fraction: 5 stands for a top share of 55 %.
    balance->onChange = [&vertical](double value) { vertical.setSmartTopBalance(value); };
    controlColumn->addWidget(balance);
    controlColumn->addWidget(ExportViewStyle::note(
        QStringLiteral("В плюс — больше места сверху, в минус — снизу."), 10, controls));
    column->addWidget(controls);

    // The cards have a box of their own, so rebuilt cards can simply be appended and still stay
    // above the add button.
    cardBox = new QWidget(this);
    cardColumn = new QVBoxLayout(cardBox);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(11);
    column->addWidget(cardBox);

    addPanel = Style::button(QStringLiteral("Добавить блок"), QStringLiteral("plus"), 11, this);
    connect(addPanel, &QPushButton::clicked, this, [&vertical] { vertical.addSmartPanel(); });
    column->addWidget(addPanel);
    column->addWidget(ExportViewStyle::note(
        QStringLiteral("Нажмите на блок в предпросмотре, чтобы выбрать его область в исходнике. "
                       "«Вписать» сохраняет всю область, «Заполнить» убирает поля обрезкой."),
        10, this));

    // Jobs are included because refresh() disables the block while the editor is busy.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    // A hidden page catches up with the playhead when it is shown.
    model.subscribe({Topic::transport}, this, [this] {
        if (isVisible())
            refreshTime();
    });
    // Gives the controls a consistent state from the default layout before the first showLayout().
    refresh();
}

void SmartLayoutInspector::showLayout(const SmartLayout& shown, std::optional<QUuid> scene) {
    // Compared before the fields are overwritten. `hasShown` lets the first call through even when
    // its layout equals the default one, as the cards have not been built yet.
    const bool changed = !hasShown || !(shown == layout) || scene != sceneID;
    hasShown = true;
    sceneID = scene;
    if (!changed)
        return;
    // Must be stored first, because rebuildCards() and refresh() both read it.
    layout = shown;
    rebuildCards();
    refresh();
}

void SmartLayoutInspector::rebuildCards() {
    // A card's own button may be what asked for this rebuild: it goes when control returns,
    // out of sight at once.
    for (SmartPanelCard* card : cardList) {
        card->hide();
        card->deleteLater();
    }
    cardList.clear();
    const int count = int(layout.panels.size());
    for (int i = 0; i < count; ++i) {
        // The callback below finds its panel by this copied id, since its position may differ by
        // the time it runs.
        const QUuid id = layout.panels[std::size_t(i)].id;
        auto* card = new SmartPanelCard(
            model, reframe, layout.panels[std::size_t(i)], i, count,
            [this, id](SmartFitMode mode) {
                // Edits a copy and sends the whole layout, so `layout` still holds what was last
                // shown. If the panel no longer exists, nothing is sent.
                SmartLayout changed = layout;
                for (SmartPanel& panel : changed.panels)
                    if (panel.id == id) {
                        panel.fit = mode;
                        // The scene id directs the edit to the scene on show; it is empty when the
                        // layout was shown without one.
                        reframe.vertical.setSmartLayout(changed, sceneID);
                        return;
                    }
            },
            cardBox);
        cardColumn->addWidget(card);
        cardList.push_back(card);
    }
}

void SmartLayoutInspector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshTime();
}

void SmartLayoutInspector::refresh() {
    // Disabling the block also disables its children. When it is enabled again, Qt keeps those
    // disabled that were switched off individually, such as the add button.
    setEnabled(!model.isBusy() && !model.selectionAudioOnly);
    const double top = layout.resolvedTopFraction();
    // With fewer than two panels there is nothing to order or balance.
    controls->setEnabled(layout.panels.size() >= 2);
    priority->setCurrent(layout.resolvedPrimaryOnTop() ? 0 : 1);
    // asprintf() reads its format as UTF-8, so the Cyrillic text is fine here, and "%%" prints one
    // percent sign.
    readouts[0]->setText(QString::asprintf("Верх %.0f %%", top * 100));
    // The plus flag always prints a sign: 0.55 gives "+5", 0.4 gives "-10" and an even split "+0".
    readouts[1]->setText(QString::asprintf("%+.0f", (top - 0.5) * 100));
    readouts[2]->setText(QString::asprintf("Низ %.0f %%", (1 - top) * 100));
    // The same unit as the control's range: a top share of 0.55 sets 5.
    balance->setValue((top - 0.5) * 100);
    balance->setAccessibleDescription(QStringLiteral("Верх %1 процентов, низ %2 процентов")
                                          .arg(std::lround(top * 100))
                                          .arg(std::lround((1 - top) * 100)));
    // Allows adding up to a sixth panel; with six the button is off.
    addPanel->setEnabled(layout.panels.size() <= 5);

    const std::vector<SmartScene> list = reframe.vertical.smartScenes();
    const bool hasScenes = !list.empty();
    deleteScene->setVisible(hasScenes);
    scenes->setVisible(hasScenes);
    review->setVisible(hasScenes);
    // Has to come after the visibility changes above, because refreshTime() fills the scene list
    // only if it is not hidden.
    refreshTime();
}

void SmartLayoutInspector::refreshTime() {
    const double now = model.currentTime;
    // Both bounds are strict: with IN at 10 and OUT at 20 the button works between 10.05 and
    // 19.95. A range of 0.1 seconds or less never enables it.
    newScene->setEnabled(now > model.inPoint + sceneSplitMargin &&
                         now < model.outPoint - sceneSplitMargin);
    // The player's cursor, not the editing time, marks the active scene.
    std::optional<QUuid> active;
    const std::optional<VerticalReframe>& plan =
        model.selectionValue(FeatureTable::entry<VerticalReframe>());
    // Each level may be absent and is checked before the next is read; if one is, or no scene is
    // found at this time, `active` stays empty.
    if (plan && plan->stackedLayout && plan->stackedLayout->smart)
        if (const SmartScene* scene = plan->stackedLayout->smart->sceneAt(now))
            active = scene->id;
    // isVisibleTo() asks whether the list would show if this block did. isVisible() would be false
    // while the block itself is hidden, and a refresh at that time would leave the list outdated.
    if (scenes->isVisibleTo(this))
        scenes->setScenes(reframe.vertical.smartScenes(), active);
    // The cards depend on the playhead too, so they are updated with it without being rebuilt.
    for (SmartPanelCard* card : cardList)
        card->refreshTime();
}

} // namespace morvane
