/*
 * Shows the export page: what blocks the export, what file will be written, where it starts, and
 * the buttons that begin it. The constructor builds the widgets once; after that refresh()
 * rewrites their text and visibility from the model whenever the document, selection or jobs topic
 * fires. Clicks go to the model, not to the widgets, and the page follows through refresh(). The
 * helper functions at the top choose the badge, the format note and the page that fixes a refusal.
 */
#include "export/ExportSection.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SegmentedPicker.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "export/OperationProgressView.h"
#include "export/editing/ExportEditing.h"
#include "reframe/VerticalLayoutMode.h"
#include "reframe/editing/VerticalReframeEditing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

// A lead-in shorter than this counts as a start at IN.
constexpr double leadInThreshold = 0.0005;

// The mode the selection's export is written in, whatever the picker holds: a plain stream copy
// is lossless, every other export starts at IN and is written anew.
ExportMode writtenMode(const EditorViewModel& model) {
    return model.exporting().isPlainStreamCopy() ? ExportMode::lossless : ExportMode::precise;
}

// The fixed export mode, when something other than the picker fixes it: the badge's symbol and
// text. A feature acting on the export shows the section where it is edited; a re-encode that
// no feature asks for (muted sound, an edited main track) while the picker holds the lossless
// mode shows the precise mode. A sound-only selection keeps the picker for the list's videos.
std::optional<std::pair<QString, QString>> modeBadge(const EditorViewModel& model) {
    // Starts with its own separator so that it can be appended to a name: the vertical section
    // gives "9:16", then " · ", then the precise mode's title.
    const QString precise = QStringLiteral(" · ") + title(ExportMode::precise);
    // A feature is looked for before the picker's value is compared, so its section's badge wins
    // over the general precise badge.
    if (const FeatureTableEntry* feature = model.exporting().modeFeature()) {
        const std::optional<InspectorSection> section = feature->section();
        if (!section)
            return std::pair(QStringLiteral("film"), title(ExportMode::precise));
        const QString icon = InspectorSections::icon(*section);
        switch (*section) {
        // With only sound selected the badge names the codec in place of the precise mode.
        case InspectorSection::audio:
            return std::pair(icon, model.selectionAudioOnly
                                       ? QStringLiteral("Аудиомикс · AAC")
                                       : QStringLiteral("Аудиомикс") + precise);
        case InspectorSection::vertical:
            return std::pair(icon, QStringLiteral("9:16") + precise);
        case InspectorSection::dynamic:
            return std::pair(icon, QStringLiteral("Динамический текст") + precise);
        default:
            return std::pair(icon, InspectorSections::title(*section) + precise);
        }
    }
    // Reached when no feature fixes the mode. If the picker already holds the precise mode there
    // is nothing to correct, and the picker stays in view.
    if (!model.selectionAudioOnly && model.exportMode == ExportMode::lossless &&
        writtenMode(model) == ExportMode::precise)
        return std::pair(QStringLiteral("film"), title(ExportMode::precise));
    // An empty result makes refresh() show the picker instead of the badge.
    return std::nullopt;
}

// The note on a file whose mode a feature fixes, by the section where the feature is edited.
QString modeNote(const VerticalReframeEditing& vertical,
                 const std::optional<InspectorSection>& section) {
    // A feature without a section gets the same general text as a section that has no case below.
    if (!section)
        return detailText(ExportMode::precise);
    switch (*section) {
    case InspectorSection::audio:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Добавленные аудиодорожки "
                              "смешиваются с основным звуком; громкость и приглушение "
                              "сохраняются в экспорте.");
    case InspectorSection::text:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Текст, оформление и анимация "
                              "сохраняются в изображении видео.");
    case InspectorSection::autoZoom:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Автоприближение применяется в "
                              "заданных интервалах вместе с другими эффектами.");
    case InspectorSection::blur:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Коррекция объекта и фона "
                              "применяется к сохранённым областям и интервалам.");
    case InspectorSection::subtitles:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT, субтитры встроены в "
                              "изображение и останутся видны в любом плеере.");
    case InspectorSection::media:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Вставленные фото, видео и "
                              "фрагменты вебкамеры встраиваются в изображение; звук вставленных "
                              "видео смешивается с основным.");
    case InspectorSection::dynamic:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Секундомер, обратный отсчёт и "
                              "счётчик сохраняются в изображении видео.");
    case InspectorSection::speed:
        return QStringLiteral("MP4 · H.264 / AAC. Точные IN–OUT. Видео и звук идут с заданной "
                              "скоростью: длительность файла считается по ней.");
    case InspectorSection::vertical:
        // The vertical section has two notes: the stacked layout speaks of two halves, any other
        // layout of a frame that moves along its path. This is the one place where the `vertical`
        // argument is read.
        if (vertical.verticalLayoutMode() == VerticalLayoutMode::stacked)
            return QStringLiteral("Вертикальный MP4 · H.264 / AAC. Точные IN–OUT, две половины "
                                  "с выбранным положением и масштабом.");
        return QStringLiteral("Вертикальный MP4 · H.264 / AAC. Точные IN–OUT, плавное движение "
                              "кадра по сохранённой траектории.");
    default:
        return detailText(ExportMode::precise);
    }
}

