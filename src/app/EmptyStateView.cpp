/*
 * Draws the start screen: a wordmark, a headline, an open button and feature tiles on a rounded,
 * dashed panel. It opens nothing itself; its two buttons call the callbacks given to the
 * constructor. setLoading swaps the open button and hint for the spinner and cancel button, and
 * setDropTargeted changes the outline's color through a repaint. The wordmark is a child widget
 * that takes its scale and picture from the view's static functions.
 */
#include "app/EmptyStateView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/SymbolIcons.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace morvane {

namespace {

const QString displayName = QStringLiteral("Тромбалка");

// Starts from the application font to keep its family; the size is fractional because the wordmark
// scales it continuously.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

// The #AARRGGBB form keeps the alpha, which the plain color name would drop, so translucent colors
// work in the style sheets.
QString colorText(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// The row "тромб" + logo + "алка", scaled to the width it is given; 142 high.
class Wordmark : public QWidget {
public:
    explicit Wordmark(QWidget* parent) : QWidget(parent) {
        setFixedHeight(142);
        // The letters are painted rather than held by a label, so assistive tools need the name
        // set explicitly.
        setAccessibleName(displayName);
        setMinimumWidth(100);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Every length below is multiplied by this factor to keep the proportions. At a width of
        // 300 it is 0.5: 32 point letters and a logo frame of 71, centered in a height that stays
        // 142.
        const double s = EmptyStateView::wordmarkScale(width());
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                               QPainter::SmoothPixmapTransform);
        QFont font = systemFont(64 * s, QFont::Bold);
        // Set before the metrics are taken, so the measured widths include the tightened spacing.
        font.setLetterSpacing(QFont::AbsoluteSpacing, -2 * s);
        painter.setFont(font);
        const QString lower = displayName.toLower();
        // The cut after five letters belongs to this very name and has to change with it.
        const QString head = lower.left(5);
        const QString tail = lower.mid(5);
        const QFontMetricsF metrics(font);
        const double spacing = 20 * s;
        const double logoFrame = 142 * s;
        const double total = metrics.horizontalAdvance(head) + spacing + logoFrame + spacing +
                             metrics.horizontalAdvance(tail);
        double x = (width() - total) / 2;
        // drawText takes the baseline, so this centers the box from ascent to descent. With ascent
        // 60, descent 20 and height 142 the baseline is 71 + 20 = 91, leaving 31 above and below
        // the text.
        const double baseline = height() / 2.0 + (metrics.ascent() - metrics.descent()) / 2;
        QColor text = Qt::white;
        text.setAlphaF(0.95);
        painter.setPen(text);
        painter.drawText(QPointF(x, baseline), head);
        x += metrics.horizontalAdvance(head) + spacing;
        // The picture's box is larger than the 142 frame it is laid out in. At full scale it
        // reaches 9 into the 20 wide gap on each side, and 9 past the widget's top and bottom,
        // where painting is clipped.
        const double drawn = 160 * s;
        const QRectF logoRect(x + (logoFrame - drawn) / 2, (height() - drawn) / 2, drawn, drawn);
        const QPixmap& picture = EmptyStateView::logo();
        if (!picture.isNull()) {
            // Fits the picture into the box without distorting it and centers it there. Without a
            // picture the gap remains and the tail keeps its place.
            const QSizeF fitted =
                QSizeF(picture.size()).scaled(logoRect.size(), Qt::KeepAspectRatio);
            painter.drawPixmap(
                QRectF(logoRect.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted),
                picture, picture.rect());
        }
        x += logoFrame + spacing;
        painter.drawText(QPointF(x, baseline), tail);
    }
};

QWidget* tile(const QString& symbol, const QString& title, const QString& subtitle,
              bool highlighted, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setSpacing(12);
    if (highlighted) {
        row->setContentsMargins(16, 12, 16, 12);
        box->setObjectName(QStringLiteral("highlightedFeature"));
        box->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the border and background to the tile; otherwise its labels would
        // get them too.
        box->setStyleSheet(
            QStringLiteral("#highlightedFeature { background: %1; border: 1px solid %2; "
                           "border-radius: 12px; }")
                .arg(colorText(EditorTheme::withOpacity(EditorTheme::accent(), 0.05)),
                     colorText(EditorTheme::withOpacity(EditorTheme::accent(), 0.14))));
    } else {
        row->setContentsMargins(0, 0, 0, 0);
    }
    auto* icon = new QLabel(box);
    const qreal ratio = box->devicePixelRatioF();
    // The pixmap is sized in device pixels, 48 by 52 at a ratio of 2, so the icon stays sharp on
    // dense screens. Setting the ratio before painting lets the code below work in logical units
    // of 24 by 26.
    QPixmap picture(QSize(24, 26) * ratio);
    picture.fill(Qt::transparent);
    picture.setDevicePixelRatio(ratio);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolIcons::paint(painter, QRectF(1, 3, 22, 22), symbol, EditorTheme::accent());
        if (highlighted) {
            // The badge: "bolt.fill" on an accent circle, moved 6 right and 6 up from the
            // top-trailing corner (drawn inside the tile's frame here).
            const QRectF badge(24 - 11, 0, 11, 11);
            painter.setPen(QPen(EditorTheme::surface(), 1.5));
            painter.setBrush(EditorTheme::accent());
            painter.drawEllipse(badge);
            // The inset of 2.5 on each side leaves a 6 by 6 symbol inside the 11 wide circle.
            SymbolIcons::paint(painter, badge.adjusted(2.5, 2.5, -2.5, -2.5),
                               QStringLiteral("bolt.fill"), EditorTheme::background());
        }
    }
    icon->setPixmap(picture);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLabel = new QLabel(title, box);
    titleLabel->setFont(systemFont(12, QFont::DemiBold));
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(colorText(EditorTheme::primary())));
    auto* subtitleLabel = new QLabel(subtitle, box);
    subtitleLabel->setFont(systemFont(11));
    subtitleLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(colorText(EditorTheme::secondary())));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts);
    return box;
}

} // namespace

