/*
 * Wraps native Foundation dictionaries and arrays: every accessor casts the wrapper's handle to
 * the native container it needs and treats a failed cast as an empty container. Every mutator
 * first asks its cancel hook, then requires a mutable native container, and logs what the native
 * side refuses. Values read out go through NSMutableDictionary::toVornValue or
 * NSArray::objectAtIndex, which wrap nested containers in new wrappers and hand everything else to
 * TAV2020::VornValue. Copies pass through wrapOwned, so each new wrapper ends up with exactly one
 * reference of its own.
 */
#include "macos_bridge/native_containers.h"

#include "macos_bridge/cached_classes.h"
#include "macos_bridge/foundation_functions.h"
#include "native/containers.h"
#include "native/exceptions.h"
#include "native/property_list.h"
#include "native/system_log.h"
#include "utilities/vorn_value.h"

namespace {

native::NSDictionary *dictOf(native::Handle h)
{
    return native::cast<native::NSDictionary>(h);
}

native::NSArray *arrayOf(native::Handle h)
{
    return native::cast<native::NSArray>(h);
}

// Gives nullptr without a log for a 0 handle, since an empty wrapper has nothing to change; only a
// real handle of an immutable container is logged, with the operation after the class, e.g.
// "NSMutableDictionary.remove the native dictionary is not mutable."
native::NSMutableDictionary *mutableDictOf(native::Handle h, const char *operation)
{
    auto *d = native::cast<native::NSMutableDictionary>(h);
    if (!d && h != 0)
        native::systemLog(QStringLiteral("NSMutableDictionary.%1 the native dictionary is not mutable.")
                              .arg(QLatin1String(operation)));
    return d;
}

native::NSMutableArray *mutableArrayOf(native::Handle h, const char *operation)
{
    auto *a = native::cast<native::NSMutableArray>(h);
    if (!a && h != 0)
        native::systemLog(QStringLiteral("NSMutableArray.%1 the native array is not mutable.").arg(QLatin1String(operation)));
    return a;
}

void logRefused(const char *where, const QString &why)
{
    native::systemLog(QStringLiteral("%1 %2").arg(QLatin1String(where), why));
}

QVariant wrapDictionary(std::shared_ptr<NSDictionary> d)
{
    return QVariant::fromValue(std::move(d));
}

QVariant wrapArray(std::shared_ptr<NSArray> a)
{
    return QVariant::fromValue(std::move(a));
}

// A wrapper of a copy the caller owns: the creating reference is given back.
template <class Wrapper>
std::shared_ptr<Wrapper> wrapOwned(native::NSObject *owned)
{
    // The wrapper's constructor retains, so a copy arriving with one reference briefly has two;
    // the release below leaves the wrapper's as the only one. A nullptr copy gives a wrapper of
    // handle 0, which answers like an empty container.
    auto w = std::make_shared<Wrapper>(native::handleOf(owned));
    if (owned)
        owned->release();
    return w;
}

// Throws for an empty path before any native call; otherwise the URL is autoreleased, so callers
// use the handle at once and keep no reference of their own.
native::Handle fileUrl(const QFileInfo &file)
{
    if (file.filePath().isEmpty())
        throw native::NilObjectException(QStringLiteral("Nil file object"));
    return native::handleOf(native::NSURL::fileURLWithPath(file.absoluteFilePath()).autoreleased());
}

} // namespace

// ---- NSDictionary -------------------------------------------------------------

std::shared_ptr<NSArray> NSDictionary::allKeys() const
{
    // An empty wrapper still gets a fresh empty NSArray wrapper, so callers never receive nullptr.
    auto *d = dictOf(handle());
    if (!d)
        return std::make_shared<NSArray>();
    return std::make_shared<NSArray>(d->allKeys().handle());
}

QVariant NSDictionary::value(const QString &key) const
{
    return NSMutableDictionary::toVornValue(objectForKey(key));
}

std::shared_ptr<NSMutableDictionary> NSDictionary::mutableCopy() const
{
    auto *d = dictOf(handle());
    return wrapOwned<NSMutableDictionary>(d ? d->mutableCopy() : nullptr);
}