// The page where an engine refusal is fixed, with the button that leads there; no button for a
// refusal that no page fixes.
std::pair<QString, InspectorSection> pageOf(FragmentExportError::Case refusal) {
    // Once a page is set, later entries are skipped, so the order of the feature table decides
    // when two features name the same refusal.
    std::optional<InspectorSection> page;
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (!page && entry->refusal() == refusal)
            page = entry->refusalPage();
    if (!page)
        return {QString(), InspectorSection::file};
    // A page gets a button only if it has a text here. A feature that names a new refusal page
    // needs a case of its own, or its refusal is shown without a button.
    switch (*page) {
    case InspectorSection::audio:
        return {QStringLiteral("Перейти к аудио"), *page};
    case InspectorSection::blur:
        return {QStringLiteral("Перейти к размытию"), *page};
    case InspectorSection::media:
        return {QStringLiteral("Перейти к медиа"), *page};
    case InspectorSection::autoZoom:
        return {QStringLiteral("Перейти к автоприближению"), *page};
    case InspectorSection::text:
        return {QStringLiteral("Перейти к тексту"), *page};
    default:
        // The page beside an empty text is a filler: setIssue() hides a button without text, so
        // this page is not opened from it.
        return {QString(), InspectorSection::file};
    }
}

QLabel* label(double size, QWidget* parent) {
    auto* text = new QLabel(parent);
    text->setFont(ExportViewStyle::font(size));
    text->setWordWrap(true);
    return text;
}

} // namespace