// Both callbacks are called without a test, so neither may be empty.
EmptyStateView::EmptyStateView(std::function<void()> onOpen, std::function<void()> onCancel,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("EmptyStateView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(28);
    // This stretch and the one after the cancel button share the spare height, which centers the
    // main block and pushes the feature tiles to the bottom.
    column->addStretch(1);
    column->addWidget(new Wordmark(this));

    auto* headlineBlock = new QVBoxLayout;
    headlineBlock->setSpacing(12);
    headline = new QLabel(this);
    headline->setObjectName(QStringLiteral("headline"));
    headline->setAlignment(Qt::AlignCenter);
    headline->setFont(systemFont(34, QFont::DemiBold));
    headline->setStyleSheet(QStringLiteral("color: %1;").arg(colorText(EditorTheme::primary())));
    auto* subtitle = new QLabel(QStringLiteral("Вырезайте моменты. Сохраняйте качество."), this);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setFont(systemFont(15));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(colorText(EditorTheme::secondary())));
    headlineBlock->addWidget(headline);
    headlineBlock->addWidget(subtitle);
    column->addLayout(headlineBlock);

    openButton = new QPushButton(QStringLiteral("Открыть видео"), this);
    openButton->setObjectName(QStringLiteral("openButton"));
    openButton->setIcon(QIcon(
        SymbolIcons::pixmap(QStringLiteral("plus"), QSizeF(16, 16), EditorTheme::background(), 2)));
    AccentButtonStyle::apply(*openButton);
    openButton->setMinimumHeight(38);
    openButton->setContentsMargins(18, 6, 18, 6);
    // The start screen's buttons are for the mouse (Ctrl+O opens, as the hint says): a focused
    // button would take the editor's single-key commands, and Space would cancel a file being
    // opened once the open button hides and focus moves on.
    openButton->setFocusPolicy(Qt::NoFocus);
    connect(openButton, &QPushButton::clicked, this, [onOpen] { onOpen(); });
    column->addWidget(openButton, 0, Qt::AlignHCenter);
    hint = new QLabel(QStringLiteral("или перетащите файл в это окно · Ctrl+O"), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFont(systemFont(10));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(colorText(EditorTheme::secondary())));
    column->addWidget(hint);

    spinner = new QProgressBar(this);
    // An equal minimum and maximum of zero turns the bar into a busy indicator, as the progress of
    // opening is not known here.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setFocusPolicy(Qt::NoFocus);
    connect(cancelButton, &QPushButton::clicked, this, [onCancel] { onCancel(); });
    column->addWidget(cancelButton, 0, Qt::AlignHCenter);

    column->addStretch(1);

    auto* features = new QVBoxLayout;
    features->setSpacing(22);
    features->setContentsMargins(0, 0, 0, 22);
    auto* first = new QHBoxLayout;
    first->setSpacing(20);
    first->addStretch(1);
    first->addWidget(tile(QStringLiteral("person.fill.viewfinder"), QStringLiteral("Трекинг 9:16"),
                          QStringLiteral("Человек всегда в кадре"), true, this));
    first->addWidget(tile(QStringLiteral("captions.bubble"),
                          QStringLiteral("Автоматические субтитры RU"),
                          QStringLiteral("Распознавание речи на компьютере"), true, this));
    first->addStretch(1);
    auto* second = new QHBoxLayout;
    second->setSpacing(20);
    second->addStretch(1);
    second->addWidget(tile(QStringLiteral("bolt"), QStringLiteral("Быстро"),
                           QStringLiteral("Без перекодирования"), false, this));
    second->addWidget(tile(QStringLiteral("scope"), QStringLiteral("Точно"),
                           QStringLiteral("Контроль каждого кадра"), false, this));
    second->addWidget(tile(QStringLiteral("lock"), QStringLiteral("Приватно"),
                           QStringLiteral("Файлы остаются на компьютере"), false, this));
    second->addStretch(1);
    features->addLayout(first);
    features->addLayout(second);
    column->addLayout(features);

    // Gives the headline its first text and hides the loading widgets. It must come after all of
    // them are created, because setLoading uses each without a null check.
    setLoading(false);
}

