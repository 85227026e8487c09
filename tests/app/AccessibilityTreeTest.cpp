#include "AccessibilityTree.h"
#include "WindowJourney.h"
#include "support/ProbeAnswer.h"
#include "support/TestEnvironment.h"

#include "audioextract/AudioExtractionFormat.h"
#include "audioextract/editing/AudioExtractionEditing.h"
#include "audioextract/editing/AudioExtractionModel.h"
#include "audioreplace/editing/AudioReplacementEditing.h"
#include "audioreplace/editing/AudioReplacementModel.h"
#include "controls/AccessibleApplication.h"
#include "export/editing/ExportEditing.h"
#include "merge/editing/VideoMergeEditing.h"
#include "subtitles/SubtitleTrack.h"
#include "subtitles/editing/SubtitleEditing.h"
#include "text/VideoTextColorEditing.h"
#include "text/editing/VideoTextEditing.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace morvane {
namespace {

using test::waitUntil;

// The editor window offscreen with the journeys' 6 s project open and its fragment selected,
// and accessibility on as an assistive tool turns it on. File panels answer with the fixtures'
// sound and picture.
struct AccessibleEditor {
    AccessibleEditor() {
        AccessibleApplication::install();
        QAccessible::setActive(true);
        journey.model->dialogs.choosePanelFile = [this](const EditorDialogs::FilePanel& panel) {
            ++panelsAnswered;
            const bool sound = panel.filters.join(u' ').contains(QStringLiteral("*.wav"));
            return std::optional<QString>(sound ? test::MediaFixtures::standard()
                                                : test::MediaFixtures::stillPicture());
        };
        journey.model->dialogs.chooseFolder = [this](const QString&) {
            ++panelsAnswered;
            return std::optional<QString>(folder.path());
        };
        journey.model->exporting().exportPanels.chooseFolder = [this](const ExportPanels::Folder&) {
            ++panelsAnswered;
            return std::optional<QString>(folder.path());
        };
    }
    void open(const EditorProject& project = {}) {
        ASSERT_NO_FATAL_FAILURE(journey.show(QSize(1280, 850)));
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("проект.morvane"));
        const EditorProject shown =
            project.sourcePath.isEmpty()
                ? test::journeyProject(test::journeyVideo("accessibility-tree.mp4"),
                                       QStringLiteral("Фрагмент"))
                : project;
        ProjectFile::write(path, QByteArray::fromStdString(shown.fileText()));
        ASSERT_NO_FATAL_FAILURE(journey.openFirstFragment(path));
    }
    QAccessibleInterface* window() {
        return QAccessible::queryAccessibleInterface(&journey.window);
    }
    EditorViewModel& model() { return *journey.model; }
    // The editor model and the models of the windows it opens.
    std::vector<ObservableObject*> models() {
        const EditorComponentRegistry& parts = model().componentRegistry();
        return {&model(), &parts.get<AudioExtractionEditing>().audioExtraction(),
                &parts.get<AudioReplacementEditing>().audioReplacement(),
                &parts.get<VideoMergeEditing>().videoMerge};
    }

    QTemporaryDir folder;
    test::JourneyWindow journey;
    // The file and folder panels answered so far.
    int panelsAnswered = 0;
};

// Fails, one line for each entry, when `entries` has any.
void expectNone(const QStringList& entries, const char* what) {
    if (!entries.isEmpty())
        ADD_FAILURE() << what << ":\n  " << entries.join(QStringLiteral("\n  ")).toStdString();
}

// The change notifications of `models` while `act` runs and the events it posts are handled.
int notificationsDuring(const std::vector<ObservableObject*>& models,
                        const std::function<void()>& act) {
    int count = 0;
    std::vector<QMetaObject::Connection> links;
    for (ObservableObject* model : models)
        links.push_back(
            QObject::connect(model, &ObservableObject::objectWillChange, [&] { ++count; }));
    act();
    test::runEventsFor(150);
    for (const QMetaObject::Connection& link : links)
        QObject::disconnect(link);
    return count;
}

// What shows under `root`, states aside: the descriptions of its shown controls and texts.
QStringList shape(QAccessibleInterface* root) {
    QStringList shown;
    for (QAccessibleInterface* face : test::shownUnder(root))
        shown.append(test::describe(face));
    return shown;
}