// The parameter `model` hides the member of the same name throughout the body, which is why the
// lambdas, capturing just `this`, write this->model.
ExportSection::ExportSection(EditorViewModel& model, VerticalReframeEditing& verticalComponent,
                             QWidget* parent)
    : QWidget(parent), model(model), vertical(verticalComponent) {
    setObjectName(QStringLiteral("exportSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(14);

    // The heading, the refusal lines and the format note.
    auto* section = new QVBoxLayout;
    section->setSpacing(14);
    section->addWidget(ExportViewStyle::sectionTitle(QStringLiteral("ЭКСПОРТ"),
                                                     QStringLiteral("arrow.down.to.line"), this));
    // One line for each readiness provider and a last one for the engine's refusal: three
    // providers give four lines, with the engine at index 3. refresh() pairs lines and providers
    // by index, so the number and order of providers must stay as they were at construction.
    issues.resize(model.exporting().readinessProviders().size() + 1);
    for (std::size_t index = 0; index < issues.size(); ++index) {
        IssueLine& line = issues[index];
        line.box = new QWidget(this);
        auto* column = new QVBoxLayout(line.box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* row =
            ExportViewStyle::symbolLabel(QStringLiteral("exclamationmark.circle"), QString(), 11,
                                         ExportViewStyle::warning(), QFont::Normal, line.box);
        // The text label is found by its object name, so symbolLabel has to go on naming it "text"
        // for setIssue() to have a label to write to.
        line.text = row->findChild<QLabel*>(QStringLiteral("text"));
        line.button = new QPushButton(line.box);
        // Captures the index rather than the page, because setIssue() stores a new page on each
        // refresh. The click then opens the page that belongs to the message on screen.
        connect(line.button, &QPushButton::clicked, this,
                [this, index] { this->model.showInspectorSection(issues[index].page); });
        column->addWidget(row);
        column->addWidget(line.button, 0, Qt::AlignLeft);
        section->addWidget(line.box);
    }

    formatBox = new QWidget(this);
    auto* formatColumn = new QVBoxLayout(formatBox);
    formatColumn->setContentsMargins(0, 0, 0, 0);
    formatColumn->setSpacing(8);
    auto* formatRow = new QHBoxLayout;
    formatIcon = new QLabel(formatBox);
    formatLabel = new QLabel(formatBox);
    formatLabel->setObjectName(QStringLiteral("formatTitle"));
    formatLabel->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    formatRow->addWidget(formatIcon);
    formatRow->addWidget(formatLabel, 1);
    formatColumn->addLayout(formatRow);
    format = label(11, formatBox);
    format->setObjectName(QStringLiteral("formatNote"));
    format->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    formatColumn->addWidget(format);
    codecLine = new QLabel(formatBox);
    codecLine->setFont(ExportViewStyle::monospacedFont(10));
    codecLine->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    formatColumn->addWidget(codecLine);
    analyzing = new QWidget(formatBox);
    auto* analyzingRow = new QHBoxLayout(analyzing);
    analyzingRow->setContentsMargins(0, 0, 0, 0);
    analyzingRow->setSpacing(8);
    auto* spinner = new QProgressBar(analyzing);
    // An equal minimum and maximum of 0 turn the bar into a busy indicator, as the length of the
    // analysis is not given here.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(40);
    spinner->setTextVisible(false);
    analyzingRow->addWidget(spinner);
    analyzingRow->addWidget(
        ExportViewStyle::note(QStringLiteral("Определяю границы…"), 10, analyzing), 1);
    formatColumn->addWidget(analyzing);
    keyframeNotes = label(10, formatBox);
    keyframeNotes->setObjectName(QStringLiteral("keyframeNotes"));
    keyframeNotes->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    formatColumn->addWidget(keyframeNotes);
    reanalyze = new QPushButton(QStringLiteral("Повторить анализ"), formatBox);
    connect(reanalyze, &QPushButton::clicked, this, [this] { this->model.reanalyzeKeyframes(); });
    formatColumn->addWidget(reanalyze, 0, Qt::AlignLeft);
    section->addWidget(formatBox);
    outer->addLayout(section);

    // The mode, the summary and the buttons.
    auto* actions = new QVBoxLayout;
    actions->setSpacing(10);
    modeBox = new QWidget(this);
    auto* modeColumn = new QVBoxLayout(modeBox);
    modeColumn->setContentsMargins(0, 0, 0, 0);
    modeColumn->setSpacing(7);
    auto* modeCaption = new QLabel(QStringLiteral("Режим видео"), modeBox);
    modeCaption->setFont(ExportViewStyle::font(10, QFont::Medium));
    modeCaption->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    modeColumn->addWidget(modeCaption);
    badge = new QWidget(modeBox);
    badge->setObjectName(QStringLiteral("modeBadge"));
    // Lets a plain QWidget paint the background from its style sheet. The selector below names the
    // object, so the rule does not spread to the icon and text inside; the object name and the
    // selector must change together.
    badge->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the alpha in the color's name. The default form drops it, and the faint tint
    // would become a solid accent block.
    badge->setStyleSheet(
        QStringLiteral("#modeBadge { background: %1; border-radius: 6px; }")
            .arg(EditorTheme::withOpacity(EditorTheme::accent(), 0.08).name(QColor::HexArgb)));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 8, 8, 8);
    auto* badgeIcon = new QLabel(badge);
    // The icon label has no member of its own; refresh() finds it by this name.
    badgeIcon->setObjectName(QStringLiteral("badgeIcon"));
    badgeText = new QLabel(badge);
    badgeText->setFont(ExportViewStyle::font(12, QFont::Medium));
    badgeText->setStyleSheet(ExportViewStyle::textColor(EditorTheme::accent()));
    badgeRow->addWidget(badgeIcon);
    badgeRow->addWidget(badgeText, 1);
    modeColumn->addWidget(badge);
    QStringList titles;
    // The titles follow allExportModes, and the picker's index is used below to look up the same
    // array, so the two cannot drift apart when a mode is added or moved.
    for (const ExportMode each : allExportModes)
        titles.append(title(each));
    picker = new SegmentedPicker(
        titles,
        [this](int index) {
            // Goes through exporting() instead of writing model.exportMode here, so the picker
            // shares one way of changing the mode with other callers of setExportMode().
            this->model.exporting().setExportMode(allExportModes[std::size_t(index)]);
        },
        modeBox);
    picker->setAccessibleName(QStringLiteral("Режим видео"));
    picker->setToolTip(QStringLiteral("Без потерь — от предыдущего ключевого кадра. Точный срез — "
                                      "выбранные границы с перекодированием. Применяется к "
                                      "видеофрагментам."));
    modeColumn->addWidget(picker);

    summary = new QWidget(modeBox);
    summary->setObjectName(QStringLiteral("exportSummary"));
    summary->setAttribute(Qt::WA_StyledBackground);
    summary->setStyleSheet(
        QStringLiteral("#exportSummary { background: %1; border-radius: 6px; }")
            .arg(EditorTheme::withOpacity(EditorTheme::background(), 0.6).name(QColor::HexArgb)));
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(10, 10, 10, 10);
    summaryColumn->setSpacing(6);
    // This note and summaryLines below take turns: the note stands in while the start of a
    // lossless export is not yet known.
    pending = ExportViewStyle::note(QString(), 10, summary);
    summaryColumn->addWidget(pending);
    // The rows sit in one widget so that refresh() can hide them all with a single call.
    summaryLines = new QWidget(summary);
    auto* lines = new QVBoxLayout(summaryLines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(6);
    auto* startRow = new QHBoxLayout;
    startTitle = new QLabel(summaryLines);
    startTitle->setFont(ExportViewStyle::font(11));
    startTitle->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    startTime = new QLabel(summaryLines);
    startTime->setObjectName(QStringLiteral("effectiveStart"));
    startTime->setFont(ExportViewStyle::monospacedFont(11));
    startRow->addWidget(startTitle);
    startRow->addStretch(1);
    startRow->addWidget(startTime);
    lines->addLayout(startRow);
    auto* leadRow = new QHBoxLayout;
    leadIn = new QLabel(summaryLines);
    leadIn->setObjectName(QStringLiteral("leadIn"));
    leadIn->setFont(ExportViewStyle::monospacedFont(10));
    eye = new QPushButton(summaryLines);
    eye->setObjectName(QStringLiteral("exportStart"));
    eye->setFlat(true);
    eye->setIcon(QIcon(
        SymbolIcons::pixmap(QStringLiteral("eye"), QSizeF(13, 13), EditorTheme::accent(), 2)));
    eye->setToolTip(QStringLiteral("Показать фактический первый кадр и его место на таймлайне"));
    eye->setAccessibleName(QStringLiteral("Показать фактический первый кадр"));
    connect(eye, &QPushButton::clicked, this,
            [this] { this->model.exporting().showExportStart(); });
    leadRow->addWidget(leadIn);
    leadRow->addStretch(1);
    leadRow->addWidget(eye);
    lines->addLayout(leadRow);
    exportLength = new QLabel(summaryLines);
    exportLength->setFont(ExportViewStyle::monospacedFont(10));
    exportLength->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    lines->addWidget(exportLength);
    summaryColumn->addWidget(summaryLines);
    modeColumn->addWidget(summary);
    soundOnlyNote = ExportViewStyle::note(
        QStringLiteral("Для видеофрагментов очереди. Звук копируется отдельно по аудиопакетам."),
        10, modeBox);
    modeColumn->addWidget(soundOnlyNote);
    actions->addWidget(modeBox);

    // Progress and buttons are neighbors in the same column and are shown in turn, so a running
    // job appears where the buttons were.
    progress = new OperationProgressView(model, this);
    actions->addWidget(progress);
    buttons = new QWidget(this);
    auto* buttonColumn = new QVBoxLayout(buttons);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    buttonColumn->setSpacing(10);
    mainButton = new QPushButton(buttons);
    mainButton->setObjectName(QStringLiteral("exportSelection"));
    mainButton->setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("arrow.down.to.line"),
                                                  QSizeF(14, 14), EditorTheme::background(), 2)));
    // Reversing the direction puts the icon after the text.
    mainButton->setLayoutDirection(Qt::RightToLeft);
    mainButton->setMinimumHeight(36);
    AccentButtonStyle::apply(*mainButton);
    connect(mainButton, &QPushButton::clicked, this,
            [this] { this->model.exporting().presentExportPanel(); });
    buttonColumn->addWidget(mainButton);
    listButton = new QPushButton(buttons);
    listButton->setObjectName(QStringLiteral("exportAll"));
    // The same call serves separate and joined export. The choice between them shows here just in
    // the label and the enabled state that refresh() sets.
    connect(listButton, &QPushButton::clicked, this,
            [this] { this->model.exporting().presentBatchExportPanel(); });
    buttonColumn->addWidget(listButton);
    caption = ExportViewStyle::note(QString(), 10, buttons);
    caption->setObjectName(QStringLiteral("exportCaption"));
    caption->setAlignment(Qt::AlignHCenter);
    buttonColumn->addWidget(caption);
    actions->addWidget(buttons);
    outer->addLayout(actions);

    // Subscribing and the first refresh() come last, since refresh() writes to the widgets created
    // above. The direct call fills the page before any topic has fired.
    model.subscribe({Topic::document, Topic::selection, Topic::jobs}, this, [this] { refresh(); });
    refresh();
}

