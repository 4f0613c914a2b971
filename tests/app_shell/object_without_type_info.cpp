// Compiled with -fno-rtti (tests/CMakeLists.txt).
#include "app_shell/object_without_type_info.h"

#include <QEvent>
#include <QObject>

namespace tmtest {

namespace {

class Untyped : public QObject {
public:
    explicit Untyped(int &received) : m_received(received) {}

    // Counts every event delivered, then lets QObject handle it and returns its answer.
    bool event(QEvent *event) override
    {
        ++m_received;
        return QObject::event(event);
    }

private:
    int &m_received;
};

} // namespace

// m_received is declared before m_object, so it is already zero when Untyped binds its reference
// to it.
ObjectWithoutTypeInfo::ObjectWithoutTypeInfo() : m_object(new Untyped(m_received)) {}

ObjectWithoutTypeInfo::~ObjectWithoutTypeInfo()
{
    delete static_cast<Untyped *>(m_object);
}

} // namespace tmtest
