/*
 * Keeps the process-wide current NSGraphicsContext and a stack of saved contexts, both held as
 * references. saveGraphicsState pushes the current context and saves its painter.
 * restoreGraphicsState pops the top entry, makes it current and restores its painter, so the two
 * calls are expected in pairs on the same painter.
 */
#include "native/appkit_graphics_context.h"

#include "native/class_registry.h"

#include <QPainter>

#include <vector>

namespace native {

NATIVE_DEFINE_CLASS(NSGraphicsContext, NSObject, {"CGContext", "isFlipped", "saveGraphicsState", "restoreGraphicsState"},
                    {"currentContext", "setCurrentContext:", "saveGraphicsState", "restoreGraphicsState",
                     "graphicsContextWithCGContext:flipped:"})

namespace {

Ref<NSGraphicsContext> &current()
{
    static auto *c = new Ref<NSGraphicsContext>; // lives to the end of the process
    return *c;
}

std::vector<Ref<NSGraphicsContext>> &savedStack()
{
    // Saved contexts; an entry is null when no context was current at save time.
    static auto *s = new std::vector<Ref<NSGraphicsContext>>;
    return *s;
}

} // namespace

Ref<NSGraphicsContext> NSGraphicsContext::graphicsContextWithPainter(QPainter *painter, bool flipped)
{
    return Ref<NSGraphicsContext>::adopt(new NSGraphicsContext(painter, flipped));
}

NSGraphicsContext *NSGraphicsContext::currentContext()
{
    return current().get();
}

void NSGraphicsContext::setCurrentContext(NSGraphicsContext *context)
{
    // Retains the new context and drops the reference to the old one; null clears the current
    // context.
    current() = Ref<NSGraphicsContext>::retain(context);
}

void NSGraphicsContext::saveGraphicsState()
{
    // Pushed even when null, so every save has an entry for its restore to pop.
    savedStack().push_back(current());
    if (current() && current()->painter())
        current()->painter()->save();
}

void NSGraphicsContext::restoreGraphicsState()
{
    auto &stack = savedStack();
    if (stack.empty())
        return;
    Ref<NSGraphicsContext> previous = std::move(stack.back());
    stack.pop_back();
    // The popped context becomes current again even if setCurrentContext changed it in between.
    current() = previous;
    if (previous && previous->painter())
        previous->painter()->restore();
}

void NSRectFill(const QRectF &rect)
{
    NSGraphicsContext *ctx = NSGraphicsContext::currentContext();
    if (!ctx || !ctx->painter())
        return;
    QPainter *p = ctx->painter();
    p->save();
    // Source mode replaces the pixels, alpha included, so a translucent fill leaves translucent
    // pixels; save and restore keep the painter's own mode.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(rect, ctx->fillColor());
    p->restore();
}

} // namespace native
