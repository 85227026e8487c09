/*
 * Builds the set-up dialog's widgets once, then repaints them from the state that the speech
 * component publishes. Button clicks only call that component's commands. The result comes back
 * when the editor model announces a change under its jobs or document topic, and refresh then
 * rewrites the rows, notes, progress, error and buttons and fits the window's size to them. Escape
 * and the close button also go through the component, so the dialog does not hide itself.
 */
#include "speech/views/MachineSetupView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorViewModel.h"
#include "speech/MachineSetupService.h"
#include "speech/SpeechRuntimeSettings.h"
#include "speech/editing/SpeechRuntimeEditing.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace morvane {

namespace {

constexpr int errorBoxHeight = 140;

// Sizes are in device-independent pixels.
QFont textFont(int size, QFont::Weight weight = QFont::Normal) {
    // Starting from the application's font keeps its family. The pixel size replaces the size that
    // font came with.
    QFont result = QApplication::font();
    result.setPixelSize(size);
    result.setWeight(weight);
    return result;
}

QFont monospaced(int size) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    result.setPixelSize(size);
    return result;
}

QString colorStyle(const QColor& color) {
    // HexArgb writes the colour as #AARRGGBB, so a translucent colour keeps its opacity in the
    // style sheet. The plain name() would drop it.
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

// The parent owns the label. Word wrap makes its height depend on its width, which refresh relies
// on when it measures the error text and the whole window.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    result->setStyleSheet(colorStyle(color));
    result->setWordWrap(true);
    return result;
}

QPixmap symbol(const QString& name, double size, const QColor& color, const QWidget& widget) {
    // The device pixel ratio of the target widget is passed along so that the pixmap has enough
    // pixels on a scaled display.
    return SymbolIcons::pixmap(name, QSizeF(size, size), color, widget.devicePixelRatioF());
}

// The detail of a row: at most two lines, the whole text as its tooltip.
QString twoLines(const QString& text, const QLabel& label, int width) {
    // Measures with the label's own font, so the font must be set before this runs. The height of
    // 10000 is just room for the wrapped text; only the resulting height is compared with two line
    // spacings.
    const QFontMetrics metrics(label.font());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
    if (bounds.height() <= 2 * metrics.lineSpacing())
        return text;
    QString shortened = text;
    // Drops one character at a time and measures again with the ellipsis attached, so the ellipsis
    // itself cannot push the text onto a third line. If nothing fits, the loop ends on an empty
    // string and the result is the ellipsis alone.
    while (!shortened.isEmpty() &&
           metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shortened + u'…')
                   .height() > 2 * metrics.lineSpacing())
        shortened.chop(1);
    return shortened + u'…';
}

} // namespace

