/*
 * Builds the whole About window once, in the constructor, as one centred column from the icon down
 * to the credits. Nothing is refreshed later, so the theme colours, the icon and the version are
 * those in force when the window is created. The child widgets hang on the window or on the
 * credits widget, so Qt deletes them with it. The version text comes from a static function that
 * needs no window.
 */
#include "app/EditorAboutView.h"

#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace morvane {

namespace {

// Settings of the product.
const QString author = QStringLiteral("команда Morvane");
// The domain is the text the user reads and the address is where the link leads, so the two have
// to be changed together.
const QString siteDomain = QStringLiteral("morvane.example");
const QString siteAddress = QStringLiteral("https://morvane.example/");

} // namespace

EditorAboutView::EditorAboutView(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("MorvaneAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // rule below selects by object name, which keeps the background off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#MorvaneAbout { background: %1; }")
                      .arg(EditorTheme::background().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    // The window takes the column's size hint and cannot be resized by the user.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel(this);
    icon->setFixedSize(80, 80);
    icon->setPixmap(QApplication::windowIcon().pixmap(80, 80));
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = new QLabel(QStringLiteral("Тромбалка"), this);
    name->setFont(SidebarStyle::font(22, QFont::Bold));
    name->setStyleSheet(SidebarStyle::color(EditorTheme::primary()));
    // Read once here, so the application version has to be set before the window is created.
    auto* version = new QLabel(
        versionLine(QApplication::applicationVersion(), QString::fromUtf8(MORVANE_BUILD)), this);
    version->setObjectName(QStringLiteral("versionLine"));
    version->setFont(SidebarStyle::font(12));
    version->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    names->addWidget(name, 0, Qt::AlignHCenter);
    names->addWidget(version, 0, Qt::AlignHCenter);
    column->addLayout(names);

    auto* description = new QLabel(
        QStringLiteral("Монтаж видео на компьютере. Исходные файлы остаются на компьютере."), this);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    // 380 less the two side margins of 28 leaves 324. Wrapped text needs this fixed width to
    // settle its height.
    description->setFixedWidth(380 - 56);
    description->setFont(SidebarStyle::font(12));
    description->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    column->addWidget(description, 0, Qt::AlignHCenter);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(EditorTheme::line().name(QColor::HexArgb)));
    column->addWidget(divider);

    auto* credits = new QWidget(this);
    credits->setAccessibleName(QStringLiteral("Автор и сайт"));
    auto* creditColumn = new QVBoxLayout(credits);
    creditColumn->setSpacing(9);
    creditColumn->setContentsMargins(0, 0, 0, 0);
    auto* authorLine = new QLabel(QStringLiteral("Автор: ") + author, credits);
    authorLine->setFont(SidebarStyle::font(12));
    authorLine->setStyleSheet(SidebarStyle::color(EditorTheme::primary()));
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: "
                                           "none;\">Сайт проекта · %3</a>")
                                .arg(siteAddress, EditorTheme::accent().name(), siteDomain),
                            credits);
    link->setFont(SidebarStyle::font(12, QFont::Medium));
    // Without this a click only emits linkActivated and no browser opens.
    link->setOpenExternalLinks(true);
    creditColumn->addWidget(authorLine, 0, Qt::AlignHCenter);
    creditColumn->addWidget(link, 0, Qt::AlignHCenter);
    column->addWidget(credits);
}

// "1.2" with build "34" gives "Версия 1.2 (34)"; with an empty build it gives "Версия 1.2".
QString EditorAboutView::versionLine(const QString& shortVersion, const QString& build) {
    QString result = shortVersion;
    if (!build.isEmpty())
        result += QStringLiteral(" (") + build + u')';
    return QStringLiteral("Версия ") + result;
}

} // namespace morvane
