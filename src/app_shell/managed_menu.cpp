#include "app_shell/managed_menu.h"

#include "app_shell/menu_bar.h"

#include <QCoreApplication>

namespace TAV2020 {

QString localizedText(const QString &key, const QString &builtIn, const QString &language)
{
    Q_UNUSED(language); // translations are installed for the user's language only
    const QByteArray k = key.toUtf8();
    const QString found = QCoreApplication::translate("", k.constData());
    return found == key ? builtIn : found;
}

#define TM_CAPTION(fn, text)                                                                 \
    QString fn(const QString &language)                                                     \
    {                                                                                        \
        return localizedText(QStringLiteral("TAV2020." #fn), QStringLiteral(text), language); \
    }

TM_CAPTION(kMenuCaptionAppAboutAppname, "About <appName>")
TM_CAPTION(kMenuCaptionFileCloseAll, "Close All")
TM_CAPTION(kMenuCaptionViewFullScreenEnter, "Enter Full Screen")
TM_CAPTION(kMenuCaptionViewFullScreenExit, "Exit Full Screen")
TM_CAPTION(kMenuCaptionWindowBringAllToFront, "Bring All to Front")
TM_CAPTION(kMenuCaptionWindowMenu, "Window")
TM_CAPTION(kMenuCaptionWindowMinimize, "Minimize")
TM_CAPTION(kMenuCaptonWindowZoom, "Zoom")
TM_CAPTION(kMenuCaptonWindowCenter, "Center")
TM_CAPTION(kMenuCaptionAppNameHelp, "<appName/> Help")

#undef TM_CAPTION

void ManagedMenuItems::append(MenuItem *item)
{
    if (item && !item->isSeparator())
        m_items.append(item);
}

MenuItem *ManagedMenuItems::find(const QString &commandWord) const
{
    for (const QPointer<MenuItem> &item : m_items)
        if (item && item->name() == commandWord)
            return item;
    return nullptr;
}

ManagedMenuItems &managedMenuItems()
{
    static ManagedMenuItems list;
    return list;
}

} // namespace TAV2020
