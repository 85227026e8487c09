/*
 * Builds the dialog in which the user picks the subject for a tracking request and hands the
 * chosen box to the tracking code. The kind of request is read once in the constructor and decides
 * the texts and whether the dialog starts in manual mode. Each change of choice goes through
 * `select`, which keeps the stored box, the picture and the main button in step, whether it comes
 * from the picture, a mode switch or the preselection. Leaving without a choice goes through
 * `reject`, which also drops the pending request.
 */
#include "reframe/views/TrackingSetupView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "reframe/editing/VerticalTrackingEditing.h"
#include "reframe/views/ReframeViewStyle.h"
#include "reframe/views/TrackingSetupImage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace morvane {

namespace {

namespace Style = ReframeViewStyle;

} // namespace

// The two flags are read here and not followed later, so the dialog suits only the request it was
// opened for. Where both could apply, the manual key takes precedence in the texts.
TrackingSetupView::TrackingSetupView(EditorViewModel& model,
                                     const ReframeComponents& reframeComponents,
                                     TrackingSetup chooserSetup, QWidget* parent)
    : QDialog(parent), model(model), reframe(reframeComponents), setup(std::move(chooserSetup)) {
    VerticalTrackingEditing& tracking = reframe.tracking;
    const bool isManualKey = tracking.isManualTrackingCorrection();
    const bool isContinuing = tracking.isContinuingTracking();
    setObjectName(QStringLiteral("trackingSetup"));
    setWindowTitle(tracking.trackingSetupTitle());
    QVBoxLayout* column = Style::sheetColumn(*this, 760, 24, 16);

    auto* header = new QHBoxLayout;
    auto* symbol = new QLabel(this);
    // Rendered at the screen's pixel ratio, so the symbol stays sharp on a scaled display.
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("person.crop.rectangle"), QSizeF(22, 22),
                                          EditorTheme::accent(), devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* title = Style::label(tracking.trackingSetupTitle(), 15, EditorTheme::primary(), this);
    title->setFont(ExportViewStyle::font(15, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(ExportViewStyle::note(
        isManualKey ? QStringLiteral("Выделите объект в текущем кадре. Его центр задаст ручное "
                                     "положение рамки.")
        : isContinuing
            ? QStringLiteral("Выберите объект в текущем кадре. Готовое начало и последующие "
                             "ручные ключи сохранятся.")
            : QStringLiteral(
                  "Выберите объект на стартовом кадре. Рамка будет плавно следовать за ним."),
        12, this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    picture = new TrackingSetupImage(setup.image, setup.candidates, this);
    picture->setFixedHeight(390);
    // The picture reports a box, `select` stores it and passes it back through `setSelected`,
    // which reports nothing, so the circle ends there.
    picture->onSelect = [this](const SubjectBox& chosen) { select(chosen); };
    column->addWidget(picture);

    auto* options = new QHBoxLayout;
    manual = new QCheckBox(QStringLiteral("Выделить объект вручную"), this);
    manual->setObjectName(QStringLiteral("trackingSetup.manual"));
    manual->setFont(ExportViewStyle::font(12));
    options->addWidget(manual);
    options->addStretch(1);
    QLabel* start = Style::label((isContinuing ? QStringLiteral("СТАРТ ") : QStringLiteral("IN ")) +
                                     TimecodeFormatter::string(setup.time, true),
                                 11, EditorTheme::secondary(), this);
    start->setFont(ExportViewStyle::monospacedFont(11));
    options->addWidget(start);
    column->addLayout(options);

    // Left empty here; the `setManual` call further down fills it to suit the starting mode.
    hintText = ExportViewStyle::note({}, 11, this);
    column->addWidget(hintText);
    column->addWidget(ExportViewStyle::note(
        isManualKey ? QStringLiteral("Автоматическая траектория сохранится. Ручные ключи можно "
                                     "удалить или продолжить отслеживание с этого кадра.")
        : isContinuing
            ? QStringLiteral("Пересчёт закончится перед следующим ручным ключом или в конце "
                             "участка. Остальная траектория останется без изменений.")
            : QStringLiteral("Анализируется только выбранный участок. При потере объекта рамка "
                             "остановится. Проверьте результат на склейках и пересечениях "
                             "объектов."),
        11, this));

    auto* buttons = new QHBoxLayout;
    // The analysis runs on this computer, like every other of the program.
    length = Style::label(TimecodeFormatter::string(tracking.trackingAnalysisDuration(), true) +
                              QStringLiteral(" · локально на компьютере"),
                          11, EditorTheme::secondary(), this);
    buttons->addWidget(length);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("trackingSetup.cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and one with focus would
    // take Return away from the main button.
    cancel->setAutoDefault(false);
    // Connected to the override, so this button and Escape both dismiss the request.
    connect(cancel, &QPushButton::clicked, this, &TrackingSetupView::reject);
    buttons->addWidget(cancel);
    confirm = new QPushButton(isManualKey ? QStringLiteral("Сохранить ключ")
                              : isContinuing ? QStringLiteral("Продолжить отслеживание")
                                             : QStringLiteral("Начать отслеживание"),
                              this);
    confirm->setObjectName(QStringLiteral("trackingSetup.confirm"));
    AccentButtonStyle::apply(*confirm);
    confirm->setDefault(true);
    // One call serves all three kinds of request. The box is checked again because dereferencing
    // an empty optional is undefined. The handler does not close the dialog itself.
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (confirm->isEnabled() && box)
            this->reframe.tracking.startPersonTracking(*box);
    });
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    // A manual key starts with the outline even when people were found; so does a frame without
    // candidates, which would have nothing to press.
    const bool startsManual = isManualKey || setup.candidates.empty();
    manual->setChecked(startsManual);
    // Called directly because `setChecked` emits nothing when the state stays the same, as with
    // false on a new check box. The signal is connected afterwards, so starting in manual mode
    // does not run this twice. The picture, the hint and the main button must exist by now.
    setManual(startsManual);
    connect(manual, &QCheckBox::toggled, this, &TrackingSetupView::setManual);
    // The wrapped notes need their height at the sheet's width, which the first size of a
    // window does not ask for.
    setMinimumHeight(heightForWidth(width()));
    // A single candidate is chosen in advance. This has to follow `setManual`, which clears the
    // choice.
    if (!startsManual && setup.candidates.size() == 1)
        select(setup.candidates.front());
}

void TrackingSetupView::setManual(bool on) {
    picture->setManual(on);
    hintText->setText(on ? QStringLiteral("Обведите нужный объект мышью. Размер кадра и масштаб "
                                          "блока сохранятся.")
                         : QStringLiteral("Нажмите на рамку нужного объекта. Если его не удалось "
                                          "найти, включите ручное выделение."));
    // A box from the other mode must not stay confirmable, so the choice is emptied in the picture
    // and the main button is disabled too.
    select(std::nullopt);
}

// A box that is too small is still stored and shown, so the outline follows the mouse from the
// start; only the main button waits.
void TrackingSetupView::select(std::optional<SubjectBox> chosen) {
    box = chosen;
    picture->setSelected(chosen);
    // Both sides have to reach the limit: 0.03 by 0.02 leaves the button disabled, 0.03 by 0.025
    // passes the size test. On a 1920 × 1080 frame the limit is 48 by 27 pixels. The test for a
    // box comes first, as the others dereference it.
    confirm->setEnabled(box && box->isValid() && box->width >= minimumBoxSide &&
                        box->height >= minimumBoxSide);
}

// The base class hides the dialog and sets the rejected result, but knows nothing of the request,
// which is therefore dismissed here.
void TrackingSetupView::reject() {
    reframe.tracking.dismissTrackingSetup();
    QDialog::reject();
}

} // namespace morvane