// Shrinks below a width of 600 and never enlarges: 300 gives 0.5, 900 gives 1.
double EmptyStateView::wordmarkScale(double width) {
    return std::min(width / 600, 1.0);
}

const QPixmap& EmptyStateView::logo() {
    // Loaded on the first call and kept, so a window icon set later is not picked up. That first
    // call needs a running QApplication, as pixmaps do.
    static const QPixmap picture = [] {
        QPixmap resource(AppPaths::resources() + QStringLiteral("/TrombalkaLogo.png"));
        // The image file comes first, then the window icon; with neither, the result is a null
        // pixmap, which the wordmark checks for.
        if (!resource.isNull())
            return resource;
        const QIcon icon = QApplication::windowIcon();
        return icon.isNull() ? QPixmap() : icon.pixmap(256, 256);
    }();
    return picture;
}

void EmptyStateView::setLoading(bool value) {
    loading = value;
    headline->setText(loading ? QStringLiteral("Открываем видео…")
                              : QStringLiteral("Оставьте главное."));
    openButton->setVisible(!loading);
    hint->setVisible(!loading);
    spinner->setVisible(loading);
    cancelButton->setVisible(loading);
}

void EmptyStateView::setDropTargeted(bool targeted) {
    // Repeated calls with the same state cause no repaint.
    if (dropTargeted == targeted)
        return;
    dropTargeted = targeted;
    update();
}

void EmptyStateView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centered on the path, so half of its width would fall outside the widget. With
    // the inset, a 600 wide view has its path from 0.5 to 599.5 and the stroke just fills 0 to
    // 600.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 22, 22);
    painter.fillPath(shape, EditorTheme::withOpacity(EditorTheme::surface(), 0.5));
    QPen pen(dropTargeted ? EditorTheme::accent() : EditorTheme::line(), 1);
    // Dash lengths count in pen widths, here 6 on and 6 off with a pen of 1.
    pen.setDashPattern({6, 6});
    // The default square cap would lengthen each dash by half a pen width at both ends, giving 7
    // on and 5 off.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawPath(shape);
}

} // namespace morvane
