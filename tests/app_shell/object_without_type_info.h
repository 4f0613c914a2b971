// An object of a class compiled without type information, as some of Qt's
// own classes are (the web view's items): its virtual table names no type.
// Made and destroyed where the class is known, so that a test asks nothing
// of it itself.
#pragma once

class QObject;

namespace tmtest {

class ObjectWithoutTypeInfo {
public:
    ObjectWithoutTypeInfo();
    ~ObjectWithoutTypeInfo();
    ObjectWithoutTypeInfo(const ObjectWithoutTypeInfo &) = delete;
    ObjectWithoutTypeInfo &operator=(const ObjectWithoutTypeInfo &) = delete;

    QObject *object() const { return m_object; }
    // The events the object received.
    int received() const { return m_received; }

private:
    int m_received = 0;
    QObject *m_object;
};

} // namespace tmtest