bool NSDictionary::hasKey(const QString &key) const
{
    return objectForKey(key) != 0;
}

native::Handle NSDictionary::objectForKey(const QString &key) const
{
    auto *d = dictOf(handle());
    return d ? native::handleOf(d->valueForKey(key)) : 0;
}

std::int64_t NSDictionary::count() const
{
    auto *d = dictOf(handle());
    return d ? static_cast<std::int64_t>(d->count()) : 0;
}

std::shared_ptr<NSDictionary> NSDictionary::createWithFile(const QFileInfo &file, QString &error)
{
    const native::Handle url = fileUrl(file);
    native::Handle nsError = 0;
    // nsError stays 0 unless the native read fills it; the branches below turn it into the error
    // text.
    const native::Handle dict = Foundation::NSDictionaryWithURL(Foundation::NSDictionaryClass(), url, &nsError);
    if (dict != 0)
        return std::make_shared<NSDictionary>(dict);
    if (auto *e = native::cast<native::NSError>(nsError))
        error = e->localizedDescription();
    else
        error = QStringLiteral("No error given, but no dictionary either!");
    return nullptr;
}

// ---- NSMutableDictionary ----------------------------------------------------------

QVariant NSMutableDictionary::value(const QString &key) const
{
    return NSDictionary::value(key);
}

void NSMutableDictionary::setValue(const QString &key, native::Handle value)
{
    // The hook is asked before the mutability check, so a subclass sees every attempted change,
    // even on an immutable or empty wrapper.
    if (cancelValueSet(key, value))
        return;
    auto *d = mutableDictOf(handle(), "value");
    if (!d)
        return;
    // setObject answers false when it refuses the value, which is logged as a nil value for that
    // key.
    if (!d->setObject(native::objectOf(value), key))
        logRefused("NSMutableDictionary.value", QStringLiteral("refused a nil value for \"%1\".").arg(key));
}

void NSMutableDictionary::remove(const QString &key)
{
    if (cancelRemove(key))
        return;
    if (auto *d = mutableDictOf(handle(), "remove"))
        d->removeObjectForKey(key);
}

void NSMutableDictionary::removeAll()
{
    // removeAll has no key of its own, so the hook is asked with an empty key.
    if (cancelRemove(QString()))
        return;
    if (auto *d = mutableDictOf(handle(), "removeAll"))
        d->removeAllObjects();
}

void NSMutableDictionary::mergeIn(const NSDictionary *other)
{
    // Asking the hook first means a vetoing subclass also stops the exception a nullptr other
    // would raise.
    if (cancelMergeIn(other))
        return;
    if (!other)
        throw native::NilObjectException(QStringLiteral("NSMutableDictionary.mergeIn: Nil dictionary"));
    if (auto *d = mutableDictOf(handle(), "mergeIn"))
        d->addEntriesFromDictionary(dictOf(other->handle()));
}

std::shared_ptr<NSDictionary> NSMutableDictionary::copy() const
{
    auto *d = dictOf(handle());
    return wrapOwned<NSDictionary>(d ? d->copy() : nullptr);
}

std::shared_ptr<NSMutableDictionary> NSMutableDictionary::clone(QString &error) const
{
    native::Handle nsError = 0;
    // Serializing to XML and parsing back builds an entirely new tree, so the copy's nested
    // containers share no object with this dictionary; a value a property list cannot hold makes
    // this first step fail.
    const QByteArray data = Foundation::NSDictionaryToString(handle(), native::NSPropertyListXMLFormat_v1_0, &nsError);
    auto describe = [&] {
        auto *e = native::cast<native::NSError>(nsError);
        // A failure without an NSError object leaves the error text empty.
        error = e ? e->localizedDescription() : QString();
    };
    // Either an empty result or a set error counts as failure, whichever the native call reports.
    if (data.isEmpty() || nsError != 0) {
        describe();
        return nullptr;
    }
    const native::Handle copy =
        Foundation::NSDictionaryFromString(data, true, native::NSPropertyListXMLFormat_v1_0, &nsError);
    if (copy == 0) {
        describe();
        return nullptr;
    }
    return std::make_shared<NSMutableDictionary>(copy);
}