// Provider lines come first, in provider order, and the engine's line is last. The index must lie
// between 0 and the number of providers, both included.
QLabel& ExportSection::issueLine(int index) {
    return *issues[index].text;
}

// Uses the same index as issueLine(). The button exists even while it is hidden, so its visibility
// has to be asked separately.
QPushButton& ExportSection::issueButton(int index) {
    return *issues[index].button;
}

// Asks the same modeBadge() as refresh(), so the answer matches the badge on screen. It is empty
// while the picker is shown in the badge's place.
std::optional<QString> ExportSection::modeBadgeText(const EditorViewModel& model) {
    const auto badge = modeBadge(model);
    return badge ? std::optional(badge->second) : std::nullopt;
}

// Sound is judged by whether the selection has a mix, video by whether it is a plain stream copy.
// The picker's value is not consulted, so the caption stays right when a feature forces a
// re-encode.
QString ExportSection::captionText(const EditorViewModel& model) {
    const QString where = QStringLiteral(" · сохранение на компьютере");
    if (model.selectionAudioOnly)
        return (model.exporting().hasVideoAudio() ? QStringLiteral("Сведённый звук")
                                                  : QStringLiteral("Исходный звук")) +
               where;
    return (model.exporting().isPlainStreamCopy() ? QStringLiteral("Исходное качество")
                                                  : QStringLiteral("Точные границы")) +
           where;
}

