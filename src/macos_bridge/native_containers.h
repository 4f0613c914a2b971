// Wrappers of native containers: NSDictionary, NSMutableDictionary, NSArray,
// NSMutableArray (all OSObjects, so each holds one reference on its handle).
//
// A wrapper of 0 answers like an empty container. Nested containers come back
// as new wrappers inside a QVariant, always stored as
// std::shared_ptr<NSDictionary> or std::shared_ptr<NSArray> (the object may be
// the mutable subclass: std::dynamic_pointer_cast tells); other values come
// back through TAV2020::VornValue. A file object is a QFileInfo; an empty one
// counts as Nil and throws native::NilObjectException. Changes a native
// container cannot take (an immutable container, an index at or past count,
// a nil value) are not made and are logged. Subclasses veto changes by
// answering true from the cancel... hooks.
#pragma once

#include "macos_bridge/os_object.h"

#include <QFileInfo>
#include <QString>
#include <QVariant>

#include <memory>

class NSArray;
class NSMutableArray;
class NSMutableDictionary;

class NSDictionary : public OSObject {
public:
    using OSObject::OSObject;

    std::shared_ptr<NSArray> allKeys() const; // never nullptr
    virtual QVariant value(const QString &key) const;
    std::shared_ptr<NSMutableDictionary> mutableCopy() const;
    // Writes the dictionary atomically: format 100 (XML); 200 (binary) fails
    // as unsupported. When the final replace fails, the written temporary
    // file is shown in the file manager. Main program only (tm_core_gui).
    bool writeToFile(const QFileInfo &file, std::uint64_t format, QString &error) const;
    bool hasKey(const QString &key) const;
    native::Handle objectForKey(const QString &key) const; // borrowed; 0 when missing
    std::int64_t count() const;

    // nullptr (Nil) with the reason in error.
    static std::shared_ptr<NSDictionary> createWithFile(const QFileInfo &file, QString &error);
};

class NSMutableDictionary : public NSDictionary {
public:
    using NSDictionary::NSDictionary;

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, native::Handle value); // the assigning form of value
    void remove(const QString &key);
    std::shared_ptr<NSDictionary> copy() const;
    // A deep copy whose nested containers are mutable; nullptr with the reason
    // when the dictionary holds something that is no property list.
    std::shared_ptr<NSMutableDictionary> clone(QString &error) const;
    void mergeIn(const NSDictionary *other); // throws NilObjectException for nullptr
    void removeAll();

    static std::shared_ptr<NSMutableDictionary> createWithCapacity(std::uint64_t capacity);
    static std::shared_ptr<NSMutableDictionary> createWithFile(const QFileInfo &file);
    static QVariant toVornValue(native::Handle handle);

protected:
    // Veto hooks: answer true to stop the change. removeAll asks with "".
    virtual bool cancelRemove(const QString &key) { return false; }
    virtual bool cancelValueSet(const QString &key, native::Handle value) { return false; }
    virtual bool cancelMergeIn(const NSDictionary *other) { return false; }
};

class NSArray : public OSObject {
public:
    using OSObject::OSObject;

    std::uint64_t count() const;
    QString stringAtIndex(std::int64_t index) const; // "" for a non-string or a bad index
    virtual QVariant objectAtIndex(std::int64_t index) const;
    std::shared_ptr<NSMutableArray> mutableCopy() const;
    std::uint64_t indexOfObject(native::Handle object) const; // NSNotFound when absent
    std::int64_t indexOfString(const QString &text) const;    // -1 when absent

    // nullptr (Nil) and an empty error text when the file is no array.
    static std::shared_ptr<NSArray> createWithFile(const QFileInfo &file, QString &error);
};

class NSMutableArray : public NSArray {
public:
    using NSArray::NSArray;

    QVariant objectAtIndex(std::int64_t index) const override;
    void removeObjectAtIndex(std::uint64_t index);
    std::shared_ptr<NSArray> copy() const;
    void addObject(native::Handle value);
    void replaceObjectAtIndex(std::uint64_t index, native::Handle value);

    static std::shared_ptr<NSMutableArray> createWithCapacity(std::uint64_t capacity);
    static std::shared_ptr<NSMutableArray> createWithFile(const QFileInfo &file, QString &error);

protected:
    virtual bool cancelRemove(std::uint64_t index) { return false; }
    virtual bool cancelAdd(native::Handle value) { return false; }
    virtual bool cancelReplace(std::uint64_t index, native::Handle value) { return false; }
};

Q_DECLARE_METATYPE(std::shared_ptr<NSDictionary>)
Q_DECLARE_METATYPE(std::shared_ptr<NSArray>)
