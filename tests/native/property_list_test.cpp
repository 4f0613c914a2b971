/*
 * Tests the property-list codec by writing objects to XML and reading them back. A nested sample
 * holding every value kind is serialized, parsed once with mutable containers and once immutable,
 * and compared deeply. Hand-written XML checks the looser forms the reader accepts, and malformed
 * input checks that the reader returns no object, only an error code and a message. Writing is
 * checked to refuse objects that are not property lists, and to refuse the binary format. Every
 * call reports failure through an NSError out-parameter, and the tests check both the returned
 * value and that error.
 */
#include "native/property_list.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace native;

namespace {

// Builds a root holding a negative integer, the largest unsigned value, a real, a bool, a date, a
// list and an empty dictionary. The list holds a string with XML-special characters, a dictionary
// with a bool and raw bytes, and an empty array. "int" is inserted first, which the round-trip
// test later checks as the first key.
Ref<NSMutableDictionary> nestedSample()
{
    auto inner = make<NSMutableDictionary>();
    inner->setObject(NSNumber::numberWithBool(false).get(), QStringLiteral("off"));
    inner->setObject(make<NSData>(QByteArray("\x00\x01\xfe\xff", 4)).get(), QStringLiteral("bytes"));
    auto list = make<NSMutableArray>();
    // Holds <, &, double quotes and a non-ASCII letter, so the writer must escape and encode them
    // to read back equal.
    list->addObject(make<NSString>(QStringLiteral("a <b> & \"c\" \u00e9")).get());
    list->addObject(inner.get());
    list->addObject(make<NSMutableArray>().get());
    auto root = make<NSMutableDictionary>();
    root->setObject(NSNumber::numberWithLongLong(-42).get(), QStringLiteral("int"));
    // ~0ULL is 18446744073709551615, above the signed 64-bit maximum, so it survives only if the
    // codec keeps the number unsigned.
    root->setObject(NSNumber::numberWithUnsignedLongLong(~0ULL).get(), QStringLiteral("big"));
    // 0.1 has no exact binary form, so deep equality after the trip needs the written text to
    // parse back to the very same double.
    root->setObject(NSNumber::numberWithDouble(0.1).get(), QStringLiteral("real"));
    root->setObject(NSNumber::numberWithBool(true).get(), QStringLiteral("on"));
    root->setObject(NSDate::dateWithTimeIntervalSince1970(1700000000).get(), QStringLiteral("when"));
    root->setObject(list.get(), QStringLiteral("list"));
    root->setObject(make<NSDictionary>().get(), QStringLiteral("empty"));
    return root;
}

} // namespace

TEST(PropertyListCodec, NestedMutableDictionaryRoundTrip)
{
    auto root = nestedSample();
    Ref<NSError> error;
    const QByteArray xml = serializePropertyList(root.get(), NSPropertyListXMLFormat_v1_0, &error);
    ASSERT_FALSE(xml.isEmpty());
    // The DOCTYPE line shows that the XML flavour was written, not some other form.
    EXPECT_TRUE(xml.contains("<!DOCTYPE plist"));
    EXPECT_FALSE(error);

    // Zeroed first, so reading the XML format value afterwards proves the parser set it.
    std::uint64_t format = 0;
    // Mutable containers are asked for here, and the checks below expect every dictionary and
    // array, nested ones included, to come back mutable.
    Ref<NSObject> back = parsePropertyList(xml, NSPropertyListMutableContainers, &format, &error);
    ASSERT_TRUE(back) << (error ? error->localizedDescription().toStdString() : "");
    EXPECT_EQ(format, NSPropertyListXMLFormat_v1_0);
    // isEqual compares the whole tree; the description is printed only when it fails.
    EXPECT_TRUE(back->isEqual(root.get())) << back->description().toStdString();

    // cast yields null when the object is not of that type, which is how mutability is checked
    // here and below.
    auto *dict = cast<NSMutableDictionary>(back.get());
    ASSERT_TRUE(dict);
    auto *list = cast<NSMutableArray>(dict->objectForKey(QStringLiteral("list")));
    ASSERT_TRUE(list) << "nested arrays come back mutable";
    EXPECT_TRUE(cast<NSMutableDictionary>(list->objectAtIndex(1)));
    // A bool must stay a bool after the trip, not turn into the integer 1.
    EXPECT_TRUE(cast<NSNumber>(dict->objectForKey(QStringLiteral("on")))->isBoolean());
    // "q" and "d" are the Objective-C type encodings for long long and double: integers and reals
    // keep distinct types.
    EXPECT_EQ(cast<NSNumber>(dict->objectForKey(QStringLiteral("int")))->objCType(), QByteArray("q"));
    EXPECT_EQ(cast<NSNumber>(dict->objectForKey(QStringLiteral("big")))->unsignedLongLongValue(), ~0ULL);
    EXPECT_EQ(cast<NSNumber>(dict->objectForKey(QStringLiteral("real")))->objCType(), QByteArray("d"));
    auto keys = dict->allKeys();
    EXPECT_EQ(cast<NSString>(keys->objectAtIndex(0))->string(), QStringLiteral("int")) << "document order kept";

    // The format pointer may be null when the caller does not need the format.
    Ref<NSObject> frozen = parsePropertyList(xml, NSPropertyListImmutable, nullptr, &error);
    ASSERT_TRUE(frozen);
    EXPECT_FALSE(cast<NSMutableDictionary>(frozen.get()));
    // With immutable reading, nested containers come back immutable too, not only the root.
    EXPECT_FALSE(cast<NSMutableArray>(cast<NSDictionary>(frozen.get())->objectForKey(QStringLiteral("list"))));
}

