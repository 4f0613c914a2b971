#include "native/autorelease_pool.h"

#include "native/object.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <vector>

namespace native {

namespace {

// Index 0 is the root pool; each AutoreleasePool pushes one level.
thread_local std::vector<std::vector<NSObject *>> t_pools(1);

void releaseAll(std::vector<NSObject *> &pool)
{
    // Releasing may autorelease more into this same level: keep going until empty.
    while (!pool.empty()) {
        std::vector<NSObject *> batch;
        batch.swap(pool);
        for (NSObject *obj : batch)
            obj->release();
    }
}

} // namespace

AutoreleasePool::AutoreleasePool()
{
    t_pools.emplace_back();
}

AutoreleasePool::~AutoreleasePool()
{
    drain();
    t_pools.pop_back();
}

void AutoreleasePool::drain()
{
    releaseAll(t_pools.back());
}

void AutoreleasePool::add(NSObject *obj)
{
    if (obj)
        t_pools.back().push_back(obj);
}

std::size_t AutoreleasePool::depth()
{
    return t_pools.size();
}

std::size_t AutoreleasePool::pendingCount()
{
    std::size_t n = 0;
    for (const auto &pool : t_pools)
        n += pool.size();
    return n;
}

void drainRootPool()
{
    releaseAll(t_pools.front());
}

void installEventLoopDrain()
{
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher)
        return;
    installed = true;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [] {
        // Only the outermost loop: a nested loop runs inside code that may
        // still use objects autoreleased before it began.
        if (QThread::currentThread()->loopLevel() <= 1 && AutoreleasePool::depth() == 1)
            drainRootPool();
    });
}

} // namespace native
