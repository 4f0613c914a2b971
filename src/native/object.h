// Root of the native object model.
//
// Every native object is reference counted: it is born with a count of 1 owned
// by its creator, retain() adds one, release() gives one back and frees the
// object at 0, autorelease() hands one reference to the innermost
// AutoreleasePool (autorelease_pool.h). Objects cross module boundaries as
// Handles: a 64-bit id given to each object when it is made and never given
// again, 0 for nil; a handle kept after its object died names nothing, even
// when a new object lives at the same address. native::cast answers nullptr
// for nil, for a handle that names no live object and for an object of
// another class, so callers treat nullptr as a message to nil.
// Ref<T> is the C++ owner of one reference. Main thread only.
#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

// Inside a class derived from NSObject: declares its ClassInfo. In its .cpp,
// NATIVE_DEFINE_CLASS(Name, Super, {instance selectors}, {class selectors})
// registers it under Name (class_registry.h).
#define NATIVE_DECLARE_CLASS                                                                      \
public:                                                                                            \
    static const ::native::ClassInfo &staticClass();                                               \
    const ::native::ClassInfo &objcClass() const override;                                         \
                                                                                                   \
private:

#define NATIVE_DEFINE_CLASS(Cls, Super, ...)                                                      \
    const ::native::ClassInfo &Cls::staticClass()                                                  \
    {                                                                                              \
        static const ::native::ClassInfo &c =                                                      \
            ::native::registerClass(QStringLiteral(#Cls), &Super::staticClass(), __VA_ARGS__);     \
        return c;                                                                                  \
    }                                                                                              \
    const ::native::ClassInfo &Cls::objcClass() const { return staticClass(); }

// As NATIVE_DEFINE_CLASS for a class whose one shared instance is answered by
// the class selector Selector and made by the static member Accessor.
#define NATIVE_DEFINE_SHARED_CLASS(Cls, Super, Selector, Accessor, ...)                           \
    const ::native::ClassInfo &Cls::staticClass()                                                  \
    {                                                                                              \
        static const ::native::ClassInfo &c = ::native::registerClassWithSharedInstance(            \
            QStringLiteral(#Cls), &Super::staticClass(), __VA_ARGS__, Selector,                    \
            [] { return static_cast<::native::NSObject *>(Cls::Accessor()); });                     \
        return c;                                                                                  \
    }                                                                                              \
    const ::native::ClassInfo &Cls::objcClass() const { return staticClass(); }

namespace native {

using Handle = std::uint64_t;      // an object's id, never reused; 0 is nil
using ClassHandle = std::uint64_t; // a ClassInfo's address; 0 is no class

class ClassInfo;

class NSObject {
public:
    NSObject();
    virtual ~NSObject();
    NSObject(const NSObject &) = delete;
    NSObject &operator=(const NSObject &) = delete;

    // Reference counting.
    NSObject *retain();
    void release();
    NSObject *autorelease(); // released when the innermost pool ends
    std::size_t retainCount() const { return m_refs.load(); }

    // The class this object is an instance of (see class_registry.h).
    virtual const ClassInfo &objcClass() const;
    static const ClassInfo &staticClass();
    // Run-time class name; by default the registered class's name.
    virtual QString className() const;
    virtual QString description() const;

    bool isKindOfClass(ClassHandle cls) const;
    bool isKindOfClass(const ClassInfo &cls) const;
    bool respondsToSelector(std::string_view selector) const;

    // Value equality (identity by default) and a hash consistent with it.
    virtual bool isEqual(const NSObject *other) const;
    virtual std::size_t hash() const;

    // Copies return a new reference the caller owns (+1), or nullptr when the
    // class cannot be copied that way.
    virtual NSObject *copy() const;
    virtual NSObject *mutableCopy() const;

private:
    friend Handle handleOf(const NSObject *obj);

    std::atomic<std::size_t> m_refs{1};
    Handle m_handle = 0;
};

// The object's handle; 0 for nullptr.
Handle handleOf(const NSObject *obj);
// The live object behind a handle, or nullptr (nil, freed or never an object).
NSObject *objectOf(Handle h);
// Number of objects alive right now (for leak checks).
std::size_t liveObjectCount();

template <class T>
T *cast(Handle h)
{
    return dynamic_cast<T *>(objectOf(h));
}

template <class T>
T *cast(NSObject *obj)
{
    return dynamic_cast<T *>(obj);
}

// Owner of one reference. Ref<T>::adopt takes over a reference the caller
// already owns (a new object, copy(), mutableCopy()); Ref<T>::retain adds one.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    static Ref adopt(T *p)
    {
        Ref r;
        r.m_p = p;
        return r;
    }
    static Ref retain(T *p)
    {
        if (p)
            p->retain();
        return adopt(p);
    }
    Ref(const Ref &o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->retain();
    }
    Ref(Ref &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U>
    Ref(const Ref<U> &o) : m_p(o.get())
    {
        if (m_p)
            m_p->retain();
    }
    template <class U>
    Ref(Ref<U> &&o) noexcept : m_p(o.take())
    {
    }
    ~Ref()
    {
        if (m_p)
            m_p->release();
    }
    Ref &operator=(Ref o) noexcept
    {
        std::swap(m_p, o.m_p);
        return *this;
    }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    T &operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    Handle handle() const { return handleOf(m_p); }
    // Gives up the reference without releasing it.
    T *take() { return std::exchange(m_p, nullptr); }
    // Hands the reference to the current autorelease pool; the object stays
    // valid until that pool ends.
    T *autoreleased()
    {
        T *p = take();
        if (p)
            p->autorelease();
        return p;
    }

private:
    T *m_p = nullptr;
};

// A new object of T with its creation reference owned by the result.
template <class T, class... Args>
Ref<T> make(Args &&...args)
{
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace native