MachineSetupView::MachineSetupView(EditorViewModel& editor, SpeechRuntimeEditing& speechComponent,
                                   QWidget* parent)
    : QDialog(parent), model(editor), speech(speechComponent) {
    setObjectName(QStringLiteral("machineSetup"));
    setWindowTitle(QStringLiteral("Подготовить этот компьютер"));
    // Here width is the class constant 540, which hides QWidget::width(). The same holds in
    // showRow and refresh. The last lines of refresh replace this limit with a fixed size that may
    // be wider.
    setFixedWidth(width);
    setAutoFillBackground(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, EditorTheme::surface());
    setPalette(colors);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* headerIcon = new QLabel(this);
    headerIcon->setPixmap(
        symbol(QStringLiteral("desktopcomputer.and.arrow.down"), 30, EditorTheme::accent(), *this));
    header->addWidget(headerIcon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Подготовить этот компьютер"),
                            textFont(23, QFont::DemiBold), EditorTheme::primary(), this));
    titles->addWidget(label(QStringLiteral("Общие компоненты с Quenlet · затем работа локально"),
                            textFont(11), EditorTheme::secondary(), this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    column->addWidget(label(QStringLiteral("Тромбалка установит недостающие инструменты для видео "
                                           "и локального распознавания речи. Уже готовые "
                                           "компоненты используются повторно."),
                            textFont(13), EditorTheme::secondary(), this));

    // The component card.
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("componentCard"));
    // The selector names the card's object name, so the background and rounded corners apply to
    // the card and are not inherited by the labels and dividers inside it.
    card->setStyleSheet(QStringLiteral("#componentCard { background: %1; border-radius: 8px; }")
                            .arg(EditorTheme::raised().name()));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 10, 14, 10);
    cardColumn->setSpacing(8);
    // Three rows with a divider before the second and the third. The card's layout must already
    // exist, because makeRow adds its line to it.
    for (int index = 0; index < 3; ++index) {
        if (index > 0) {
            auto* divider = new QFrame(card);
            divider->setFixedHeight(1);
            divider->setStyleSheet(
                QStringLiteral("background: %1;").arg(EditorTheme::line().name(QColor::HexArgb)));
            cardColumn->addWidget(divider);
        }
        rows[index] = makeRow(card);
    }
    // The order is a contract: mediaRow, runtimeRow and modelRow in the header, and the calls to
    // showRow in refresh, use these same indexes.
    rows[0].title->setText(QStringLiteral("FFmpeg и FFprobe"));
    rows[1].title->setText(QStringLiteral("Среда распознавания речи"));
    rows[2].title->setText(QStringLiteral("Модель распознавания речи"));
    column->addWidget(card);

    column->addWidget(label(QStringLiteral("Поиск проверяет известные папки, общий реестр и индекс "
                                           "поиска файлов. Готовая модель используется по месту; "
                                           "найденная Python-среда только проверяется и не "
                                           "обновляется."),
                            textFont(12), EditorTheme::secondary(), this));

    // What the user must do first, or what the first set-up needs.
    packagesBox = new QWidget(this);
    // The message and the command share one container, so refresh shows or hides both with a
    // single call.
    auto* packagesColumn = new QVBoxLayout(packagesBox);
    packagesColumn->setContentsMargins(0, 0, 0, 0);
    packagesColumn->setSpacing(6);
    packagesColumn->addWidget(label(MachineSetupService::mediaToolsMissingMessage, textFont(13),
                                    EditorTheme::primary(), packagesBox));
    auto* command = label(MachineSetupService::packageManagerCommand, monospaced(13),
                          EditorTheme::accent(), packagesBox);
    command->setObjectName(QStringLiteral("packageManagerCommand"));
    // Lets the user select the command with mouse or keyboard and copy it into a terminal.
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    packagesColumn->addWidget(command);
    column->addWidget(packagesBox);
    internetText = label(QStringLiteral("Для первой подготовки нужен интернет: загрузится около "
                                        "450 МБ. Предусмотрите несколько гигабайт свободного места "
                                        "для среды распознавания речи. Загрузка и установка могут "
                                        "занять несколько минут."),
                         textFont(12), EditorTheme::secondary(), this);
    column->addWidget(internetText);

    // State line and progress.
    auto* stateRow = new QHBoxLayout;
    stateRow->setSpacing(8);
    busy = new QProgressBar(this);
    // An empty range from 0 to 0 turns a QProgressBar into a moving busy indicator with no value.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(40, 8);
    stateRow->addWidget(busy);
    stateIcon = new QLabel(this);
    stateRow->addWidget(stateIcon);
    stage = label(QString(), textFont(12), EditorTheme::primary(), this);
    stage->setObjectName(QStringLiteral("setupStage"));
    stateRow->addWidget(stage, 1);
    column->addLayout(stateRow);

    progress = new QProgressBar(this);
    // QProgressBar counts in whole numbers, so the fraction from 0 to 1 is shown in thousandths.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    QPalette tint = progress->palette();
    tint.setColor(QPalette::Highlight, EditorTheme::accent());
    progress->setPalette(tint);
    column->addWidget(progress);

    // The error of the last check or installation.
    errorArea = new QScrollArea(this);
    errorArea->setObjectName(QStringLiteral("setupError"));
    // The scroll area sets the label's width to that of its viewport, so long error lines wrap
    // instead of running out sideways.
    errorArea->setWidgetResizable(true);
    // A permanently visible bar keeps the text's width constant. If it came and went, the text
    // could wrap differently after refresh had measured it.
    errorArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    errorArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    errorArea->setFrameShape(QFrame::NoFrame);
    errorArea->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { "
                       "background: %1; }")
            .arg(
                EditorTheme::withOpacity(EditorTheme::systemOrange(), 0.08).name(QColor::HexArgb)));
    error = label(QString(), monospaced(11), EditorTheme::systemOrange(), errorArea);
    error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error->setContentsMargins(8, 6, 8, 6);
    errorArea->setWidget(error);
    column->addWidget(errorArea);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    recheck = new QPushButton(QStringLiteral("Проверить снова"), this);
    recheck->setObjectName(QStringLiteral("machineSetup.recheck"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them. All four buttons turn this off, so an installation does not start from a stray
    // Enter.
    recheck->setAutoDefault(false);
    connect(recheck, &QPushButton::clicked, this, [this] { speech.refreshMachineSetup(); });
    buttons->addWidget(recheck);
    buttons->addStretch(1);
    stop = new QPushButton(QStringLiteral("Остановить"), this);
    stop->setObjectName(QStringLiteral("machineSetup.stop"));
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, [this] { speech.cancelMachineSetup(); });
    buttons->addWidget(stop);
    closing = new QPushButton(QStringLiteral("Закрыть"), this);
    closing->setObjectName(QStringLiteral("machineSetup.close"));
    closing->setAutoDefault(false);
    connect(closing, &QPushButton::clicked, this, [this] { speech.dismissMachineSetup(); });
    buttons->addWidget(closing);
    primary = new QPushButton(this);
    primary->setObjectName(QStringLiteral("installDependencies"));
    primary->setAutoDefault(false);
    AccentButtonStyle::apply(*primary);
    connect(primary, &QPushButton::clicked, this, [this] { speech.installMachineDependencies(); });
    buttons->addWidget(primary);
    column->addLayout(buttons);

    model.subscribe({Topic::jobs, Topic::document}, this, [this] { refresh(); });
    // Fills in what the code above leaves blank, such as the row details, the stage and the main
    // button's text. It must stay last, because refresh uses all the widgets without checking that
    // they exist.
    refresh();
}

