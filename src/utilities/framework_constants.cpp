/*
 * Serves named framework constants from built-in tables rather than from a loaded framework.
 * constantPointer looks a symbol up among font weights, then image names, and returns the address
 * of the stored value; CGFloatConstant reads a font weight through it. Both tables are
 * function-local statics built on first use, so the returned addresses stay valid for the whole
 * run. Only the framework names "AppKit" and "Cocoa" are served; any other name is logged and
 * answered with nullptr.
 */
#include "utilities/framework_constants.h"

#include "native/values.h"
#include "native/system_log.h"

#include <map>

namespace TAV2020 {

namespace {

// Maps font-weight symbols to numeric weights. std::map nodes never move, so a pointer to a value
// stays valid.
const std::map<QString, double> &fontWeights()
{
    static const std::map<QString, double> table = {
        {QStringLiteral("NSFontWeightUltraLight"), -0.8}, {QStringLiteral("NSFontWeightThin"), -0.6},
        {QStringLiteral("NSFontWeightLight"), -0.4},      {QStringLiteral("NSFontWeightRegular"), 0.0},
        {QStringLiteral("NSFontWeightMedium"), 0.23},     {QStringLiteral("NSFontWeightSemibold"), 0.3},
        {QStringLiteral("NSFontWeightBold"), 0.4},        {QStringLiteral("NSFontWeightHeavy"), 0.56},
        {QStringLiteral("NSFontWeightBlack"), 0.62},
    };
    return table;
}

// Image-name constants: symbol -> handle of an immortal NSString with the name.
const std::map<QString, native::Handle> &imageNames()
{
    // Built once by an immediately called lambda; C++ runs the initialisation of a function-local
    // static once, even when first calls are concurrent.
    static const std::map<QString, native::Handle> table = [] {
        std::map<QString, native::Handle> t;
        const std::pair<const char *, const char *> names[] = {
            {"NSImageNameCaution", "NSCaution"},
            {"NSImageNameInfo", "NSInfo"},
            {"NSImageNameFolder", "NSFolder"},
            {"NSImageNameComputer", "NSComputer"},
            {"NSImageNameNetwork", "NSNetwork"},
            {"NSImageNameTrashEmpty", "NSTrashEmpty"},
            {"NSImageNameTrashFull", "NSTrashFull"},
            {"NSImageNameApplicationIcon", "NSApplicationIcon"},
            {"NSImageNameGoLeftTemplate", "NSGoLeftTemplate"},
            {"NSImageNameGoRightTemplate", "NSGoRightTemplate"},
            {"NSImageNameRevealFreestandingTemplate", "NSRevealFreestandingTemplate"},
            {"NSImageNameStopProgressTemplate", "NSStopProgressTemplate"},
            {"NSImageNameRefreshTemplate", "NSRefreshTemplate"},
            {"NSImageNameActionTemplate", "NSActionTemplate"},
            {"NSImageNameStatusAvailable", "NSStatusAvailable"},
            {"NSImageNameStatusUnavailable", "NSStatusUnavailable"},
            {"NSImageNameStatusPartiallyAvailable", "NSStatusPartiallyAvailable"},
        };
        // Each symbol maps to the handle of a string holding its short name: "NSImageNameInfo"
        // maps to a string "NSInfo".
        for (const auto &[symbol, name] : names)
            t.emplace(QString::fromLatin1(symbol), // the reference is kept for the whole run
                      native::handleOf(native::make<native::NSString>(QString::fromLatin1(name)).take()));
        return t;
    }();
    return table;
}

} // namespace

const void *constantPointer(const QString &symbol, const QString &framework)
{
    // The framework is checked first, so a known symbol asked for under another framework name is
    // still refused.
    if (framework != QLatin1String("AppKit") && framework != QLatin1String("Cocoa")) {
        native::systemLog(QStringLiteral(
            "TAV2020.constantPointer unable to get the constant value as we couldn't load the bundle."));
        return nullptr;
    }
    // Font weights are searched before image names. The caller must know which table a symbol
    // belongs to, so it can read the pointer as a double or as a handle.
    auto weight = fontWeights().find(symbol);
    if (weight != fontWeights().end())
        return &weight->second;
    auto image = imageNames().find(symbol);
    if (image != imageNames().end())
        return &image->second;
    return nullptr;
}

double CGFloatConstant(const QString &symbol)
{
    const void *address = constantPointer(symbol, QStringLiteral("Cocoa"));
    // The count check sends an image-name symbol, whose address holds a handle rather than a
    // double, to the log and 0. "NSFontWeightBold" gives 0.4, and an unknown symbol gives 0.
    if (address && fontWeights().count(symbol))
        return *static_cast<const double *>(address);
    native::systemLog(QStringLiteral("TAV2020.CGFloatConstant unable to get the constant value for \"%1\".").arg(symbol));
    return 0;
}

} // namespace TAV2020
