// Sets (or unsets) an environment variable for the life of the object, then
// restores it.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <string>

class ScopedEnv {
public:
    // Whether the variable was set and its old value are both read before it is overwritten.
    ScopedEnv(const char *name, const std::string &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, QByteArray::fromStdString(value));
    }
    explicit ScopedEnv(const char *name)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qunsetenv(name);
    }
    // m_had separates "was set to empty" from "was not set", so each is restored as it was.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copies are forbidden so that restoring happens once, when the single owner is destroyed.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    // Only the pointer is kept, so the name it points to must outlive this object.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};