QStringList topLevelObjects() {
    QStringList names;
    for (QAccessibleInterface* window : test::topLevels())
        names.append(test::describe(window));
    return names;
}

// Closes whatever pop-up or dialog an action left open, as Escape would.
void closeNewWindows(const QStringList& before) {
    for (int round = 0; round < 3 && topLevelObjects() != before; ++round) {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        else if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        test::runEventsFor(100);
    }
}

// The checked radio button beside `face` (its parent's child), if any.
QPointer<QObject> checkedSibling(QAccessibleInterface* face) {
    QAccessibleInterface* parent = face->parent();
    for (int index = 0; parent && index < parent->childCount(); ++index) {
        QAccessibleInterface* sibling = parent->child(index);
        if (sibling && sibling != face && sibling->role() == QAccessible::RadioButton &&
            sibling->state().checked)
            return sibling->object();
    }
    return nullptr;
}

// Whether the editor or a window it opens runs a job: the extraction and replacement windows
// read their source as they open, the join window its videos.
bool anyWorking(EditorViewModel& editor) {
    const EditorComponentRegistry& parts = editor.componentRegistry();
    return editor.isWorking() ||
           parts.get<AudioExtractionEditing>().audioExtraction().isWorking() ||
           parts.get<AudioReplacementEditing>().audioReplacement().isWorking() ||
           parts.get<VideoMergeEditing>().videoMerge.isWorking();
}

// Waits until the jobs an action started have ended; a job that ran before it (a sheet's own
// analysis) is left running.
void settle(EditorViewModel& editor, bool workedBefore) {
    if (!workedBefore)
        waitUntil([&] { return !anyWorking(editor); }, 30000);
}

