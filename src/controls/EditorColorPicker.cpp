/*
 * Edits one colour through a wheel, two value controls, a palette and a hexadecimal field. The
 * state is hue, saturation, brightness and alpha, not RGB, so the hue survives while the colour is
 * black or grey. Each input writes its part of that state and calls publish(), which renews the
 * hex text, refreshes the controls and then reports the colour. Typed hex text waits in `draft`,
 * marked by `hexDirty`, until commitHex() accepts it or sets `invalid`, which keeps finish() from
 * closing.
 */
#include "controls/EditorColorPicker.h"

#include "controls/EditorTheme.h"
#include "controls/FilledValueControl.h"
#include "controls/HueSaturationWheelView.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

// Without `withAlpha` the result is fully opaque whatever the colour's own alpha.
QColor qColor(const VideoRGBA& color, bool withAlpha) {
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue),
                            withAlpha ? float(color.alpha) : 1.0f);
}

void drawSwatch(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                double borderOpacity) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, fill);
    QPainterPath border;
    // The half pixel inset keeps the stroke, 1 wide, within `rect` instead of being cut at the
    // widget's edge.
    border.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, float(borderOpacity)), 1));
    painter.drawPath(border);
}

// The preview of the picked colour, alpha included.
class ColorPreview : public QWidget {
public:
    explicit ColorPreview(QWidget* parent) : QWidget(parent) { setFixedSize(43, 28); }
    VideoRGBA color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawSwatch(painter, QRectF(rect()), 7, qColor(color, true), 0.16);
    }
};

// One palette entry.
class PaletteSwatch : public QAbstractButton {
public:
    PaletteSwatch(const VideoRGBA& color, QWidget* parent) : QAbstractButton(parent), color(color) {
        setFixedHeight(25);
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The name ends in the entry's hex text, so a swatch can be looked up by its colour.
        setObjectName(QStringLiteral("swatch.") + EditorColorValue::hex(color));
        setAccessibleName(QStringLiteral("Цвет ") + EditorColorValue::hex(color));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawSwatch(painter, QRectF(rect()), 5, qColor(color, false), 0.18);
    }

private:
    VideoRGBA color;
};

} // namespace

