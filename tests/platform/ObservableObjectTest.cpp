/*
 * Checks how assignments to Published properties reach observers. Each assignment emits
 * objectWillChange at once, stores the value and then runs the property's handler, if it has one.
 * The changed signal, the topic signals and the subscribers wait for the event loop, which merges
 * the assignments of one turn. The tests therefore look at counts before and after processEvents,
 * which plays the part of a turn.
 */
#include "platform/ObservableObject.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// A model with one property per topic. Naming Model as the second argument of Published reserves
// assignment to this class, so outside code goes through the setters; open omits it. The events
// list is declared before playhead because the playhead handler appends to it.
class Model : public ObservableObject {
public:
    std::vector<std::string> events;
    // The handler receives the old value and reads the new one from the property, which is already
    // stored by then.
    Published<double, Model> playhead{this, Topic::transport, 0.0, [this](const double& previous) {
                                          events.push_back("handler " +
                                                           std::to_string(int(previous)) + "->" +
                                                           std::to_string(int(playhead.get())));
                                      }};
    Published<QString, Model> name{this, Topic::document};
    Published<int, Model> selected{this, Topic::selection};
    // A value any code may assign.
    Published<int> open{this, Topic::jobs};

    void setPlayhead(double value) { playhead = value; }
    void setName(const QString& value) { name.set(value); }
    void setSelected(int value) { selected = value; }
};

// Both concepts ask whether an expression compiles in a context outside Model. Since Field is a
// template parameter, an inaccessible assignment makes the concept false instead of stopping the
// build.
template <class Value, class Field>
concept AssignableFromOutside = requires(Field& field, Value value) {
    field = value;
};
template <class Value, class Field>
concept SettableFromOutside = requires(Field& field, Value value) {
    field.set(value);
};

// Only the owner assigns an owned value: outside code reads it and calls the owner's commands.
TEST(ObservableObject, OnlyTheOwnerAssignsAnOwnedValue) {
    // Checked at compile time, for plain assignment and for set alike.
    static_assert(!AssignableFromOutside<double, decltype(Model::playhead)>);
    static_assert(!SettableFromOutside<QString, decltype(Model::name)>);
    static_assert(!AssignableFromOutside<int, decltype(Model::selected)>);
    static_assert(AssignableFromOutside<int, decltype(Model::open)>);
    static_assert(SettableFromOutside<int, decltype(Model::open)>);
    Model model;
    model.setSelected(3);
    model.open = 4;
    EXPECT_EQ(model.selected.get(), 3);
    EXPECT_EQ(model.open.get(), 4);
}

TEST(ObservableObject, NotifiesThenStoresThenRunsTheHandler) {
    Model model;
    // This runs inside the assignment, before the store, so it still reads 0 when 5 is being
    // assigned.
    QObject::connect(&model, &ObservableObject::objectWillChange, [&] {
        model.events.push_back("will change, value " + std::to_string(int(model.playhead.get())));
    });
    model.setPlayhead(5);
    EXPECT_EQ(model.events, (std::vector<std::string>{"will change, value 0", "handler 0->5"}));
}

TEST(ObservableObject, ViewsRefreshOncePerEventLoopTurn) {
    Model model;
    QSignalSpy willChange(&model, &ObservableObject::objectWillChange);
    QSignalSpy changed(&model, &ObservableObject::changed);
    model.setPlayhead(1);
    model.setPlayhead(1); // an equal value still counts as an assignment
    model.setName(QStringLiteral("Фрагмент"));
    // The early signal comes once per assignment, while changed has not fired because the event
    // loop has not run.
    EXPECT_EQ(willChange.count(), 3);
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    model.setPlayhead(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 2);
}

// Each topic is announced once in a turn in which any of its properties was assigned, and only
// then; a subscriber to several topics refreshes once in such a turn.
TEST(ObservableObject, TopicsAreAnnouncedApartAndSubscribersRefreshOncePerTurn) {
    Model model;
    QSignalSpy document(&model, &ObservableObject::documentChanged);
    QSignalSpy selection(&model, &ObservableObject::selectionChanged);
    QSignalSpy jobs(&model, &ObservableObject::jobsChanged);
    QSignalSpy transport(&model, &ObservableObject::transportChanged);
    QObject view;
    int documentAndSelection = 0;
    int transportOnly = 0;
    model.subscribe({Topic::document, Topic::selection}, &view, [&] { ++documentAndSelection; });
    model.subscribe({Topic::transport}, &view, [&] { ++transportOnly; });

    // Two assignments in each of three turns give three announcements, not six, and the other
    // topics stay silent.
    for (int tick = 0; tick < 3; ++tick) {
        model.setPlayhead(tick);
        model.setPlayhead(tick + 0.5);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(transport.count(), 3);
    EXPECT_EQ(transportOnly, 3);
    EXPECT_EQ(document.count() + selection.count() + jobs.count(), 0);
    EXPECT_EQ(documentAndSelection, 0);

    // Two topics change in the same turn. Each sends its own signal, but the subscriber to both
    // runs once.
    model.setName(QStringLiteral("Фрагмент"));
    model.setSelected(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(document.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(documentAndSelection, 1);
    EXPECT_EQ(transportOnly, 3);
}

// What a subscriber assigns while it refreshes is announced in the next turn, not lost; a
// subscriber whose context is gone is not called.
TEST(ObservableObject, AssignmentsDuringARefreshComeInTheNextTurn) {
    Model model;
    auto view = std::make_unique<QObject>();
    std::vector<int> seen;
    // The first subscriber assigns a property of the topic the second one listens to, which sets
    // off a chain across two turns.
    model.subscribe({Topic::document}, view.get(), [&] { model.setSelected(7); });
    model.subscribe({Topic::selection}, view.get(), [&] { seen.push_back(model.selected); });
    model.setName(QStringLiteral("a"));
    QCoreApplication::processEvents();
    // The first turn only delivers the document change, whose subscriber sets selected to 7; the
    // selection subscriber sees it a turn later.
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<int>{7});

    // Destroying the context object ends its subscriptions, so the 8 assigned next is never
    // recorded.
    view.reset();
    model.setSelected(8);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::vector<int>{7});
}

} // namespace