void toggle(QObject* object) {
    if (QAccessibleInterface* face =
            object ? QAccessible::queryAccessibleInterface(object) : nullptr)
        face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// Toggles whose state is the window's own and shows nowhere in the tree: a tool mode of a sheet.
const std::set<QString> viewStateToggles = {
    // How the next outline is taken, and whether a new source rectangle is drawn: the selection
    // and crop editors' own tool states.
    QStringLiteral("foregroundEditor.removing"),
    QStringLiteral("smartPanelEditor.drawAgain"),
};

// Drives every shown, enabled control under `root()` that offers a toggle through that action,
// as an assistive tool does, and lists those that changed neither `models` nor what shows
// (a disclosure changes only what shows). The tree is walked again after every control, since
// a toggle may add controls; each control's state is put back after it (undo for an edit,
// else the toggle again, for a radio button its checked sibling's).
QStringList deadToggles(const std::function<QAccessibleInterface*()>& root,
                        const std::vector<ObservableObject*>& models, EditorViewModel& editor) {
    QStringList dead;
    std::set<QString> done;
    while (true) {
        QAccessibleInterface* face = test::findShown(root(), [&](QAccessibleInterface* each) {
            return !each->state().disabled &&
                   test::actionsOf(each).contains(QAccessibleActionInterface::toggleAction()) &&
                   !(each->role() == QAccessible::RadioButton && each->state().checked) &&
                   !done.contains(test::describe(each));
        });
        if (!face)
            return dead;
        const QString name = test::describe(face);
        done.insert(name);
        QPointer<QObject> object = face->object();
        QPointer<QObject> sibling = checkedSibling(face);
        const bool was = face->state().checked;
        const QStringList before = shape(root());
        const QStringList windows = topLevelObjects();
        const std::size_t undoable = editor.undoCount();
        const bool working = anyWorking(editor);
        const int notified = notificationsDuring(models, [&] { toggle(object); });
        settle(editor, working);
        if (notified == 0 && shape(root()) == before && topLevelObjects() == windows &&
            !(object && viewStateToggles.contains(object->objectName())))
            dead.append(name);
        closeNewWindows(windows);
        if (editor.undoCount() > undoable) {
            editor.undo();
            test::runEventsFor(150);
        } else if (object &&
                   QAccessible::queryAccessibleInterface(object)->state().checked != was) {
            toggle(sibling ? sibling.data() : object.data());
            test::runEventsFor(150);
        }
        settle(editor, working);
    }
}

// Presses every shown, enabled control under `root()` whose press is drawn by its owner (not a
// Qt button's click, which is the click itself) and lists those whose press changed neither
// `models`, nor what shows, nor the windows. What a press opened is closed and an edit undone.
QStringList deadOwnerDrawnPresses(const std::function<QAccessibleInterface*()>& root,
                                  const std::vector<ObservableObject*>& models,
                                  EditorViewModel& editor) {
    QStringList dead;
    std::set<QString> done;
    while (true) {
        QAccessibleInterface* face = test::findShown(root(), [&](QAccessibleInterface* each) {
            QObject* object = each->object();
            return !each->state().disabled && test::isControlRole(each->role()) &&
                   test::actionsOf(each).contains(QAccessibleActionInterface::pressAction()) &&
                   !qobject_cast<QAbstractButton*>(object) && !qobject_cast<QAction*>(object) &&
                   !done.contains(test::describe(each));
        });
        if (!face)
            return dead;
        const QString name = test::describe(face);
        done.insert(name);
        const QStringList before = shape(root());
        const QStringList windows = topLevelObjects();
        const std::size_t undoable = editor.undoCount();
        const bool working = anyWorking(editor);
        const int notified = notificationsDuring(models, [&] {
            face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        });
        test::runEventsFor(200);
        if (notified == 0 && shape(root()) == before && topLevelObjects() == windows)
            dead.append(name);
        closeNewWindows(windows);
        // The insertion menu a "+" opened closes with Escape.
        if (editor.insertionMenu->has_value() && QApplication::activeWindow()) {
            QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : QApplication::activeWindow();
            QTest::keyClick(keys, Qt::Key_Escape);
            EXPECT_TRUE(waitUntil([&] { return !editor.insertionMenu->has_value(); }, 3000))
                << "Escape leaves the insertion menu open";
        }
        if (editor.undoCount() > undoable)
            editor.undo();
        settle(editor, working);
    }
}

// Opens every menu under `root()` through its show-menu action and lists what went wrong: a
// menu that does not come, an unnamed item, a menu Escape does not close.
QStringList brokenMenus(const std::function<QAccessibleInterface*()>& root) {
    QStringList broken;
    std::set<QString> done;
    while (true) {
        QAccessibleInterface* opener = test::findShown(root(), [&](QAccessibleInterface* each) {
            return !each->state().disabled &&
                   test::actionsOf(each).contains(QAccessibleActionInterface::showMenuAction()) &&
                   each->role() != QAccessible::MenuItem && !done.contains(test::describe(each));
        });
        if (!opener)
            return broken;
        const QString name = test::describe(opener);
        done.insert(name);
        const QStringList windows = topLevelObjects();
        const std::optional<test::PopupVisit> visit =
            test::visitPopup(opener, QAccessibleActionInterface::showMenuAction());
        if (!visit)
            broken.append(name + QStringLiteral(": no pop-up"));
        else if (!visit->unnamed.isEmpty())
            broken.append(name + QStringLiteral(": unnamed ") + visit->unnamed.join(u'|'));
        else if (!visit->closedByEscape)
            broken.append(name + QStringLiteral(": Escape leaves it open"));
        closeNewWindows(windows);
    }
}

// The shown control under `root` named `name`, pressed through its press action; false when none
// shows.
bool press(QAccessibleInterface* root, const QString& name) {
    QAccessibleInterface* face = test::findNamed(root, name);
    if (!face || !face->actionInterface())
        return false;
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

// Chooses `item` of the menu that `opener` (named) opens, through accessibility alone.
bool chooseFromMenu(QAccessibleInterface* root, const QString& opener, const QString& item) {
    QAccessibleInterface* face = test::findNamed(root, opener);
    if (!face)
        return false;
    bool chosen = false;
    test::visitPopup(
        face, QAccessibleActionInterface::showMenuAction(), [&](QAccessibleInterface* menu) {
            if (QAccessibleInterface* entry = test::findNamed(menu, item)) {
                entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                chosen = true;
            }
        });
    return chosen;
}

// Every check of a window's tree: names, roles, toggles, owner-drawn presses and menus; the
// failures are reported under `where`.
void checkTree(const std::function<QAccessibleInterface*()>& root,
               const std::vector<ObservableObject*>& models, EditorViewModel& editor,
               const QString& where) {
    SCOPED_TRACE(where.toStdString());
    expectNone(test::unnamedControls(root()), "controls without a name");
    expectNone(test::controlsWithoutRole(root()), "controls without a role");
    expectNone(test::controlsWithoutObjectName(root()), "controls without an object name");
    expectNone(deadToggles(root, models, editor), "toggles that change nothing");
    expectNone(deadOwnerDrawnPresses(root, models, editor), "presses that do nothing");
    expectNone(brokenMenus(root), "menus out of reach");
}

// Presses every shown button under `root()` whose name ends in "…" (it opens a window) and not
// pressed before (`pressed` keeps them); a window that comes up is checked as a whole, then
// closed. The names of the windows seen go to `windows`.
void checkOpenedWindows(const std::function<QAccessibleInterface*()>& root,
                        AccessibleEditor& editor, std::set<QString>& pressed,
                        QStringList& windows) {
    EditorViewModel& model = editor.model();
    const auto nextOpener = [&] {
        return test::findShown(root(), [&](QAccessibleInterface* each) {
            return each->role() == QAccessible::Button && !each->state().disabled &&
                   each->text(QAccessible::Name).endsWith(QChar(0x2026)) &&
                   test::actionsOf(each).contains(QAccessibleActionInterface::pressAction()) &&
                   !pressed.contains(each->text(QAccessible::Name));
        });
    };
    while (true) {
        QAccessibleInterface* opener = nextOpener();
        if (!opener)
            return;
        const QString name = opener->text(QAccessible::Name);
        pressed.insert(name);
        std::vector<QObject*> before;
        for (QAccessibleInterface* window : test::topLevels())
            before.push_back(window->object());
        const InspectorSection section = model.activeInspectorKey.get();
        const int panels = editor.panelsAnswered;
        opener->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // It opens a window, tells why not, leads to another section, or asks for a file or a
        // folder, which the test's panel answers.
        QPointer<QWidget> opened;
        waitUntil(
            [&] {
                for (QAccessibleInterface* window : test::topLevels()) {
                    auto* widget = qobject_cast<QWidget*>(window->object());
                    if (widget && widget->isVisible() && !widget->isHidden() &&
                        std::find(before.begin(), before.end(), widget) == before.end())
                        opened = widget;
                }
                return opened || model.alert->has_value() ||
                       model.activeInspectorKey.get() != section ||
                       (editor.panelsAnswered > panels && !anyWorking(model));
            },
            10000);
        // A link to another section leads back, so that the rest of this one is reached.
        if (model.activeInspectorKey.get() != section) {
            model.showInspectorSection(section);
            test::runEventsFor(300);
        }
        if (!opened) {
            const std::optional<UserAlert> alert = model.alert.get();
            windows.append(
                name + QStringLiteral(" → ") +
                (alert ? QStringLiteral("alert: ") + alert->title : QStringLiteral("—")));
            if (alert)
                model.dismissAlert(alert->id);
            continue;
        }
        waitUntil([&] { return !anyWorking(model); }, 20000);
        test::runEventsFor(300);
        windows.append(name + QStringLiteral(" → ") + opened->windowTitle());
        checkTree([&] { return QAccessible::queryAccessibleInterface(opened.data()); },
                  editor.models(), model, name);
        if (opened)
            opened->close();
        waitUntil([&] { return !opened || !opened->isVisible(); }, 5000);
        waitUntil([&] { return !model.isBusy() && !anyWorking(model); }, 20000);
        test::runEventsFor(300);
    }
}

// A burned-in subtitle track over the whole project, with one line.
SubtitleTrack subtitleTrack() {
    SubtitleCue cue;
    cue.start = 1;
    cue.end = 4;
    cue.text = QStringLiteral("Раз два три");
    SubtitleTrack track;
    track.start = 0;
    track.end = 6;
    track.burnIn = true;
    track.cues = CowVector<SubtitleCue>({cue});
    return track;
}

// Makes a section's item through accessibility alone, as a user of a screen reader would; false
// when it could not.
using Preparation = std::function<bool(AccessibleEditor&)>;

Preparation pressing(const char* name) {
    return [name](AccessibleEditor& editor) {
        return press(editor.window(), QString::fromUtf8(name));
    };
}

Preparation preparation(InspectorSection section) {
    switch (section) {
    case InspectorSection::blur:
        return pressing("Добавить область");
    case InspectorSection::autoZoom:
        return [](AccessibleEditor& editor) {
            // The new zoom waits for its centre: the picture's press picks the middle.
            if (!press(editor.window(), QStringLiteral("Добавить приближение")))
                return false;
            test::runEventsFor(300);
            return press(editor.window(), QStringLiteral("Выбор точки на видео"));
        };
    case InspectorSection::speed:
        return pressing("Добавить ускорение");
    case InspectorSection::text:
        return pressing("Добавить текст");
    case InspectorSection::audio:
        return pressing("Добавить аудиофайл…");
    case InspectorSection::media:
        return [](AccessibleEditor& editor) {
            return chooseFromMenu(editor.window(), QStringLiteral("Добавить медиа"),
                                  QStringLiteral("Открыть файл…"));
        };
    case InspectorSection::dynamic:
        return [](AccessibleEditor& editor) {
            return chooseFromMenu(editor.window(),
                                  QStringLiteral("Добавить секундомер или счётчик"),
                                  QStringLiteral("Секундомер"));
        };
    case InspectorSection::subtitles:
        return [](AccessibleEditor& editor) {
            editor.model().componentRegistry().get<SubtitleEditing>().setSubtitleTrack(
                subtitleTrack());
            return true;
        };
    default:
        return {};
    }
}

// Whether `widget` is a segment of an exclusive row other than the chosen one, which the arrow
// keys reach from the chosen one, as in a group of radio buttons.
bool reachedByArrows(QWidget* widget) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    return button && button->autoExclusive() && button->isCheckable() && !button->isChecked();
}

// Tabs through the sidebar from its first control until the keyboard leaves it, and lists what
// goes wrong: a shown, enabled control that Tab never reaches, and a step back up the page (the
// next control above the one before, on another line).
QStringList tabOrderProblems(QWidget& sidebar) {
    QStringList problems;
    std::vector<QWidget*> reachable;
    for (QWidget* widget : sidebar.findChildren<QWidget*>())
        if (widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() &&
            !qobject_cast<QAbstractScrollArea*>(widget) && sidebar.isAncestorOf(widget) &&
            !reachedByArrows(widget))
            reachable.push_back(widget);
    if (reachable.empty())
        return problems;
    QWidget* first = reachable.front();
    for (QWidget* each : reachable)
        if (each->mapTo(&sidebar, QPoint()).y() < first->mapTo(&sidebar, QPoint()).y())
            first = each;
    first->setFocus(Qt::TabFocusReason);
    std::set<QWidget*> visited;
    // The middle of a control's line on the page (which scrolls as the keyboard moves);
    // controls of one line may differ in height.
    QWidget* page = sidebar.findChild<QAbstractScrollArea*>()->viewport()->findChild<QWidget*>();
    const auto line = [&](QWidget* widget) {
        return widget->mapTo(page, QPoint()).y() + widget->height() / 2;
    };
    int previous = line(first);
    for (int step = 0; step < 400; ++step) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !sidebar.isAncestorOf(focus) || visited.contains(focus))
            break;
        visited.insert(focus);
        if (line(focus) + 8 < previous)
            problems.append(QStringLiteral("Tab goes back up to ") +
                            test::describe(QAccessible::queryAccessibleInterface(focus)));
        previous = line(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
        test::runEventsFor(20);
    }
    for (QWidget* widget : reachable)
        if (!visited.contains(widget))
            problems.append(QStringLiteral("Tab never reaches ") +
                            test::describe(QAccessible::queryAccessibleInterface(widget)));
    return problems;
}

