#pragma once

#include <QObject>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace morvane {

// What a published property is about, so that a view wakes only for what it draws.
enum class Topic {
    // The edit itself and its environment: source, fragments, IN and OUT, settings, tools.
    document,
    // What the user picked or looks at: the selected item, the sidebar section, full screen.
    selection,
    // Long work and its outcome: busy flags, progress, results, messages.
    jobs,
    // The running transport: the playhead, 30 times a second while playing, and the play state.
    transport,
};

// The change notification of the editor's models. Every assignment of a published property
// emits objectWillChange() at once, then stores the value, then runs the property's change
// handler. Views do not redraw on each of these: they subscribe to the topics they draw, and
// each topic that changed is announced once per turn of the event loop however many of its
// properties were assigned in that turn. changed() comes once per such turn whatever changed.
class ObservableObject : public QObject {
    Q_OBJECT
public:
    explicit ObservableObject(QObject* parent = nullptr);

    // Announces an assignment: objectWillChange() now, the topic's signal and changed() at the
    // end of this turn.
    void notifyWillChange(Topic topic);

    // Calls `refresh` on `context`'s thread at the end of each turn in which any of `topics`
    // changed: once per turn even when several of them did. The connection ends with `context`.
    template <class Refresh>
    void subscribe(std::initializer_list<Topic> topics, const QObject* context, Refresh refresh) {
        auto lastTurn = std::make_shared<quint64>(0);
        auto once = [this, lastTurn, refresh = std::move(refresh)]() mutable {
            if (*lastTurn == announcedTurns)
                return;
            *lastTurn = announcedTurns;
            refresh();
        };
        for (const Topic topic : topics)
            connect(this, signalOf(topic), context, once);
    }

    // The signal that announces `topic`.
    static void (ObservableObject::*signalOf(Topic topic))();

Q_SIGNALS:
    void objectWillChange();
    void documentChanged();
    void selectionChanged();
    void jobsChanged();
    void transportChanged();
    void changed();

private:
    void announce();

    std::array<bool, 4> pending{};
    bool announcementScheduled = false;
    quint64 announcedTurns = 0;
};

// One published property of an ObservableObject, about one topic. Assigning notifies the
// observable object (even when the value is equal, as every assignment counts), stores, then calls
// the change handler with the previous value. Anyone reads it. With an `Owner` (the class that
// declares it) only the owner's own code can assign it, so views and other components change it
// through the owner's commands; without one any code can.
template <class T, class Owner = void> class Published {
public:
    using Handler = std::function<void(const T& previous)>;

    Published(ObservableObject* notifications, Topic topic, T initial = T{}, Handler handler = {})
        : notifications(notifications), topic(topic), stored(std::move(initial)),
          handler(std::move(handler)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return stored; }
    operator const T&() const { return stored; }
    const T* operator->() const { return &stored; }

    Published& operator=(T value) requires std::is_void_v<Owner> {
        store(std::move(value));
        return *this;
    }
    void set(T value) requires std::is_void_v<Owner> { store(std::move(value)); }

private:
    friend Owner;

    Published& operator=(T value) requires(!std::is_void_v<Owner>) {
        store(std::move(value));
        return *this;
    }
    void set(T value) requires(!std::is_void_v<Owner>) { store(std::move(value)); }

    void store(T value) {
        notifications->notifyWillChange(topic);
        T previous = std::exchange(stored, std::move(value));
        if (handler)
            handler(previous);
    }

    ObservableObject* notifications;
    Topic topic;
    T stored;
    Handler handler;
};

} // namespace morvane
