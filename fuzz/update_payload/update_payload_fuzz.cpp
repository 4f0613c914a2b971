// The signed payload of the update description, once its signature held:
// the JSON top level checked (a key given twice refuses it), its items run
// through the matching rules, and the change notes of those accepted put
// together. What is offered is one of the description's own items.
#include "common/fuzz_check.h"
#include "update_engine/update_matching.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
    const DescriptionCheck check = checkDescription(payload, QStringLiteral("com.zembrolix.tallowmere"));
    if (duplicateKey(payload))
        FUZZ_REQUIRE(!check.ok);
    if (!check.ok) {
        FUZZ_REQUIRE(!check.errorTitle.isEmpty());
        return 0;
    }
    (void)descriptionDate(check.root);

    MatchInputs inputs;
    inputs.architecture = size % 2 ? QStringLiteral("x86_64") : QStringLiteral("arm64");
    inputs.osVersion = {12, 4, 0};
    inputs.buildDateTotalSeconds = 1780315200; // 2026-06-01 12:00:00 GMT
    inputs.mode = size % 3 ? interactive : silent;
    inputs.showPrereleases = size % 5 == 0;
    inputs.ignoreUpdateID = QStringLiteral("a2");
    inputs.now = QDateTime::fromSecsSinceEpoch(1797336000, Qt::UTC); // 2026-12-15 12:00:00
    const std::optional<QJsonObject> offered = matchItems(check.root, inputs, [](const QString &) {});
    if (!offered)
        return 0;
    FUZZ_REQUIRE(offered->value(QStringLiteral("i")).isString());
    bool ownItem = false;
    for (const QJsonValue &item : check.root.value(QStringLiteral("items")).toArray())
        ownItem = ownItem || item.toObject().value(QStringLiteral("h")) == offered->value(QStringLiteral("h"));
    FUZZ_REQUIRE(ownItem);
    return 0;
}