std::shared_ptr<NSMutableDictionary> NSMutableDictionary::createWithCapacity(std::uint64_t capacity)
{
    return std::make_shared<NSMutableDictionary>(
        native::handleOf(native::NSMutableDictionary::dictionaryWithCapacity(capacity).autoreleased()));
}

std::shared_ptr<NSMutableDictionary> NSMutableDictionary::createWithFile(const QFileInfo &file)
{
    const native::Handle url = fileUrl(file);
    const native::Handle dict =
        Foundation::NSDictionaryWithURL(Foundation::NSMutableDictionaryClass, url, nullptr);
    if (dict == 0)
        return nullptr;
    return std::make_shared<NSMutableDictionary>(dict);
}

QVariant NSMutableDictionary::toVornValue(native::Handle handle)
{
    native::NSObject *obj = native::objectOf(handle);
    if (!obj)
        return {};
    // Mutable classes are tested first: a mutable container is also a kind of its immutable class,
    // so the other order would wrap every mutable container as immutable. A mutable dictionary
    // still travels as std::shared_ptr<NSDictionary> inside the QVariant.
    if (obj->isKindOfClass(Foundation::NSMutableDictionaryClass))
        return wrapDictionary(std::make_shared<NSMutableDictionary>(handle));
    if (obj->isKindOfClass(Foundation::NSDictionaryClass()))
        return wrapDictionary(std::make_shared<NSDictionary>(handle));
    if (obj->isKindOfClass(Foundation::NSMutableArrayClass))
        return wrapArray(std::make_shared<NSMutableArray>(handle));
    if (obj->isKindOfClass(Foundation::NSArrayClass()))
        return wrapArray(std::make_shared<NSArray>(handle));
    return TAV2020::VornValue(handle);
}

// ---- NSArray ------------------------------------------------------------------

std::uint64_t NSArray::count() const
{
    auto *a = arrayOf(handle());
    return a ? a->count() : 0;
}

QString NSArray::stringAtIndex(std::int64_t index) const
{
    auto *a = arrayOf(handle());
    // A negative index never reaches the native array; anything that is not a string gives an
    // empty string.
    auto *s = a && index >= 0 ? native::cast<native::NSString>(a->objectAtIndex(static_cast<std::uint64_t>(index))) : nullptr;
    return s ? s->string() : QString();
}

QVariant NSArray::objectAtIndex(std::int64_t index) const
{
    auto *a = arrayOf(handle());
    // Nested containers are wrapped by their immutable class here, whatever their native class;
    // NSMutableArray::objectAtIndex tells mutable ones apart through toVornValue.
    native::NSObject *obj = a && index >= 0 ? a->objectAtIndex(static_cast<std::uint64_t>(index)) : nullptr;
    if (!obj)
        return {};
    const native::Handle h = native::handleOf(obj);
    if (obj->isKindOfClass(Foundation::NSDictionaryClass()))
        return wrapDictionary(std::make_shared<NSDictionary>(h));
    if (obj->isKindOfClass(Foundation::NSArrayClass()))
        return wrapArray(std::make_shared<NSArray>(h));
    return TAV2020::VornValue(h);
}

std::shared_ptr<NSMutableArray> NSArray::mutableCopy() const
{
    auto *a = arrayOf(handle());
    return wrapOwned<NSMutableArray>(a ? a->mutableCopy() : nullptr);
}

std::uint64_t NSArray::indexOfObject(native::Handle object) const
{
    auto *a = arrayOf(handle());
    // An empty wrapper answers NSNotFound, as the native array does for an absent object.
    return a ? a->indexOfObject(native::objectOf(object)) : native::NSArray::NSNotFound;
}