// An empty optional hides the whole line, and an empty button text hides just the button. The page
// is stored in either case, because the click handler reads it from the line.
void ExportSection::setIssue(IssueLine& line, const std::optional<QString>& text,
                             const QString& button, InspectorSection page) {
    line.box->setVisible(text.has_value());
    line.text->setText(text.value_or(QString()));
    line.button->setText(button);
    line.button->setVisible(!button.isEmpty());
    line.page = page;
}

// Works out the whole page from the model and carries nothing over from the last call, so it may
// run any number of times and for any of the subscribed topics. A widget that one branch changes
// must be set in the others too, or hidden.
void ExportSection::refresh() {
    const bool busy = model.isBusy();
    const bool audioOnly = model.selectionAudioOnly;
    const bool hasSource = model.sourceURL->has_value();

    const std::vector<ExportReadinessProvider>& providers = model.exporting().readinessProviders();
    for (std::size_t index = 0; index < providers.size(); ++index)
        setIssue(issues[index], providers[index].selectionIssue(), providers[index].button,
                 providers[index].page);
    // The refusal's case picks the button and page, while the text of the line comes from
    // selectionEngineIssue(). With no refusal the button text is empty and the button is hidden.
    const auto refusal = model.exporting().selectionEngineRefusal();
    const auto [button, page] =
        refusal ? pageOf(*refusal) : std::pair(QString(), InspectorSection::file);
    setIssue(issues.back(), model.exporting().selectionEngineIssue(), button, page);

    // The note on the file that will be written.
    QString title;
    // A title, codec or extra left empty hides its widget further down, so each branch sets just
    // what it wants shown.
    QString icon;
    QString note;
    QString codec;
    QString extra;
    bool showsAnalyzing = false;
    bool showsReanalyze = false;
    double noteSize = 11;
    // The order of the branches matters. A mix is tested first, then sound that must be encoded
    // anew, so the third sound branch is left with the plain copy. Video comes after that: a
    // feature that fixes the mode, then the mode that will be written.
    if (audioOnly && model.exporting().hasVideoAudio()) {
        title = QStringLiteral("Аудиомикс · AAC / M4A");
        icon = QStringLiteral("waveform");
        note = QStringLiteral("Основной звук и добавленные дорожки смешиваются с заданной "
                              "громкостью и приглушением. Аудио кодируется заново в пределах "
                              "IN–OUT.");
    } else if (const ClipSegment selection = model.exporting().selectionExportSegment();
               audioOnly && !model.exporting().copiesSoundOnly(selection)) {
        title = QStringLiteral("Звук · AAC / M4A");
        icon = QStringLiteral("waveform");
        // A sound-only fragment goes through the per-frame path only for its speed effects.
        note = selection.requiresNativeEffectsExport()
                   ? QStringLiteral("Звук кодируется заново в пределах IN–OUT и идёт с заданной "
                                    "скоростью: длительность файла считается по ней.")
                   : QStringLiteral("Звук смонтированной основной дорожки кодируется заново в "
                                    "пределах IN–OUT.");
    } else if (audioOnly) {
        title = QStringLiteral("Только активная аудиодорожка");
        icon = QStringLiteral("waveform");
        note = QStringLiteral("Исходный кодек без перекодирования. Границы по аудиопакетам, без "
                              "добавления начала видеоключевого кадра.");
        // A track with the codec "aac" and the extension "m4a" reads "AAC → .m4a". Without a
        // selected track the line stays empty and is hidden.
        if (const auto track = model.selectedAudioTrack())
            codec = track->codec.toUpper() + QStringLiteral(" → .") + track->fileExtension();
    } else if (const FeatureTableEntry* feature = model.exporting().modeFeature()) {
        // Title and icon stay empty here, so the heading row disappears; the badge below already
        // names the feature.
        note = modeNote(vertical, feature->section());
    } else {
        // Uses the mode the file will be written in, not the picker's, so the note describes the
        // real result when the two differ.
        const ExportMode written = writtenMode(model);
        note = detailText(written);
        noteSize = 12;
        if (written == ExportMode::lossless) {
            // Three states: analysis running, keyframes known, and none found, which offers the
            // analysis again. The running state is tested first, so keyframes from an earlier pass
            // do not bring up the notes while a new one is under way.
            if (model.isAnalyzingKeyframes)
                showsAnalyzing = true;
            else if (!model.keyframes->empty())
                extra = QStringLiteral("Жёлтые ромбы на таймлайне — ключевые кадры. Отметка "
                                       "«СТАРТ» и подсветка до IN показывают добавленное "
                                       "начало.\nКонец может отличаться на несколько кадров "
                                       "из-за структуры исходного файла.");
            else
                showsReanalyze = true;
        } else {
            title = QStringLiteral("MP4 · H.264 · AAC");
            icon = QStringLiteral("film");
            extra = QStringLiteral("Встроенные в исходник дорожки субтитров, главы и "
                                   "дополнительные видеопотоки не переносятся. HDR "
                                   "конвертируется без гарантии сохранения цвета.");
        }
    }
    // The title's text doubles as the flag for the smaller, lighter font. This literal must equal
    // the one assigned above, or the heading silently falls back to size 12 medium.
    const bool preciseTitle = title == QStringLiteral("MP4 · H.264 · AAC");
    formatLabel->setText(title);
    formatLabel->setFont(ExportViewStyle::font(preciseTitle ? 11 : 12,
                                               preciseTitle ? QFont::Normal : QFont::Medium));
    // The empty pixmap clears an icon left from the previous refresh.
    formatIcon->setPixmap(
        icon.isEmpty() ? QPixmap()
                       : SymbolIcons::pixmap(icon, QSizeF(13, 13), EditorTheme::accent(), 2));
    formatLabel->setVisible(!title.isEmpty());
    formatIcon->setVisible(!title.isEmpty());
    format->setText(note);
    format->setFont(ExportViewStyle::font(noteSize));
    codecLine->setText(codec);
    codecLine->setVisible(!codec.isEmpty());
    analyzing->setVisible(showsAnalyzing);
    keyframeNotes->setText(extra);
    keyframeNotes->setVisible(!extra.isEmpty());
    reanalyze->setVisible(showsReanalyze);
    // A new analysis needs ffprobe and must not start beside a running job.
    reanalyze->setEnabled(!busy && model.tools->ffprobe.has_value());

    // The mode and the summary.
    modeBox->setVisible(hasSource);
    // The badge and the picker exclude each other: exactly one of them is visible inside the box.
    const auto fixed = modeBadge(model);
    badge->setVisible(fixed.has_value());
    if (fixed) {
        badgeText->setText(fixed->second);
        badge->findChild<QLabel*>(QStringLiteral("badgeIcon"))
            ->setPixmap(
                SymbolIcons::pixmap(fixed->first, QSizeF(13, 13), EditorTheme::accent(), 2));
    }
    picker->setVisible(!fixed);
    // Relies on allExportModes listing the lossless mode at 0 and the precise mode at 1, the order
    // in which the constructor gave the picker its titles.
    picker->setCurrent(model.exportMode == ExportMode::precise ? 1 : 0);
    picker->setEnabled(!busy);
    summary->setVisible(!audioOnly);
    // With only sound selected the mode still concerns the videos in the list, so this note
    // replaces the summary while the mode control stays.
    soundOnlyNote->setVisible(audioOnly);
    const bool plain = model.exporting().isPlainStreamCopy();
    // Only a plain copy waits for keyframes, because its start depends on them. A precise export
    // starts at IN, so its summary appears at once even when no keyframes are known.
    const bool waiting = plain && (model.isAnalyzingKeyframes || model.keyframes->empty());
    pending->setVisible(waiting);
    summaryLines->setVisible(!waiting);
    if (waiting) {
        pending->setText(
            model.isAnalyzingKeyframes
                ? QStringLiteral("Определяю фактический старт…")
                : QStringLiteral("Для старта без потерь нужен анализ ключевых кадров"));
    } else {
        const double lead = model.addedPrefixDuration();
        // A lead of 0.0004 is below the threshold and reads as a start on the keyframe; a lead of
        // 1.25 is shown with a plus sign in the lead-in color.
        const bool hasLead = lead > leadInThreshold;
        startTitle->setText(plain ? QStringLiteral("Фактический старт")
                                  : QStringLiteral("Начало по IN"));
        startTime->setText(TimecodeFormatter::string(model.effectiveInPoint(), true));
        startTime->setStyleSheet(ExportViewStyle::textColor(hasLead ? ExportViewStyle::leadIn()
                                                                    : EditorTheme::accent()));
        if (hasLead)
            leadIn->setText(u'+' + TimecodeFormatter::string(lead, true) +
                            QStringLiteral(" до IN"));
        else
            leadIn->setText(plain ? QStringLiteral("IN на ключевом кадре")
                                  : QStringLiteral("Выбранные границы"));
        // The label holds either a timecode or words, so font and color are set on each pass;
        // otherwise the look of the previous state would remain.
        leadIn->setFont(hasLead ? ExportViewStyle::monospacedFont(10) : ExportViewStyle::font(10));
        leadIn->setStyleSheet(ExportViewStyle::textColor(hasLead ? ExportViewStyle::leadIn()
                                                                 : EditorTheme::secondary()));
        exportLength->setText(QStringLiteral("Длительность ≈ ") +
                              TimecodeFormatter::string(model.exportedDuration(), true));
        // Set just in this branch: while waiting, the button is hidden together with summaryLines.
        eye->setEnabled(!busy);
    }

    // The buttons, or the running job's progress in their place.
    const bool running = OperationProgressView::hasOperationProgress(model);
    // The progress view is refreshed even when hidden, so its content is up to date whenever it
    // comes into view.
    progress->setVisible(running);
    progress->refresh();
    buttons->setVisible(!running);
    mainButton->setText(audioOnly ? QStringLiteral("Экспортировать звук")
                                  : QStringLiteral("Экспортировать"));
    mainButton->setEnabled(model.exporting().canExport());
    const qsizetype count = qsizetype(model.segments->size());
    const bool joined = model.fragmentExportMode == FragmentExportMode::joined;
    // Hidden for an empty list, so a count of 0 is never shown. With three fragments the label
    // ends in "(3)".
    listButton->setVisible(count > 0);
    listButton->setText((joined ? QStringLiteral("Объединить фрагменты (")
                                : QStringLiteral("Экспортировать все (")) +
                        QString::number(count) + u')');
    // Joining and separate export have their own conditions, so the button must ask the one that
    // matches its label.
    listButton->setEnabled(joined ? model.exporting().canJoinedExport()
                                  : model.exporting().canBatchExport());
    caption->setText(captionText(model));
}

} // namespace morvane
