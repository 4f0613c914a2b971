// A run log as it grows: the log window follows one of these, and the window
// that keeps the log raises its signals.
#pragma once

#include <QObject>
#include <QString>

class logFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void entryAdded(const QString &entry);
    void cleared();
};