class SectionTree : public testing::TestWithParam<InspectorSection> {};

// Every inspector section, with one item of its kind made and selected through the section's own
// controls where it has any, and every window its buttons open: no control without a name, a
// role or an object name, no toggle that changes nothing, no press of an owner-drawn control
// that does nothing, every menu reachable, named and closed by Escape.
TEST_P(SectionTree, NamesItsControlsAndItsActionsDoWhatClicksDo) {
    const InspectorSection section = GetParam();
    AccessibleEditor editor;
    ASSERT_NO_FATAL_FAILURE(editor.open());
    EditorViewModel& model = editor.model();
    const auto window = [&] { return editor.window(); };
    model.showInspectorSection(section);
    test::runEventsFor(300);
    if (const Preparation prepare = preparation(section)) {
        const std::size_t undoable = model.undoCount();
        EXPECT_TRUE(prepare(editor));
        EXPECT_TRUE(
            waitUntil([&] { return model.undoCount() > undoable && !model.isBusy(); }, 20000))
            << "nothing was made";
        test::runEventsFor(300);
    }
    checkTree(window, editor.models(), model, InspectorSections::rawValue(section));
    expectNone(tabOrderProblems(*editor.journey.window.findChild<QWidget*>(
                   QStringLiteral("SelectionInspectorView"))),
               "the sidebar's Tab order");
    std::set<QString> pressed;
    QStringList windows;
    checkOpenedWindows(window, editor, pressed, windows);
    RecordProperty("windows", windows.join(u'\n').toStdString());
    if (section == InspectorSection::file) {
        const QString seen = windows.join(u'\n');
        for (const char* opener :
             {"Склеить разные видео…", "Вырезать аудио…", "Заменить звук видео…"})
            EXPECT_TRUE(seen.contains(QString::fromUtf8(opener) + QStringLiteral(" → ")) &&
                        !seen.contains(QString::fromUtf8(opener) + QStringLiteral(" → —")))
                << opener << "\n"
                << seen.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(AccessibilityTree, SectionTree,
                         testing::ValuesIn(InspectorSections::allCases().begin(),
                                           InspectorSections::allCases().end()),
                         [](const testing::TestParamInfo<InspectorSection>& info) {
                             return InspectorSections::rawValue(info.param).toStdString();
                         });

// Where a key the user types goes: the open pop-up's focus, else the focused widget.
QWidget* keyboardTarget() {
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

void type(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = keyboardTarget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key(key), modifiers);
    test::runEventsFor(50);
}

void typeText(const QString& text) {
    QWidget* target = keyboardTarget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
    test::runEventsFor(50);
}

// Tabs from where the keyboard is until `name` has the focus; false after `limit` presses.
bool tabTo(const QString& name, int limit = 80) {
    for (int press = 0; press < limit; ++press) {
        if (QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name)
            return true;
        type(Qt::Key_Tab);
    }
    return false;
}

// The top-level interface named `name`, as assistive tools find the open pop-up; null when none
// shows.
QAccessibleInterface* shownTopLevel(const QString& name) {
    for (QAccessibleInterface* window : test::topLevels())
        if (window->text(QAccessible::Name) == name && !window->state().invisible)
            return window;
    return nullptr;
}

// The cursor's timecode popover is a window of the tree, reached from the button with Tab and
// Space; the typed time and Return move the cursor there and close it, Escape closes it with
// the cursor where it was.
TEST(AccessibilityTree, TheTimecodePopoverIsInTheTreeAndWorksByKeyboardAlone) {
    AccessibleEditor editor;
    ASSERT_NO_FATAL_FAILURE(editor.open());
    EditorViewModel& model = editor.model();
    editor.journey.window.findChild<QWidget*>(QStringLiteral("transport.repeat"))
        ->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(QStringLiteral("timeline.cursorTime")));
    type(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] { return shownTopLevel(QStringLiteral("Таймкод курсора")); }, 3000));
    QAccessibleInterface* popover = shownTopLevel(QStringLiteral("Таймкод курсора"));
    EXPECT_EQ(test::unnamedControls(popover), QStringList());
    EXPECT_EQ(keyboardTarget()->objectName(), QStringLiteral("cursorTimecode.field"));
    typeText(QStringLiteral("00:00:02.000"));
    type(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([] { return !shownTopLevel(QStringLiteral("Таймкод курсора")); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return std::abs(model.currentTime - 2.0) < 0.05; }, 5000))
        << model.currentTime;

    ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("timeline.cursorTime"));
    type(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([] { return shownTopLevel(QStringLiteral("Таймкод курсора")); }, 3000));
    typeText(QStringLiteral("00:00:04.000"));
    type(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([] { return !shownTopLevel(QStringLiteral("Таймкод курсора")); }, 3000));
    EXPECT_LT(std::abs(model.currentTime - 2.0), 0.05) << model.currentTime;
}