// Creates one row's labels as children of the card. The returned Row holds plain pointers, so
// copying it copies no widgets and it owns nothing.
MachineSetupView::Row MachineSetupView::makeRow(QWidget* card) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    Row row;
    row.symbol = new QLabel(card);
    row.symbol->setFixedWidth(22);
    row.symbol->setAlignment(Qt::AlignCenter);
    line->addWidget(row.symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    row.title = label(QString(), textFont(13, QFont::Medium), EditorTheme::primary(), card);
    row.detail = label(QString(), textFont(11), EditorTheme::secondary(), card);
    row.source = label(QString(), textFont(11), EditorTheme::secondary(), card);
    texts->addWidget(row.title);
    texts->addWidget(row.detail);
    texts->addWidget(row.source);
    line->addLayout(texts, 1);
    // The cast is needed because QLayout itself offers no addLayout. It is valid only while the
    // card's layout is a QVBoxLayout, as the constructor sets it up.
    static_cast<QVBoxLayout*>(card->layout())->addLayout(line);
    return row;
}

void MachineSetupView::showRow(const Row& row, const QString& detail, const QString& source,
                               bool ready) {
    row.symbol->setPixmap(
        ready ? symbol(QStringLiteral("checkmark.circle.fill"), 18, EditorTheme::accent(), *this)
              : symbol(QStringLiteral("circle.dashed"), 18, EditorTheme::secondary(), *this));
    // Keeps the state readable from the label as a dynamic property, since a pixmap cannot easily
    // be told apart from another.
    row.symbol->setProperty("ready", ready);
    // The space left for text: 540 less 48 for the window's side margins, 28 for the card's and 30
    // for the symbol column (22 wide plus 8 spacing), which gives 434. A change to any of those
    // sizes must be repeated here.
    const int textWidth = width - 2 * 24 - 28 - 30;
    row.detail->setText(twoLines(detail, *row.detail, textWidth));
    row.detail->setToolTip(detail);
    // Where a missing component comes from; nothing once it is here.
    row.source->setVisible(!ready && !source.isEmpty());
    row.source->setText(twoLines(source, *row.source, textWidth));
    row.source->setToolTip(source);
}

