#pragma once

#include "platform/CancelledError.h"
#include "support/EventLoop.h"

#include <QFuture>
#include <QPromise>

#include <QCoroFuture>
#include <QCoroTask>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane::test {

// An asynchronous service under the test's control: each call records its request and waits
// until the test settles it with a result or an error. The calls outlive this object, so a
// service handed `entry()` may call it after the test's own object is gone.
template <class Request, class Result> class ScriptedCalls {
public:
    struct Call {
        Request request;
        QPromise<int> gate;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    // What the service under test calls.
    std::function<QCoro::Task<Result>(Request)> entry() const {
        return [calls = calls](Request request) {
            auto call = std::make_shared<Call>(Call{std::move(request), {}, {}, {}});
            call->gate.start();
            calls->push_back(call);
            return answer(call);
        };
    }

    std::size_t count() const { return calls->size(); }
    Call& call(std::size_t index) { return *(*calls)[index]; }

    void succeed(std::size_t index, Result result) {
        call(index).result = std::move(result);
        settle(call(index));
    }
    void fail(std::size_t index, std::exception_ptr error) {
        call(index).error = std::move(error);
        settle(call(index));
    }
    // Lets every waiting call end, so that no coroutine outlives the test.
    void settleAll() {
        for (const auto& c : *calls)
            if (!c->gate.future().isFinished()) {
                c->error = std::make_exception_ptr(CancelledError());
                settle(*c);
            }
    }

private:
    static QCoro::Task<Result> answer(std::shared_ptr<Call> call) {
        QFuture<int> opened = call->gate.future();
        co_await opened;
        if (call->error)
            std::rethrow_exception(call->error);
        co_return *call->result;
    }

    static void settle(Call& c) {
        c.gate.addResult(0);
        c.gate.finish();
        runEventsFor(20);
    }

    std::shared_ptr<std::vector<std::shared_ptr<Call>>> calls =
        std::make_shared<std::vector<std::shared_ptr<Call>>>();
};

} // namespace morvane::test