// The colour picker of a text is a window of the tree, reached from the style's colour button
// with Tab and Space: a colour typed into its hexadecimal field and Return colours the text, a
// palette swatch reached with Tab and pressed with Space too, and Escape closes the picker; the
// visit is one undo step.
TEST(AccessibilityTree, TheColourPickerIsInTheTreeAndWorksByKeyboardAlone) {
    AccessibleEditor editor;
    ASSERT_NO_FATAL_FAILURE(editor.open());
    EditorViewModel& model = editor.model();
    VideoTextEditing& texts = model.componentRegistry().get<VideoTextEditing>();
    model.showInspectorSection(InspectorSection::text);
    test::runEventsFor(300);
    ASSERT_TRUE(press(editor.window(), QStringLiteral("Добавить текст")));
    ASSERT_TRUE(waitUntil([&] { return texts.selectedVideoText().has_value(); }, 5000));
    test::runEventsFor(300);
    const std::size_t undoable = model.undoCount();

    editor.journey.window.findChild<QWidget*>(QStringLiteral("style.font"))
        ->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tabTo(QStringLiteral("style.textColor"), 3));
    const QString title = QApplication::focusWidget()->accessibleName();
    type(Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return shownTopLevel(title); }, 3000)) << title.toStdString();
    EXPECT_EQ(test::unnamedControls(shownTopLevel(title)), QStringList());
    EXPECT_EQ(keyboardTarget()->objectName(), QStringLiteral("hexField"));
    typeText(QStringLiteral("FF0000"));
    type(Qt::Key_Return);
    EXPECT_TRUE(waitUntil(
        [&] {
            return VideoTextColorEditing::color(*texts.selectedVideoText(), 0) ==
                   (VideoRGBA{1, 0, 0, 1});
        },
        3000));
    ASSERT_TRUE(shownTopLevel(title)) << "Return in the field applies the colour and stays";

    // Tab walks on through the picker to the palette.
    bool reached = false;
    for (int press = 0; press < 40 && !reached; ++press) {
        type(Qt::Key_Tab);
        reached = keyboardTarget()->objectName().startsWith(QStringLiteral("swatch."));
    }
    ASSERT_TRUE(reached) << keyboardTarget()->objectName().toStdString();
    const QString swatch = keyboardTarget()->objectName().mid(7);
    type(Qt::Key_Space);
    EXPECT_NE(VideoTextColorEditing::color(*texts.selectedVideoText(), 0), (VideoRGBA{1, 0, 0, 1}))
        << swatch.toStdString();
    type(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !shownTopLevel(title); }, 3000));
    EXPECT_EQ(model.undoCount(), undoable + 1) << "the visit is one step";
}