// Accepts an empty self-closing string, a UTC date, base64 split over indented lines, a real
// written as -inf, and an integer padded with spaces.
TEST(PropertyListCodec, ReadsHandWrittenForms)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>s</key><string/>
  <key>d</key><date>1970-01-01T00:00:10Z</date>
  <key>b64</key><data>
    aGVs
    bG8=
  </data>
  <key>r</key><real>-inf</real>
  <key>i</key><integer> 7 </integer>
</dict></plist>)";
    Ref<NSError> error;
    Ref<NSObject> root = parsePropertyList(xml, NSPropertyListImmutable, nullptr, &error);
    auto *d = cast<NSDictionary>(root.get());
    ASSERT_TRUE(d) << (error ? error->localizedDescription().toStdString() : "");
    EXPECT_EQ(cast<NSString>(d->objectForKey(QStringLiteral("s")))->string(), QString());
    // The date is 10 seconds after the 1970 epoch, so exactly 10.0 is expected.
    EXPECT_EQ(cast<NSDate>(d->objectForKey(QStringLiteral("d")))->timeIntervalSince1970(), 10.0);
    EXPECT_EQ(cast<NSData>(d->objectForKey(QStringLiteral("b64")))->bytes(), QByteArray("hello"));
    EXPECT_TRUE(std::isinf(cast<NSNumber>(d->objectForKey(QStringLiteral("r")))->doubleValue()));
    EXPECT_EQ(cast<NSNumber>(d->objectForKey(QStringLiteral("i")))->longLongValue(), 7);
}

// Every malformed input must give a null object and the error code NSPropertyListReadCorruptError,
// whose description names the problem. Binary input also lands here, with "unsupported" in the
// message.
TEST(PropertyListCodec, BadInputGivesAnErrorNotAnObject)
{
    const struct {
        const char *name;
        QByteArray bytes;
        const char *mentions;
    } cases[] = {
        {"binary", QByteArray("bplist00\xd1\x01\x02", 11), "unsupported"},
        {"not xml", "hello world", "correct format"},
        {"truncated", "<plist><dict><key>a</key>", "correct format"},
        {"value without key", "<plist><dict><string>x</string></dict></plist>", "<key>"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>", "no value"},
        {"bad integer", "<plist><integer>12x</integer></plist>", "integer"},
        {"bad date", "<plist><date>yesterday</date></plist>", "date"},
        {"unknown element", "<plist><set/></plist>", "set"},
        {"wrong root", "<html/>", "html"},
        {"empty plist", "<plist></plist>", "empty"},
    };
    for (const auto &c : cases) {
        Ref<NSError> error;
        std::uint64_t format = 0;
        Ref<NSObject> root = parsePropertyList(c.bytes, NSPropertyListImmutable, &format, &error);
        EXPECT_FALSE(root) << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), NSPropertyListReadCorruptError) << c.name;
        EXPECT_TRUE(error->localizedDescription().contains(QLatin1String(c.mentions)))
            << c.name << ": " << error->localizedDescription().toStdString();
    }
}

// A dictionary holding NSNull, an array holding a URL, and a dictionary keyed by a number must
// each fail with NSPropertyListWriteInvalidError, give empty bytes, and fail isPropertyList.
TEST(PropertyListCodec, WritingRefusesWhatIsNoPropertyList)
{
    auto withNull = make<NSMutableDictionary>();
    withNull->setObject(NSNull::null(), QStringLiteral("n"));
    auto withUrl = make<NSMutableArray>();
    withUrl->addObject(NSURL::fileURLWithPath(QStringLiteral("/tmp")).get());
    auto numberKey = make<NSMutableDictionary>();
    // setObject takes the value first and the key second, so here the key is the number.
    numberKey->setObject(make<NSString>(QStringLiteral("v")).get(), NSNumber::numberWithInt(1).get());

    for (NSObject *bad : {static_cast<NSObject *>(withNull.get()), static_cast<NSObject *>(withUrl.get()),
                          static_cast<NSObject *>(numberKey.get())}) {
        Ref<NSError> error;
        EXPECT_TRUE(serializePropertyList(bad, NSPropertyListXMLFormat_v1_0, &error).isEmpty());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), NSPropertyListWriteInvalidError);
        EXPECT_FALSE(isPropertyList(bad));
    }
    Ref<NSError> error;
    // The sample is a valid property list, so this failure comes from the binary format alone.
    EXPECT_TRUE(serializePropertyList(nestedSample().get(), NSPropertyListBinaryFormat_v1_0, &error).isEmpty());
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription().contains(QLatin1String("unsupported")));
}
