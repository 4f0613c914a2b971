/*
 * Answers three yes-or-no questions for the interface components: whether animations are in use,
 * whether Alt is down, and whether window opacity shows. Each answer comes from a function
 * installed by a setter when one is set, and from the system otherwise. The installed functions
 * live in function-local statics, so they exist on first use whatever the static initialisation
 * order.
 */
#include "ui_components/animation_settings.h"

#include "native/display_compositing.h"
#include "utilities/drawing_gui.h"

#include <QGuiApplication>

namespace ui_components {

namespace {

std::function<bool()> &animationQuery()
{
    static std::function<bool()> query;
    return query;
}

std::function<bool()> &optionQuery()
{
    static std::function<bool()> query;
    return query;
}

std::function<bool()> &opacityQuery()
{
    static std::function<bool()> query;
    return query;
}

} // namespace

bool animationInUse()
{
    // An empty std::function tests false, so a cleared query falls through to the system answer.
    if (animationQuery())
        return animationQuery()();
    return TAV2020::animationUse();
}

bool optionKeyDown()
{
    if (optionQuery())
        return optionQuery()();
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
}

bool windowOpacityShows()
{
    if (opacityQuery())
        return opacityQuery()();
    return native::displayComposites();
}

void setAnimationInUseQuery(std::function<bool()> query)
{
    animationQuery() = std::move(query);
}

void setOptionKeyQuery(std::function<bool()> query)
{
    optionQuery() = std::move(query);
}

void setWindowOpacityQuery(std::function<bool()> query)
{
    opacityQuery() = std::move(query);
}

} // namespace ui_components