void MachineSetupView::refresh() {
    const std::optional<MachineSetupStatus>& status = speech.machineSetupStatus;
    // Before the first check there is no status. All three rows then show as missing and the main
    // button stays disabled.
    const bool mediaReady = status && status->mediaReady();
    const bool installing = speech.isSettingUpMachine;
    const bool checking = speech.isCheckingMachineSetup;
    const bool allReady = status && status->allReady();
    const SpeechRuntimeSettings downloads = SpeechRuntimeSettings::compiledIn();

    // The video tools come from the system's packages.
    showRow(rows[0], QStringLiteral("Анализ, нарезка и экспорт видео"),
            QStringLiteral("Из пакетов системы: ") + MachineSetupService::packageManagerCommand,
            mediaReady);
    // An empty source list is passed on as an empty string, not as a bare prefix, because showRow
    // hides the source line only when its text is empty.
    showRow(rows[1],
            status && status->runtime
                ? QStringLiteral("Установлена локально")
                : QStringLiteral(
                      "Совместимая среда будет создана автоматически, без изменения существующих"),
            downloads.runtimeSources().isEmpty()
                ? QString()
                : QStringLiteral("Загрузка: ") + downloads.runtimeSources(),
            status && status->runtime);
    showRow(rows[2],
            status && status->models
                ? QStringLiteral("Установлена локально")
                : QStringLiteral("Общая модель с Quenlet · около 450 МБ · без повторной загрузки"),
            downloads.modelSource().isEmpty()
                ? QString()
                : QStringLiteral("Загрузка: модель с ") + downloads.modelSource(),
            status && status->modelsReady);

    // An absent status does not count as unable to install, so the package note appears only after
    // a check has said so. The internet note is its counterpart: the two are never shown together.
    const bool cannotInstall = status && !status->canInstall();
    packagesBox->setVisible(cannotInstall);
    internetText->setVisible(!cannotInstall && !allReady);

    busy->setVisible(installing || checking);
    // A status from an earlier check may still say that all is ready while a new check runs. The
    // check mark waits until that work ends.
    const bool showsReady = allReady && !installing && !checking;
    stateIcon->setPixmap(
        symbol(showsReady ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("info.circle"),
               14, EditorTheme::accent(), *this));
    stateIcon->setProperty("symbol", showsReady ? QStringLiteral("checkmark.circle.fill")
                                                : QStringLiteral("info.circle"));
    stage->setText(speech.machineSetupStage);

    // At zero the bar stays hidden, and the busy indicator alone shows that an installation runs.
    progress->setVisible(installing && speech.machineSetupProgress > 0);
    // Clamping comes before scaling, so a value outside the range cannot leave the bar's limits:
    // 0.4567 becomes 457 and 1.2 becomes 1000.
    progress->setValue(
        int(std::lround(std::clamp(speech.machineSetupProgress.get(), 0.0, 1.0) * 1000)));

    const std::optional<QString>& failure = speech.machineSetupError;
    errorArea->setVisible(failure.has_value());
    error->setText(failure.value_or(QString()));
    // As tall as the text, up to the box's height; a longer text scrolls.
    const int textWidth = width - 2 * 24 - errorArea->verticalScrollBar()->sizeHint().width();
    // A text 60 pixels high gets a box of 60, one of 300 gets 140. The lower bound of 0 also
    // covers the -1 that Qt returns for a widget without a height for its width.
    errorArea->setFixedHeight(std::clamp(error->heightForWidth(textWidth), 0, errorBoxHeight));

    recheck->setEnabled(!installing && !checking);
    // During an installation the stop button takes the place of the close and main buttons. During
    // a check the stop button is hidden and the others, where shown, are disabled.
    stop->setVisible(installing);
    stop->setText(speech.machineSetupCancelRequested ? QStringLiteral("Останавливаю…")
                                                     : QStringLiteral("Остановить"));
    // Once a stop has been requested the button stays disabled under its changed text, so the
    // request is not sent twice from here.
    stop->setEnabled(!speech.machineSetupCancelRequested);
    closing->setVisible(!installing);
    closing->setEnabled(!checking);
    primary->setVisible(!installing && !allReady);
    primary->setText(failure ? QStringLiteral("Повторить установку")
                             : QStringLiteral("Скачать модель распознавания речи"));
    // The whole label with the style's padding, whatever the font.
    primary->setMinimumWidth(primary->fontMetrics().horizontalAdvance(primary->text()) + 30);
    // Needs a known status as well as an idle component, so the button cannot be pressed before a
    // check has reported what can be installed.
    primary->setEnabled(!installing && !checking && status && status->canInstall());
    // A fixed width, wider only where the system's font needs more for the buttons; the height
    // follows what is shown.
    layout()->activate();
    // With a minimum of 500 the window stays at 540; with 610 it becomes 610.
    const int wide = std::max(width, layout()->totalMinimumSize().width());
    // The wrapped labels make the height depend on the width, so it is asked for at the final
    // width. The size hint serves when no item in the layout has such a dependence.
    setFixedSize(wide, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wide)
                                                     : layout()->totalSizeHint().height());
}

// QDialog calls this for Escape. The base version, which would hide the dialog behind the
// component's back, is deliberately not called. Unlike the close button, Escape also does nothing
// during a check.
void MachineSetupView::reject() {
    if (speech.isSettingUpMachine || speech.isCheckingMachineSetup)
        return;
    speech.dismissMachineSetup();
}

// Ignoring the event keeps Qt from hiding the dialog, so its visibility stays with the component.
// The base handler is not called because it would go through reject, which returns early during a
// check and so could not abandon it.
void MachineSetupView::closeEvent(QCloseEvent* event) {
    // The window manager's close button: refused during an installation, abandons a check.
    event->ignore();
    speech.dismissMachineSetup();
}

} // namespace morvane
