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
    // The bundle of a folder: its Contents/Info.plist, else its Info.plist;
    // nullptr when it has neither.
    static Ref<NSBundle> bundleWithPath(const QString &path);

    QString bundleIdentifier() const; // empty when the dictionary has none
    NSDictionary *infoDictionary() const { return m_info.get(); } // never nullptr
    NSObject *objectForInfoDictionaryKey(const QString &key) const;
    QString bundlePath() const;   // the bundle's folder; the executable's for the main bundle
    QString resourcePath() const; // ":/", the root of the compiled-in resources

    ~NSBundle() override;

private:
    explicit NSBundle(Ref<NSDictionary> info);
    Ref<NSDictionary> m_info;
    QString m_path;
};

} // namespace native