const char* busProjectVariable = "MORVANE_ASSISTIVE_BUS_PROJECT";

// Runs the screen reader's client on `steps` in the window titled `title` (see
// assistive-actions.py) while this program's events are handled; what it printed, and whether
// it succeeded.
std::pair<bool, QString> overTheBus(const QString& title, const QStringList& steps) {
    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{test::TestEnvironment::sources() + QStringLiteral("/app/assistive-actions.py"),
                    title} +
            steps);
    const bool ended = waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 120000);
    return {ended && reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
            QString::fromUtf8(reader.readAll())};
}

// The accessible name of the shown widget named `objectName` in `window`.
QString accessibleNameOf(QWidget& window, const QString& objectName) {
    QWidget* widget = window.findChild<QWidget*>(objectName);
    return widget ? QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name)
                  : QString();
}

// Runs in a child process on a virtual screen with the desktop's accessibility bus, the editor
// driven by a screen reader's calls alone. In the audio extraction window the toggle of the MP3
// segment chooses MP3, the press of "Сохранить аудио…" saves, and the saved file is an MP3. In the
// editor the press of the cursor's timecode shows its popover among the program's windows, and
// the press of a new text's colour button shows the colour picker there.
TEST(AssistiveBusScene, AScreenReaderSavesAnMp3AndFindsThePopovers) {
    const QString path = qEnvironmentVariable(busProjectVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "run by AssistiveBusJourney on a virtual screen";
    AccessibleApplication::install();
    test::JourneyWindow program;
    ASSERT_NO_FATAL_FAILURE(program.show(QSize(1280, 850)));
    ASSERT_NO_FATAL_FAILURE(program.openFirstFragment(path));
    EditorViewModel& model = *program.model;
    AudioExtractionModel& extraction =
        model.componentRegistry().get<AudioExtractionEditing>().audioExtraction();
    QTemporaryDir folder;
    std::optional<EditorDialogs::SavePanel> asked;
    model.dialogs.chooseSavePanelFile = [&](const EditorDialogs::SavePanel& panel) {
        asked = panel;
        return std::optional<QString>(folder.filePath(panel.proposedName));
    };
    model.commands().run(u"audioExtraction");
    ASSERT_TRUE(waitUntil([&] {
        return extraction.source->has_value() && !extraction.isWorking() &&
               QApplication::activeModalWidget();
    }));
    test::runEventsFor(1000);

    const auto [extracted, told] = overTheBus(
        QStringLiteral("Вырезать аудио"),
        {QStringLiteral("radio button:MP3:Toggle"), QStringLiteral("radio button:MP3:=checked"),
         QStringLiteral("push button:Сохранить аудио…:Press")});
    EXPECT_TRUE(extracted) << told.toStdString();
    ASSERT_TRUE(waitUntil([&] { return asked && !extraction.isWorking(); }, 60000))
        << told.toStdString();
    test::screenshot(QStringLiteral("assistive-bus-mp3"));
    EXPECT_EQ(extraction.format, AudioExtractionFormat::mp3);
    EXPECT_EQ(asked->extension, QStringLiteral("mp3"));
    const QString saved = folder.filePath(asked->proposedName);
    ASSERT_TRUE(QFileInfo::exists(saved)) << saved.toStdString();
    EXPECT_EQ(test::firstStream(test::probe(saved), QStringLiteral("audio"))
                  .value(QStringLiteral("codec_name"))
                  .toString(),
              QStringLiteral("mp3"));

    QApplication::activeModalWidget()->close();
    ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }, 5000));
    const QString editor = program.window.windowTitle();
    const auto [timecode, toldTimecode] = overTheBus(
        editor, {QStringLiteral("push button:%1:Press")
                     .arg(accessibleNameOf(program.window, QStringLiteral("timeline.cursorTime"))),
                 QStringLiteral("window:Таймкод курсора:=shown")});
    EXPECT_TRUE(timecode) << toldTimecode.toStdString();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();

    model.showInspectorSection(InspectorSection::text);
    test::runEventsFor(300);
    const auto [added, toldAdded] =
        overTheBus(editor, {QStringLiteral("push button:Добавить текст:Press")});
    EXPECT_TRUE(added) << toldAdded.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            return model.componentRegistry()
                .get<VideoTextEditing>()
                .selectedVideoText()
                .has_value();
        },
        5000));
    test::runEventsFor(300);
    const QString colour = accessibleNameOf(program.window, QStringLiteral("style.textColor"));
    const auto [picked, toldPicked] =
        overTheBus(editor, {QStringLiteral("push button:%1:Press").arg(colour),
                            QStringLiteral("window:%1:=shown").arg(colour)});
    EXPECT_TRUE(picked) << toldPicked.toStdString();
    test::screenshot(QStringLiteral("assistive-bus-colour"));
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// The scene above in a session of its own with the accessibility bus running, as a desktop runs
// it for a screen reader. Skipped without the bus (at-spi2-core) and its Python client
// (python3-pyatspi), which scripts/setup installs.
TEST(AssistiveBusJourney, AScreenReaderSavesAnMp3AndFindsThePopovers) {
    if (!qEnvironmentVariable(busProjectVariable).isEmpty())
        GTEST_SKIP();
    const QString launcher = QStandardPaths::findExecutable(
        QStringLiteral("at-spi-bus-launcher"),
        {QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib/at-spi2-core")});
    QProcess client;
    client.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
    const bool pyatspi = client.waitForFinished(30000) && client.exitCode() == 0;
    for (const char* tool : {"Xvfb", "dbus-run-session", "import"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is installed by scripts/setup";
    if (launcher.isEmpty() || !pyatspi)
        GTEST_SKIP() << "at-spi2-core and python3-pyatspi are installed by scripts/setup";

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("проект.morvane"));
    ProjectFile::write(path, QByteArray::fromStdString(
                                 test::journeyProject(test::journeyVideo("assistive-bus.mp4"),
                                                      QStringLiteral("Звук"))
                                     .fileText()));
    test::VirtualScreen screen(QSize(1280, 850));
    ASSERT_FALSE(screen.display().isEmpty());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), screen.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The bridge talks to the bus whether or not a screen reader asked for it.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QString::fromLatin1(busProjectVariable), path);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A session bus of its own, on which the accessibility bus starts before the program does.
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("\"$1\" --launch-immediately & sleep 1; shift; exec \"$@\""),
                 QStringLiteral("sh"), launcher, QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=AssistiveBusScene.*")});
    ASSERT_TRUE(child.waitForFinished(240000)) << "the scene did not finish";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
} // namespace morvane
