#include "platform/ObservableObject.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

class Model : public ObservableObject {
public:
    std::vector<std::string> events;
    Published<double> playhead{this, 0.0, [this](const double& previous) {
                                   events.push_back("handler " + std::to_string(int(previous)) +
                                                    "->" + std::to_string(int(playhead.get())));
                               }};
    Published<QString> name{this};
};

TEST(ObservableObject, NotifiesThenStoresThenRunsTheHandler) {
    Model model;
    QObject::connect(&model, &ObservableObject::objectWillChange, [&] {
        model.events.push_back("will change, value " + std::to_string(int(model.playhead.get())));
    });
    model.playhead = 5;
    EXPECT_EQ(model.events, (std::vector<std::string>{"will change, value 0", "handler 0->5"}));
}

TEST(ObservableObject, ViewsRefreshOncePerEventLoopTurn) {
    Model model;
    QSignalSpy willChange(&model, &ObservableObject::objectWillChange);
    QSignalSpy changed(&model, &ObservableObject::changed);
    model.playhead = 1;
    model.playhead = 1; // an equal value still counts as an assignment
    model.name = QStringLiteral("Фрагмент");
    EXPECT_EQ(willChange.count(), 3);
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    model.playhead = 2;
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
