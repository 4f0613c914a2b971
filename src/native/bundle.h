// NSBundle: the main bundle. Its information dictionary is the Info.plist
// compiled into the program as the resource ":/Info.plist"
// (bundle identifier "com.zembrolix.tallowmere").
#pragma once

#include "native/containers.h"

namespace native {

class NSBundle : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    // The program's bundle; made on first use, lives until the process ends.
    static NSBundle *mainBundle();
    // A bundle over any information property list (tests); an unreadable one
    // gives an empty dictionary.
    static Ref<NSBundle> bundleWithInfoPlist(const QString &path);

    QString bundleIdentifier() const; // empty when the dictionary has none
    NSDictionary *infoDictionary() const { return m_info.get(); } // never nullptr
    NSObject *objectForInfoDictionaryKey(const QString &key) const;
    QString bundlePath() const;   // folder of the running executable
    QString resourcePath() const; // ":/", the root of the compiled-in resources

    ~NSBundle() override;

private:
    explicit NSBundle(Ref<NSDictionary> info);
    Ref<NSDictionary> m_info;
};

} // namespace native
