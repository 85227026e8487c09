#pragma once

#include "controls/FontPicker.h"
#include "core/VideoRGBA.h"
#include "core/VideoTextStyle.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace morvane {

class EditorColorButton;
class FilledValueControl;
class PairedIconValueControl;
class SegmentedPicker;

// The typography and plate sections of a text style (texts and dynamic overlays): font, text
// colour, traits, size, block width and opacity, then the plate (on or off, colour or glass,
// its colour or tint, blur, opacity, paddings, corner radius). It keeps no document state: the
// host shows the stored values with setValues() on every change and turns every edit into its
// own command. A value row, a colour-picker visit (and a transform drag in the host's slot) is
// one `onEditingChanged(true)` … `(false)` gesture; a trait button, "Обычный", the plate
// checkbox, the plate kind and a font choice are single edits outside any gesture. Controls
// that do not apply are hidden, never disabled.
//
// Object names: "style.font", "style.fontWarning", "style.textColor", "style.plain",
// "style.bold", "style.italic", "style.underline", "style.strikethrough", "style.size",
// "style.width", "style.blockOpacity", "style.plateEnabled", "style.plateRows",
// "style.plateKind", "style.plateColorCaption", "style.plateColor", "style.plateBlur",
// "style.plateOpacity", "style.platePadding", "style.cornerRadius".
class StyleEditor : public QWidget {
    Q_OBJECT
public:
    // Where the style editors of texts and of dynamic overlays differ; the defaults are the
    // texts'.
    struct Options {
        // "Размер", "Размытие фона" and "Скругление" show their symbols.
        bool valueRowSymbols = true;
        QString sizeToolTip = QStringLiteral("Размер текста масштабируется вместе с видео.");
        // The plate opacity row's symbol; none when empty.
        QString plateOpacitySymbol = QStringLiteral("square.fill");
        QString widthTitle = QStringLiteral("Ширина текста");
        // The text colour button "Цвет текста" at the end of the trait row, always editing the
        // style's text colour, in place of the host-titled button beside the font button.
        bool textColorInTraitRow = false;
        QString plateToggleTitle = QStringLiteral("Плашка под текстом");
        // The plate kind choice's accessibility label; none when empty.
        QString plateKindLabel = QStringLiteral("Тип плашки текста");
        QString glassCaption = QStringLiteral("Тонирование стекла");
        // The plate colour button is titled as its caption ("Цвет плашки" otherwise) and its
        // opening does nothing (otherwise it ends text entry through onFinishEntry).
        bool plateColorFollowsCaption = false;
        // "Непрозрачность плашки" before "Размытие фона" (after it otherwise).
        bool plateOpacityBeforeBlur = false;
        // The tooltip of "Обычный"; none when empty.
        QString plainToolTip = QStringLiteral("Обычное начертание: отключить жирное и курсив");
        // A set trait button carries the checked (selected) accessibility state.
        bool traitsReportSelected = true;
        QString missingFontPrefix =
            QStringLiteral("Шрифт недоступен. Используется системный; сохранённое имя: ");
        // The least gap between the font name and the chevron on the font button.
        int fontButtonGap = 4;
        FontPicker::Options picker;
        // The font button's accessibility label.
        QString fontButtonLabel = QStringLiteral("Шрифт текста");
        // The width row's accessibility label; its title when empty.
        QString widthLabel;

        // The style editor of stopwatches, countdowns and counters.
        static Options dynamicOverlays();
    };

    explicit StyleEditor(QWidget* parent = nullptr);
    explicit StyleEditor(Options options, QWidget* parent = nullptr);
    ~StyleEditor() override;

    // Shows a stored style, the block width and the sample of the font list.
    void setValues(const VideoTextStyle& style, double width, const QString& sample);
    // The text colour button beside the font button: its title and the colour it shows.
    void setTextColor(const QString& title, const VideoRGBA& value);

    // The name the font button shows: "Системный шрифт" without a name, else the installed
    // face's display name (its family, and its style unless regular), else the name itself.
    static QString fontDisplayName(const std::optional<QString>& fontName);

    QWidget& typography() { return *typographySection; }
    QWidget& plate() { return *plateSection; }
    // The place of the perspective transform row (after the block opacity row) and of the
    // subject-in-front block (at the end of the typography section).
    QVBoxLayout& transformSlot() { return *transformColumn; }
    QVBoxLayout& foregroundSlot() { return *foregroundColumn; }

    QPushButton& fontButton() { return *font; }
    EditorColorButton& textColorButton() { return *textColor; }
    EditorColorButton& plateColorButton() { return *plateColor; }
    // Whether the font list is open, and the open list.
    bool showsFonts() const { return fontPopup != nullptr; }
    FontPicker* fontPicker() const { return openPicker; }
    void closeFonts();

    // A gesture begins (true) or ends (false).
    std::function<void(bool)> onEditingChanged;
    // One edit of the style: the host applies it to the stored style and stores the result.
    std::function<void(const std::function<void(VideoTextStyle&)>&)> onStyleEdit;
    std::function<void(double)> onWidthChange;
    // The font button, and the opening of a colour picker: the host ends any text entry.
    std::function<void()> onFinishEntry;
    // The text colour button is pressed, before onFinishEntry.
    std::function<void()> onTextColorOpening;
    // A new text colour; when unset the colour goes to the style's text colour.
    std::function<void(const VideoRGBA&)> onTextColorChange;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTypography();
    void buildPlate();
    FilledValueControl* valueRow(const QString& title, const QString& symbol, double lower,
                                 double upper, double step, const QString& unit, double scale,
                                 QWidget* parent);
    QToolButton* traitButton(const QString& symbol, const QString& label,
                             bool VideoTextStyle::*field, QWidget* parent);
    void edit(const std::function<void(VideoTextStyle&)>& change);
    void editing(bool began);
    void openFonts();
    void refreshFontName();

    Options options;
    VideoTextStyle shown;
    double shownWidth = 0.8;
    QString sample;

    QWidget* typographySection;
    QWidget* plateSection;
    QPushButton* font;
    QLabel* fontName;
    QString fullFontName;
    QWidget* fontWarning;
    QLabel* fontWarningText;
    EditorColorButton* textColor;
    QPushButton* plain;
    std::vector<std::pair<QToolButton*, bool VideoTextStyle::*>> traits;
    FilledValueControl* size;
    FilledValueControl* width;
    FilledValueControl* blockOpacity;
    QVBoxLayout* transformColumn;
    QVBoxLayout* foregroundColumn;
    QCheckBox* plateEnabled;
    QWidget* plateRows;
    SegmentedPicker* plateKind;
    QLabel* plateColorCaption;
    EditorColorButton* plateColor;
    FilledValueControl* plateBlur;
    FilledValueControl* plateOpacity;
    PairedIconValueControl* platePadding;
    FilledValueControl* cornerRadius;
    QPointer<QWidget> fontPopup;
    QPointer<FontPicker> openPicker;
};

} // namespace morvane