std::int64_t NSArray::indexOfString(const QString &text) const
{
    auto *a = arrayOf(handle());
    // With no native array n is 0, so the loop never touches a null array; the first equal string
    // wins, e.g. ["a", 5, "b"] searched for "b" gives 2 after skipping the non-string 5.
    const std::uint64_t n = a ? a->count() : 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        auto *s = native::cast<native::NSString>(a->objectAtIndex(i));
        if (s && s->string() == text)
            return static_cast<std::int64_t>(i);
    }
    return -1;
}

namespace {

template <class Wrapper>
std::shared_ptr<Wrapper> arrayFromFile(const QFileInfo &file, QString &error, bool wantMutable)
{
    // Called only for its check: an empty path throws here, and the URL itself is not used.
    fileUrl(file); // a Nil file object throws
    native::Ref<native::NSError> failure;
    native::Ref<native::NSObject> root = native::readPropertyListFile(
        file.absoluteFilePath(), wantMutable ? native::NSPropertyListMutableContainers : native::NSPropertyListImmutable,
        &failure);
    // A failed read and a root of another kind, such as a dictionary, both end here.
    if (!native::cast<native::NSArray>(root.get())) {
        error = QString(); // this kind of read gives no reason
        return nullptr;
    }
    return std::make_shared<Wrapper>(root.handle());
}

} // namespace

std::shared_ptr<NSArray> NSArray::createWithFile(const QFileInfo &file, QString &error)
{
    return arrayFromFile<NSArray>(file, error, false);
}

// ---- NSMutableArray -----------------------------------------------------------

QVariant NSMutableArray::objectAtIndex(std::int64_t index) const
{
    auto *a = arrayOf(handle());
    native::NSObject *obj = a && index >= 0 ? a->objectAtIndex(static_cast<std::uint64_t>(index)) : nullptr;
    return NSMutableDictionary::toVornValue(native::handleOf(obj));
}

void NSMutableArray::removeObjectAtIndex(std::uint64_t index)
{
    // The hook sees the index before any range check, so it may be past the end.
    if (cancelRemove(index))
        return;
    // A refusal, such as index 3 in a three-item array, is logged; a non-mutable wrapper is logged
    // by mutableArrayOf, and an empty one is skipped without a log.
    if (auto *a = mutableArrayOf(handle(), "removeObjectAtIndex"); a && !a->removeObjectAtIndex(index))
        logRefused("NSMutableArray.removeObjectAtIndex", QStringLiteral("index %1 beyond the end.").arg(index));
}

std::shared_ptr<NSArray> NSMutableArray::copy() const
{
    auto *a = arrayOf(handle());
    return wrapOwned<NSArray>(a ? a->copy() : nullptr);
}

void NSMutableArray::addObject(native::Handle value)
{
    if (cancelAdd(value))
        return;
    if (auto *a = mutableArrayOf(handle(), "addObject"); a && !a->addObject(native::objectOf(value)))
        logRefused("NSMutableArray.addObject", QStringLiteral("refused a nil value."));
}

void NSMutableArray::replaceObjectAtIndex(std::uint64_t index, native::Handle value)
{
    if (cancelReplace(index, value))
        return;
    // Replacing needs both an index below count and a non-nil value; the log names the index
    // because either could be the cause.
    if (auto *a = mutableArrayOf(handle(), "replaceObjectAtIndex");
        a && !a->replaceObjectAtIndex(index, native::objectOf(value)))
        logRefused("NSMutableArray.replaceObjectAtIndex",
                   QStringLiteral("refused index %1 or a nil value.").arg(index));
}

std::shared_ptr<NSMutableArray> NSMutableArray::createWithCapacity(std::uint64_t capacity)
{
    // The native array is autoreleased; the wrapper keeps it alive through its own retained
    // reference.
    return std::make_shared<NSMutableArray>(
        native::handleOf(native::NSMutableArray::arrayWithCapacity(capacity).autoreleased()));
}

std::shared_ptr<NSMutableArray> NSMutableArray::createWithFile(const QFileInfo &file, QString &error)
{
    return arrayFromFile<NSMutableArray>(file, error, true);
}
