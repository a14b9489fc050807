#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>
#include <memory>

namespace camloom {

// co_await FirstSignal(object, &Type::a, &Type::b) resumes on whichever signal comes first and yields its
// position (0, 1, ...), or -1 when the object is destroyed before any of them, or is already gone. Unlike a
// wait on one signal, it cannot hang on a process that failed to start or an object torn down meanwhile.
// The coroutine resumes inside the emission, after the slots connected before the wait began.
class FirstSignal
{
public:
    template<typename T, typename... Signals>
    explicit FirstSignal(T *object, Signals... members) : m_object(object)
    {
        m_connect = [object, members...](const std::function<void(int)> &fire) {
            QList<QMetaObject::Connection> connections;
            int index = 0;
            (connections.append(QObject::connect(object, members, [fire, i = index++] { fire(i); })), ...);
            connections.append(QObject::connect(object, &QObject::destroyed, [fire] { fire(-1); }));
            return connections;
        };
    }

    bool await_ready() const noexcept { return !m_object; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto connections = std::make_shared<QList<QMetaObject::Connection>>();
        auto fired = std::make_shared<bool>(false);
        *connections = m_connect([this, handle, connections, fired](int index) {
            if (*fired)
                return;
            *fired = true;
            for (const QMetaObject::Connection &connection : std::as_const(*connections))
                QObject::disconnect(connection);
            m_result = index;
            handle.resume();
        });
    }

    int await_resume() const noexcept { return m_result; }

private:
    QPointer<QObject> m_object;
    std::function<QList<QMetaObject::Connection>(const std::function<void(int)> &)> m_connect;
    int m_result = -1;
};

} // namespace camloom
