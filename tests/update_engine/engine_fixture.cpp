/*
 * Shared data of the engine tests: one publisher key pair for the whole run, this build's time, a
 * time parser, and builders of a description item and of a signed description of items.
 */
#include "engine_fixture.h"

#include "utilities/formatting.h"

#include <QJsonDocument>

namespace updtest {

const KeyPair &publisher()
{
    // Made on the first call and kept, so every description in the run is signed by the same key.
    static KeyPair key;
    return key;
}

const char *const kBuilt = "2026-06-01 12:00:00";

QDateTime gmt(const char *text)
{
    QDateTime when = QDateTime::currentDateTimeUtc();
    TAV2020::setSQLDateTimeAtGMT(when, QString::fromLatin1(text));
    return when;
}

QJsonObject item(const QString &version, const char *build, const QString &hash)
{
    // Only the version, build and hash vary; every other field is the same in each item.
    return QJsonObject{{"h", hash},
                       {"v", version},
                       {"i", "* Better"},
                       {"t", 3},
                       {"a", QJsonArray{"x86_64", "arm64", "i386", "arm"}},
                       {"d", "2026-12-10 10:00:00"},
                       {"b", build},
                       {"m", "12.0"},
                       {"u", "https://example.invalid/tallowmere.deb"},
                       {"c", 2000000}};
}

QByteArray description(const QJsonArray &items, const QString &bundle)
{
    const QJsonObject root{{"bundleIdentifier", bundle}, {"f", 9}, {"items", items}};
    // The items sit under a root that also holds the bundle identifier, and the serialised JSON is
    // signed with the publisher's key.
    return publisher().signedFile(QJsonDocument(root).toJson());
}

} // namespace updtest
