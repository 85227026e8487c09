/*
 * Builds the sidebar's file block once and then keeps it in step with the model through refresh().
 * Clicks call the model directly or run a command by id in the registry; the only state kept here
 * is whether the range controls are unfolded. The links for merging, audio extraction and audio
 * replacement exist only if their commands are registered when the constructor runs, whereas the
 * folder menu's entries and the machine setup button are tested again in refresh(). The owner sets
 * hasSection after construction and calls refresh() when the model changes, since nothing here
 * subscribes to it.
 */
#include "app/FileSection.h"

#include "app/RangeSection.h"
#include "app/SidebarStyle.h"
#include "controls/EditorTheme.h"
#include "controls/MenuButton.h"
#include "controls/SymbolIcons.h"
#include "editor/EditorCommandRegistry.h"
#include "editor/EditorViewModel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

// The default colour is evaluated at each call, so an icon takes the theme's primary colour of
// that moment and keeps it.
QIcon symbol(const QString& name, const QColor& color = EditorTheme::primary()) {
    return QIcon(SymbolIcons::pixmap(name, QSizeF(16, 16), color, 2));
}

} // namespace

FileSection::FileSection(EditorViewModel& model, QWidget* parent) : QWidget(parent), model(model) {
    EditorCommandRegistry* commands = &model.commands();
    // Makes a click handler for a command id. The handler copies both the id and the registry
    // pointer, because it outlives the constructor's locals.
    const auto runs = [commands](const QString& id) {
        return [commands, id] { commands->run(id); };
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(SidebarStyle::sectionTitle(QStringLiteral("ФАЙЛ И ПРОЕКТ"),
                                                 QStringLiteral("folder"), this));

    auto* documentRow = new QHBoxLayout;
    documentRow->setSpacing(10);
    auto* openButton =
        new QPushButton(symbol(QStringLiteral("folder")), QStringLiteral("Открыть"), this);
    openButton->setObjectName(QStringLiteral("openButton"));
    openButton->setMinimumHeight(30);
    openButton->setToolTip(QStringLiteral("Открыть видео или проект · Ctrl+O"));
    connect(openButton, &QPushButton::clicked, this, [&model] { model.presentOpenPanel(); });
    // The button has an icon and no caption, so the accessible name set below is what a screen
    // reader can announce.
    saveButton = new QPushButton(symbol(QStringLiteral("square.and.arrow.down")), QString(), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setMinimumHeight(30);
    saveButton->setToolTip(QStringLiteral("Сохранить проект · Ctrl+S"));
    saveButton->setAccessibleName(QStringLiteral("Сохранить проект"));
    connect(saveButton, &QPushButton::clicked, this, [&model] { model.saveProject(false); });
    documentRow->addWidget(openButton, 1);
    documentRow->addWidget(saveButton);
    column->addLayout(documentRow);

    if (commands->has(u"merge")) {
        QPushButton* link = SidebarStyle::accentLink(QStringLiteral("Склеить разные видео…"),
                                                     QStringLiteral("rectangle.stack.badge.plus"),
                                                     runs(QStringLiteral("merge")), this);
        link->setObjectName(QStringLiteral("videoMerge.open"));
        column->addWidget(link);
    }
    if (commands->has(u"audioExtraction")) {
        QPushButton* link = SidebarStyle::accentLink(QStringLiteral("Вырезать аудио…"),
                                                     QStringLiteral("waveform.badge.minus"),
                                                     runs(QStringLiteral("audioExtraction")), this);
        link->setObjectName(QStringLiteral("audioExtraction.open"));
        link->setToolTip(
            QStringLiteral("Выбрать видео и сохранить участок звука в исходном формате или MP3"));
        column->addWidget(link);
    }

    // Groups the controls that need an open source, so that refresh() hides them all with one
    // call.
    sourceControls = new QWidget(this);
    auto* sourceColumn = new QVBoxLayout(sourceControls);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    sourceColumn->setSpacing(14);
    originalSound = new QCheckBox(QStringLiteral("Звук основного видео"), sourceControls);
    originalSound->setObjectName(QStringLiteral("videoAudio.originalSound"));
    originalSound->setFont(SidebarStyle::font(11));
    // The setter is an optional function on the registry. While it is empty the switch is hidden,
    // and the handler below tests it again because calling an empty std::function throws.
    originalSound->setVisible(bool(commands->setOriginalAudioMuted));
    // The box means "sound on" and the setter takes "muted", hence the negation: ticking the box
    // sends false.
    connect(originalSound, &QCheckBox::toggled, this, [commands](bool on) {
        if (commands->setOriginalAudioMuted)
            commands->setOriginalAudioMuted(!on);
    });
    sourceColumn->addWidget(originalSound);
    audioSettings = SidebarStyle::accentLink(
        QStringLiteral("Настройки звука…"), QStringLiteral("waveform"),
        [&model] { model.showInspectorSection(InspectorSection::audio); }, sourceControls);
    audioSettings->setObjectName(QStringLiteral("videoAudio.open"));
    audioSettings->setToolTip(
        QStringLiteral("Основная дорожка, добавленное аудио и настройки сайдчейна"));
    sourceColumn->addWidget(audioSettings);
    if (commands->has(u"audioReplacement")) {
        QPushButton* link = SidebarStyle::accentLink(
            QStringLiteral("Заменить звук видео…"), QStringLiteral("waveform.badge.plus"),
            runs(QStringLiteral("audioReplacement")), sourceControls);
        link->setObjectName(QStringLiteral("audioReplacement.open"));
        link->setToolTip(
            QStringLiteral("Синхронизировать и сшить несколько аудиозаписей со звуком видео"));
        sourceColumn->addWidget(link);
    }
    rangeToggle = new QToolButton(sourceControls);
    rangeToggle->setObjectName(QStringLiteral("rangeDisclosure"));
    rangeToggle->setText(QStringLiteral("Границы и звук исходника"));
    rangeToggle->setFont(SidebarStyle::font(11));
    rangeToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rangeToggle->setAutoRaise(true);
    rangeToggle->setCheckable(true);
    // A click and a call from code both end in setRangeExpanded(), which keeps the button, its
    // arrow and the controls in agreement.
    connect(rangeToggle, &QToolButton::toggled, this, &FileSection::setRangeExpanded);
    sourceColumn->addWidget(rangeToggle);
    rangeControls = new RangeSection(model, sourceControls);
    sourceColumn->addWidget(rangeControls);
    column->addWidget(sourceControls);

    projectName = new QLabel(this);
    projectName->setObjectName(QStringLiteral("projectName"));
    projectName->setFont(SidebarStyle::font(10));
    projectName->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    column->addWidget(projectName);

    folderRow = new QWidget(this);
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLayout->setSpacing(10);
    auto* folderIcon = new QLabel(folderRow);
    folderIcon->setPixmap(SymbolIcons::pixmap(QStringLiteral("folder.badge.gearshape"),
                                              QSizeF(18, 18), EditorTheme::accent(), 2));
    folderLayout->addWidget(folderIcon);
    auto* folderTexts = new QVBoxLayout;
    folderTexts->setSpacing(3);
    auto* folderTitle = new QLabel(QStringLiteral("Папка сохранения"), folderRow);
    folderTitle->setFont(SidebarStyle::font(10));
    folderTitle->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    folderName = new QLabel(folderRow);
    folderName->setObjectName(QStringLiteral("folderName"));
    folderName->setFont(SidebarStyle::font(12));
    folderTexts->addWidget(folderTitle);
    folderTexts->addWidget(folderName);
    folderLayout->addLayout(folderTexts, 1);
    folderMenu = new MenuButton(folderRow);
    folderMenu->setAutoRaise(true);
    folderMenu->setObjectName(QStringLiteral("folderMenu"));
    folderMenu->setAccessibleName(QStringLiteral("Папка сохранения"));
    folderMenu->setFixedWidth(24);
    folderMenu->setIcon(symbol(QStringLiteral("ellipsis")));
    // setMenu() does not take ownership, so the menu is made a child of its button. It is empty
    // until refresh() fills it.
    folderMenu->setMenu(new QMenu(folderMenu));
    folderMenu->setVisible(commands->has(u"outputFolder"));
    folderLayout->addWidget(folderMenu);
    column->addWidget(folderRow);

    folderLink = SidebarStyle::accentLink(QStringLiteral("Выбрать папку…"), QString(),
                                          runs(QStringLiteral("outputFolder")), this);
    folderLink->setObjectName(QStringLiteral("folderLink"));
    folderLink->setVisible(commands->has(u"outputFolder"));
    column->addWidget(folderLink);

    machineSetup = new QPushButton(symbol(QStringLiteral("gearshape"), EditorTheme::secondary()),
                                   QStringLiteral("Подготовить этот компьютер…"), this);
    machineSetup->setFlat(true);
    machineSetup->setFont(SidebarStyle::font(11));
    machineSetup->setStyleSheet(SidebarStyle::color(EditorTheme::secondary()));
    // Connected whether or not the command exists; refresh() shows the button only if it does.
    connect(machineSetup, &QPushButton::clicked, this, runs(QStringLiteral("machineSetup")));
    column->addWidget(machineSetup);
    // Has to come last, as it touches the widgets created above. hasSection is still empty here,
    // so the sound settings link stays hidden until a later refresh().
    refresh();
}

// Stores the state first, then aligns the button. setChecked() emits toggled at once and enters
// this method again with the same value; by then the button matches, so the nested call goes no
// deeper.
void FileSection::setRangeExpanded(bool expanded) {
    rangeExpanded = expanded;
    if (rangeToggle->isChecked() != expanded)
        rangeToggle->setChecked(expanded);
    rangeToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    rangeControls->setVisible(expanded);
}

// Rereads the model and can be called repeatedly: it only updates existing widgets, and the folder
// menu is emptied before it is filled.
void FileSection::refresh() {
    const bool hasSource = model.sourceURL->has_value();
    saveButton->setEnabled(hasSource);
    sourceControls->setVisible(hasSource);
    {
        // Without the blocker, setChecked() would emit toggled and send the value just read from
        // the model back to it, as if the user had changed it.
        const QSignalBlocker quiet(originalSound);
        originalSound->setChecked(!model.selectionOriginalAudioMuted);
    }
    // An empty hasSection counts as "no section"; testing it first avoids calling an empty
    // function.
    audioSettings->setVisible(hasSection && hasSection(InspectorSection::audio));
    rangeControls->setEnabled(!model.isBusy());
    // Passing the stored state again sets the arrow and the visibility, which the constructor
    // leaves to its call of refresh().
    setRangeExpanded(rangeExpanded);
    // Skipped without a source, when the range controls are hidden together with their container.
    if (hasSource)
        rangeControls->refresh();

    if (model.projectURL->has_value()) {
        // completeBaseName() drops only the last suffix: "trip.day1.json" is shown as "trip.day1".
        QString name = QFileInfo(*model.projectURL.get()).completeBaseName();
        if (model.isProjectDirty)
            name += QStringLiteral(" · изменён");
        projectName->setText(name);
        projectName->show();
    } else {
        projectName->hide();
    }

    const std::optional<QString>& folder = model.defaultOutputFolder.get();
    if (folder) {
        // A path that ends in a slash, such as the root "/", has an empty file name, so the whole
        // path is shown instead; "/home/a/Clips" is shown as "Clips".
        folderName->setText(
            QFileInfo(*folder).fileName().isEmpty() ? *folder : QFileInfo(*folder).fileName());
        folderRow->setToolTip(QDir::toNativeSeparators(*folder));
    } else {
        folderName->setText(QStringLiteral("Рядом с исходником"));
        folderRow->setToolTip(QStringLiteral(
            "JPEG сохраняются рядом с видео. Выберите папку для экспорта без диалога."));
    }
    QMenu* menu = folderMenu->menu();
    // clear() deletes the actions the menu owns, and their connections with them, so repeated
    // refreshes do not pile up entries.
    menu->clear();
    EditorCommandRegistry& commands = model.commands();
    if (commands.has(u"outputFolder")) {
        connect(menu->addAction(QStringLiteral("Выбрать папку…")), &QAction::triggered, this,
                [&commands] { commands.run(u"outputFolder"); });
        // The way back is offered only while a folder is chosen. std::nullopt removes the choice,
        // which is the state labelled "Рядом с исходником" above.
        if (folder && commands.setDefaultOutputFolder)
            connect(menu->addAction(QStringLiteral("Сохранять рядом с исходником")),
                    &QAction::triggered, this,
                    [&commands] { commands.setDefaultOutputFolder(std::nullopt); });
    }
    folderLink->setText(folder ? QStringLiteral("Изменить папку…")
                               : QStringLiteral("Выбрать папку…"));
    machineSetup->setVisible(!hasSource && commands.has(u"machineSetup"));
}

} // namespace morvane