EditorColorPicker::EditorColorPicker(const QString& title, const VideoRGBA& initial,
                                     std::function<void(const VideoRGBA&)> changed,
                                     std::function<void()> done, QWidget* parent)
    : QWidget(parent), changed(std::move(changed)), done(std::move(done)) {
    // The HSV value carries no alpha, so that is taken from the colour separately. The hex text
    // starts from the same colour and is not marked as typed.
    const EditorColorValue::HSV start = EditorColorValue::hsv(initial);
    hue = start.hue;
    saturation = start.saturation;
    brightness = start.brightness;
    alpha = initial.alpha;
    draft = EditorColorValue::hex(initial);

    // The dark colour scheme with the accent as tint.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, EditorTheme::surface());
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, EditorTheme::raised());
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::PlaceholderText, EditorTheme::secondary());
    dark.setColor(QPalette::Highlight, EditorTheme::accent());
    dark.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(dark);
    // A child widget does not fill its background by default, so without this the Window colour
    // set above would not be painted here.
    setAutoFillBackground(true);
    setFixedWidth(300);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(17, 17, 17, 17);
    layout->setSpacing(13);

    auto* heading = new QHBoxLayout;
    auto* titleLabel = new QLabel(title, this);
    QFont headline = titleLabel->font();
    headline.setPixelSize(13);
    headline.setWeight(QFont::Bold);
    titleLabel->setFont(headline);
    heading->addWidget(titleLabel);
    heading->addStretch(1);
    preview = new ColorPreview(this);
    heading->addWidget(preview);
    layout->addLayout(heading);

    wheelView = new HueSaturationWheelView(this);
    wheelView->setObjectName(QStringLiteral("editorColor.wheel"));
    wheelView->setAccessibleName(QStringLiteral("Тон и насыщенность"));
    layout->addWidget(wheelView, 0, Qt::AlignHCenter);
    wheelView->changed = [this](double h, double s) {
        hue = h;
        saturation = s;
        // At brightness 0 every hue and saturation gives black, so a pick on the wheel would seem
        // to do nothing. A brightness of 0.005 jumps to 1, while 0.01 or more is kept.
        if (brightness < 0.01) {
            brightness = 1;
        }
        publish();
    };

    brightnessInput =
        new FilledValueControl({QStringLiteral("Яркость"), brightness, 0, 1, 0.01,
                                QStringLiteral("sun.max"), QStringLiteral("%"), 100, 0},
                               this);
    brightnessInput->setObjectName(QStringLiteral("editorColor.brightness"));
    brightnessInput->setAccessibleName(QStringLiteral("Яркость"));
    brightnessInput->onChange = [this](double value) {
        brightness = value;
        publish();
    };
    layout->addWidget(brightnessInput);
    opacityInput = new FilledValueControl({QStringLiteral("Непрозрачность"), alpha, 0, 1, 0.01,
                                           QStringLiteral("circle.lefthalf.filled"),
                                           QStringLiteral("%"), 100, 0},
                                          this);
    opacityInput->setObjectName(QStringLiteral("editorColor.opacity"));
    opacityInput->setAccessibleName(QStringLiteral("Непрозрачность"));
    opacityInput->onChange = [this](double value) {
        alpha = value;
        publish();
    };
    layout->addWidget(opacityInput);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    const auto& palette = EditorColorValue::palette();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        auto* swatch = new PaletteSwatch(palette[i], this);
        // Each handler captures its own copy of the entry, so it does not depend on the loop or on
        // the palette reference.
        const VideoRGBA entry = palette[i];
        connect(swatch, &QAbstractButton::clicked, this, [this, entry] { accept(entry); });
        // Eight swatches make a row: entry 10 goes to row 1, column 2, both counted from 0.
        grid->addWidget(swatch, int(i / 8), int(i % 8));
        swatches.push_back(swatch);
    }
    layout->addLayout(grid);

    auto* hexRow = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("HEX"), this);
    QFont captionFont = caption->font();
    captionFont.setPixelSize(10);
    captionFont.setWeight(QFont::Medium);
    caption->setFont(captionFont);
    QPalette secondary = caption->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::secondary());
    caption->setPalette(secondary);
    hexRow->addWidget(caption);
    hexInput = new QLineEdit(draft, this);
    hexInput->setObjectName(QStringLiteral("hexField"));
    hexInput->setPlaceholderText(QStringLiteral("#RRGGBB"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    hexInput->setFont(mono);
    hexInput->setAccessibleName(QStringLiteral("HEX цвета"));
    // textEdited comes only from the user's editing, not from setText(), so the refresh in
    // showState() does not mark the text as typed.
    connect(hexInput, &QLineEdit::textEdited, this, [this](const QString& text) {
        draft = text;
        hexDirty = true;
    });
    // This signal comes on Return and also when the field loses focus, so leaving the field
    // applies the text too. A repeat after a successful commit finds `hexDirty` cleared and does
    // nothing.
    connect(hexInput, &QLineEdit::editingFinished, this, [this] { commitHex(); });
    hexRow->addWidget(hexInput, 1);
    layout->addLayout(hexRow);

    invalidMessage =
        new QLabel(QStringLiteral("Введите 6 символов RGB или 8 символов RGBA."), this);
    invalidMessage->setFont(captionFont);
    QPalette orange = invalidMessage->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
    invalidMessage->setPalette(orange);
    invalidMessage->setWordWrap(true);
    layout->addWidget(invalidMessage);

    doneInput = new QPushButton(QStringLiteral("Готово"), this);
    doneInput->setObjectName(QStringLiteral("editorColor.done"));
    QFont doneFont = doneInput->font();
    doneFont.setPixelSize(13);
    doneFont.setWeight(QFont::DemiBold);
    doneInput->setFont(doneFont);
    const QColor& accent = EditorTheme::accent();
    doneInput->setStyleSheet(
        QStringLiteral("QPushButton { color: black; background: rgb(%1, %2, %3); border: none;"
                       " border-radius: 9px; min-height: 38px; }")
            .arg(accent.red())
            .arg(accent.green())
            .arg(accent.blue()));
    doneInput->setAutoDefault(false);
    connect(doneInput, &QPushButton::clicked, this, [this] { finish(); });
    layout->addWidget(doneInput);

    // Comes last because it writes to the preview, the wheel, both value controls, the hex field
    // and the message, which must all exist by then.
    showState();
}

VideoRGBA EditorColorPicker::color() const {
    // Computed from the four parts at each call; no RGB copy is kept that could fall out of step.
    return EditorColorValue::rgb(hue, saturation, brightness, alpha);
}

QAbstractButton& EditorColorPicker::paletteButton(int index) {
    // at() throws for an index outside the palette; a negative one becomes a huge unsigned number
    // and throws as well.
    return *swatches.at(std::size_t(index));
}

void EditorColorPicker::publish() {
    // A change from any control replaces text still being typed and clears its error. If the field
    // holds a rejected "#12" and the wheel moves, the text becomes the hex of the new colour and
    // the message goes away.
    invalid = false;
    hexDirty = false;
    draft = EditorColorValue::hex(color());
    // The controls are refreshed before the callback, so an owner that reacts to the colour finds
    // the picker already showing it.
    showState();
    if (changed) {
        changed(color());
    }
}

// Replaces all four parts, so a palette entry also sets the opacity to its own alpha. What goes
// out is the colour computed back from these parts, not `picked` itself.
void EditorColorPicker::accept(const VideoRGBA& picked) {
    const EditorColorValue::HSV value = EditorColorValue::hsv(picked);
    hue = value.hue;
    saturation = value.saturation;
    brightness = value.brightness;
    alpha = picked.alpha;
    publish();
}

void EditorColorPicker::commitHex() {
    if (!hexDirty) {
        return;
    }
    const std::optional<VideoRGBA> parsed = EditorColorValue::parse(draft, alpha);
    if (!parsed) {
        // The colour stays as it was and nothing is reported. `hexDirty` remains set, so the text
        // is kept for correction and each later attempt checks it again.
        invalid = true;
        invalidMessage->setVisible(true);
        return;
    }
    // Text that names the present colour ends the edit without a report, so retyping the same
    // value does not count as a change for the owner. The text stays as the user wrote it.
    if (*parsed == color()) {
        invalid = false;
        hexDirty = false;
        invalidMessage->setVisible(false);
        return;
    }
    accept(*parsed);
}

void EditorColorPicker::finish() {
    // Commits first, so typed text that has not been applied yet reaches `changed` before the
    // picker closes. Rejected text keeps the picker open with the message showing.
    commitHex();
    if (!invalid && done) {
        done();
    }
}

void EditorColorPicker::keyPressEvent(QKeyEvent* event) {
    // Goes straight to `done` without the check in finish(), so rejected hex text cannot hold the
    // picker open.
    if (event->key() == Qt::Key_Escape) {
        if (done) {
            done();
        }
        return;
    }
    // Return in the hex field is left to that field's editingFinished signal, which applies the
    // colour and leaves the picker open. With the focus elsewhere in the picker, Return acts like
    // the done button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        focusWidget() != hexInput) {
        finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorColorPicker::showState() {
    // The cast holds because the constructor always puts a ColorPreview in this member.
    static_cast<ColorPreview*>(preview)->color = color();
    preview->update();
    wheelView->setHueSaturation(hue, saturation);
    brightnessInput->setValue(brightness);
    opacityInput->setValue(alpha);
    // setText() moves the cursor to the end and drops the selection and the undo history, so the
    // field is left alone when it already shows the draft.
    if (hexInput->text() != draft) {
        hexInput->setText(draft);
    }
    invalidMessage->setVisible(invalid);
}

} // namespace morvane
