/*
 * Builds the insert sheet and keeps one choice, a start and a length, in step with the fields, the
 * warning and the commit button. Field commits go through setStart or setLength, which change the
 * choice and end in refresh; a new start also launches a decode whose picture reaches showStill
 * later. A picture file is loaded once in the constructor and has neither a generator nor a start
 * field. Committing clears the editor's session before the choice is handed over.
 */
#include "insertion/views/BaseMediaImportView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/ScrubbableTimeField.h"
#include "core/TimecodeFormatter.h"
#include "media/VideoMediaError.h"
#include "media/VideoMediaPictureLoader.h"
#include "platform/CancelledError.h"
#include "platform/av/ImageGenerator.h"
#include "timeline/editing/BaseMediaImportEditing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace morvane {

namespace {

constexpr int sheetWidth = 650;
constexpr int previewHeight = 260;
const QString stillSlot = QStringLiteral("still");

QLabel* captionLabel(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    label->setFont(font);
    // HexArgb keeps the alpha of a translucent colour, which the default name format would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

} // namespace

// `shown` is declared before `current`, so it already holds the moved session when the initial
// choice is computed from it. Swapping the two fields in the class would break this.
BaseMediaImportView::BaseMediaImportView(EditorViewModel& editor,
                                         BaseMediaImportEditing& importsComponent,
                                         BaseMediaImportSession session, QWidget* parent)
    : QDialog(parent), model(editor), imports(importsComponent), shown(std::move(session)),
      current(BaseMediaImportChoice::initial(shown)) {
    setObjectName(QStringLiteral("baseMediaImport"));
    const bool replacing = shown.isReplacement();
    const QString title = replacing ? QStringLiteral("Заменить видеоряд")
                                    : QStringLiteral("Вставить на основную дорожку");
    setWindowTitle(title);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->setContentsMargins(20, 20, 20, 20);
    // The dialog follows the layout's size hint, so it grows and shrinks as the shortage warning
    // appears and goes.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() + 4);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    header->addWidget(heading);
    header->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default; without this, Return could press the cancel
    // button while it has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel);
    column->addLayout(header);

    preview = new QLabel(this);
    preview->setObjectName(QStringLiteral("preview"));
    // The width is the sheet's 650 less the two side margins of 20, which gives 610.
    preview->setFixedSize(sheetWidth - 40, previewHeight);
    preview->setAlignment(Qt::AlignCenter);
    preview->setStyleSheet(QStringLiteral("background: black;"));
    column->addWidget(preview);

    // For a picture `startInput` stays null and the start stays 0, so later code tests the pointer
    // before using the field.
    if (!shown.isImage()) {
        startInput = new ScrubbableTimeField({QStringLiteral("Начало в файле"), current.start, 0,
                                              BaseMediaImportChoice::latestStart(shown), 1.0 / 30,
                                              EditorTheme::accent()},
                                             this);
        startInput->setObjectName(QStringLiteral("start"));
        startInput->onCommit = [this](double value) { setStart(value); };
        column->addWidget(startInput);
    }
    // A replacement gets no length field, so setLength is never reached and the length stays that
    // of the replaced range.
    if (!replacing) {
        lengthInput = new ScrubbableTimeField(
            {QStringLiteral("Длительность"), current.length, BaseMediaImportChoice::shortestLength,
             current.longestLength(shown), 1.0 / 30, EditorTheme::accent()},
            this);
        lengthInput->setObjectName(QStringLiteral("length"));
        lengthInput->onCommit = [this](double value) { setLength(value); };
        column->addWidget(lengthInput);
        note = captionLabel(
            QStringLiteral("Последующие части, камера, звук и эффекты сдвинутся вместе. "
                           "Новый участок получит собственное медиа."),
            EditorTheme::secondary(), this);
    } else {
        note =
            captionLabel(QStringLiteral("Заменяется ") + TimecodeFormatter::string(current.length) +
                             QStringLiteral(". Длительность монтажа, вебкамера и оформление "
                                            "сохранятся."),
                         EditorTheme::secondary(), this);
    }
    note->setObjectName(QStringLiteral("caption"));
    column->addWidget(note);
    shortage =
        captionLabel(QStringLiteral("В выбранном файле недостаточно материала. Выберите более "
                                    "раннее начало или другой файл."),
                     EditorTheme::systemOrange(), this);
    shortage->setObjectName(QStringLiteral("warning"));
    column->addWidget(shortage);

    auto* footer = new QHBoxLayout;
    auto* position =
        captionLabel(QStringLiteral("Позиция: ") + TimecodeFormatter::string(shown.insertionTime()),
                     EditorTheme::secondary(), this);
    position->setObjectName(QStringLiteral("position"));
    QFont digits = position->font();
    digits.setFamily(QStringLiteral("monospace"));
    position->setFont(digits);
    footer->addWidget(position);
    footer->addStretch();
    commitAction = new QPushButton(
        replacing ? QStringLiteral("Заменить") : QStringLiteral("Вставить со сдвигом"), this);
    commitAction->setObjectName(QStringLiteral("commit"));
    AccentButtonStyle::apply(*commitAction);
    commitAction->setDefault(true);
    connect(commitAction, &QPushButton::clicked, this, &BaseMediaImportView::commit);
    footer->addWidget(commitAction);
    column->addLayout(footer);

    if (shown.isImage()) {
        // Within the picture limits and scaled on decoding, so a large photo shows too.
        try {
            showStill(VideoMediaPictureLoader::loadImage(shown.url()).image);
        } catch (const VideoMediaError&) {
            // The sheet shows no still; the probe reports the picture.
        }
    } else {
        generator = std::make_shared<av::ImageGenerator>(shown.url());
        // Frames are limited to 1220 x 520, twice the preview's 610 x 260; showStill scales them
        // down to the label.
        generator->setMaximumSize(QSize(2 * (sheetWidth - 40), 2 * previewHeight));
        // Takes the same path as a committed start, which launches the first decode. The generator
        // must exist by now because decodeStill uses it without a null check.
        setStart(current.start);
    }
    // A picture does not pass through setStart, so this call is what first sets its warning and
    // commit button.
    refresh();
}

BaseMediaImportView::~BaseMediaImportView() {
    // The generator is null for a picture. This body runs before the members are destroyed, so its
    // requests are cancelled before `jobs` goes.
    if (generator)
        generator->cancelAll();
}

void BaseMediaImportView::setStart(double start) {
    current.start = start;
    if (lengthInput) {
        // The longest length depends on the start: in a 10 s video, moving the start from 0 to 4
        // lowers the bound from 10 to 6. `current.length` is not shortened here, so a length of 8
        // would make isValid fail (4 + 8 > 10) and bring up the warning.
        ScrubbableTimeField::Parameters bounds = lengthInput->parameters();
        bounds.upper = current.longestLength(shown);
        lengthInput->setParameters(bounds);
    }
    stillTime = start;
    // A newer start supersedes the still being decoded.
    jobs.start(stillSlot, [this, start](CancellationTokenPtr token) {
        return decodeStill(start, std::move(token));
    });
    refresh();
}

QCoro::Task<void> BaseMediaImportView::decodeStill(double time, CancellationTokenPtr token) {
    // The sheet may be destroyed while the decode is awaited. The guarded pointer reveals that
    // afterwards, and the local shared pointer keeps the decoder alive until the coroutine ends.
    const QPointer<BaseMediaImportView> self(this);
    const std::shared_ptr<av::ImageGenerator> decoder = generator;
    QImage image;
    try {
        QCoro::Task<av::ImageGenerator::Image> decoding = decoder->imageAsync(time, {}, token);
        image = (co_await std::move(decoding)).image;
    } catch (const std::exception&) {
        // No still (a cancelled or failed decode): the preview keeps what it shows.
    }
    // `self` is tested first because showStill touches members. The token is tested even when a
    // picture came back, so that a cancelled decode cannot replace the still of a newer start.
    if (!self || token->isCancelled() || image.isNull())
        co_return;
    showStill(image);
}

void BaseMediaImportView::showStill(const QImage& image) {
    still = image;
    // A null picture is recorded in `still`, but the label keeps its last pixmap.
    if (image.isNull())
        return;
    // The whole picture is fitted without distortion: 1920 x 1080 becomes 462 x 260, and the
    // label's black background fills the sides.
    preview->setPixmap(QPixmap::fromImage(image).scaled(preview->size(), Qt::KeepAspectRatio,
                                                        Qt::SmoothTransformation));
}

void BaseMediaImportView::setLength(double length) {
    current.length = length;
    // No decode is needed, since the still depends on the start alone.
    refresh();
}

void BaseMediaImportView::refresh() {
    if (startInput) {
        // Only the value is changed in the field's current parameters, so the bounds, including
        // the upper one set by setStart, are kept.
        ScrubbableTimeField::Parameters values = startInput->parameters();
        values.value = current.start;
        startInput->setParameters(values);
    }
    if (lengthInput) {
        ScrubbableTimeField::Parameters values = lengthInput->parameters();
        values.value = current.length;
        lengthInput->setParameters(values);
    }
    const bool valid = isValid();
    shortage->setVisible(!valid);
    commitAction->setEnabled(valid);
}

void BaseMediaImportView::commit() {
    // Repeats the rule behind the button's enabled state, so an invalid choice cannot reach the
    // editor from here.
    if (!isValid())
        return;
    // The editor counts the sheet as open until its session is cleared.
    imports.dismissBaseMediaImport();
    imports.commitBaseMedia(shown, current.start, current.length);
    accept();
}

} // namespace morvane
