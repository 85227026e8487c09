#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace morvane {

// The change notification of the editor's models. Every assignment of a published property
// emits objectWillChange() at once, then stores the value, then runs the property's change
// handler. Views do not redraw on each of these: they listen to changed(), which comes once
// per turn of the event loop however many assignments happened in that turn.
class ObservableObject : public QObject {
    Q_OBJECT
public:
    explicit ObservableObject(QObject* parent = nullptr);

    // Announces an assignment: objectWillChange() now, changed() at the end of this turn.
    void notifyWillChange();

Q_SIGNALS:
    void objectWillChange();
    void changed();

private:
    bool changeScheduled = false;
};

// One published property of an ObservableObject. Assigning notifies the owner (even when the
// value is equal, as every assignment counts), stores, then calls the change handler with the
// previous value.
template <class T> class Published {
public:
    using Handler = std::function<void(const T& previous)>;

    Published(ObservableObject* owner, T initial = T{}, Handler handler = {})
        : owner(owner), stored(std::move(initial)), handler(std::move(handler)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return stored; }
    operator const T&() const { return stored; }
    const T* operator->() const { return &stored; }

    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    void set(T value) {
        owner->notifyWillChange();
        T previous = std::exchange(stored, std::move(value));
        if (handler)
            handler(previous);
    }

private:
    ObservableObject* owner;
    T stored;
    Handler handler;
};

} // namespace morvane
