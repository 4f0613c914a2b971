/*
 * Implements the text and list descriptors, the error-information dictionary and the two ways of
 * running a script. A run parses the source with parseShellScript, then starts a
 * ShellScriptProcess whose finished signal feeds complete(). complete() stores either a text
 * descriptor of the output or an error dictionary, then emits finished(). A parse failure stores
 * the error at once and still emits finished() later, through a zero-delay timer.
 * executeAndReturnError drives the same run synchronously, waiting on the process until one of the
 * two outcomes is set.
 */
#include "native/apple_script.h"

#include "native/class_registry.h"

#include <QTimer>

namespace native {

// ---- NSAppleEventDescriptor -------------------------------------------------

NATIVE_DEFINE_CLASS(NSAppleEventDescriptor, NSObject,
                    {"descriptorType", "stringValue", "booleanValue", "int32Value",
                     "numberOfItems", "descriptorAtIndex:", "insertDescriptor:atIndex:"},
                    {"descriptorWithString:", "listDescriptor"})

NSAppleEventDescriptor::NSAppleEventDescriptor(std::uint32_t type, QString text)
    : m_type(type), m_text(std::move(text))
{
}

Ref<NSAppleEventDescriptor> NSAppleEventDescriptor::descriptorWithString(const QString &text)
{
    return Ref<NSAppleEventDescriptor>::adopt(new NSAppleEventDescriptor(typeUnicodeText, text));
}

Ref<NSAppleEventDescriptor> NSAppleEventDescriptor::listDescriptor()
{
    return Ref<NSAppleEventDescriptor>::adopt(new NSAppleEventDescriptor(typeAEList));
}

QString NSAppleEventDescriptor::stringValue() const
{
    // Only text descriptors carry text; a list answers an empty string.
    return m_type == typeUnicodeText ? m_text : QString();
}

bool NSAppleEventDescriptor::booleanValue() const
{
    if (m_type != typeUnicodeText)
        return false;
    // Accepts "true" in any case with surrounding spaces, or any text that parses as a non-zero
    // integer: " 1 " gives true, while "yes" and "0" give false.
    return m_text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || int32Value() != 0;
}

std::int32_t NSAppleEventDescriptor::int32Value() const
{
    if (m_type != typeUnicodeText)
        return 0;
    bool ok = false;
    int v = m_text.trimmed().toInt(&ok);
    // Text that is not a whole number, such as "1.5" or an empty string, answers 0, just as "0"
    // does.
    return ok ? v : 0;
}

std::int64_t NSAppleEventDescriptor::numberOfItems() const
{
    return m_type == typeAEList ? static_cast<std::int64_t>(m_items.size()) : 0;
}

NSAppleEventDescriptor *NSAppleEventDescriptor::descriptorAtIndex(std::int64_t index) const
{
    // One-based, so index 1 reads m_items[0]; a non-list has zero items, so every index answers
    // nullptr.
    if (index < 1 || index > numberOfItems())
        return nullptr;
    return m_items[static_cast<size_t>(index - 1)].get();
}

void NSAppleEventDescriptor::insertDescriptor(NSAppleEventDescriptor *item, std::int64_t index)
{
    if (m_type != typeAEList || !item)
        return;
    auto ref = Ref<NSAppleEventDescriptor>::retain(item);
    // Any index outside 1..count appends: with two items, both 0 and 3 append, while 1 puts the
    // item first.
    if (index < 1 || index > numberOfItems())
        m_items.push_back(ref);
    else
        m_items.insert(m_items.begin() + (index - 1), ref);
}

QString NSAppleEventDescriptor::description() const
{
    QString code;
    // Unpacks the type code into four characters, most significant byte first, the reverse of
    // fourCharCode.
    for (int shift = 24; shift >= 0; shift -= 8)
        code += QChar(char((m_type >> shift) & 0xff));
    return QStringLiteral("<NSAppleEventDescriptor: '%1' %2>").arg(code, m_text);
}

// ---- error information --------------------------------------------------------

Ref<NSDictionary> appleScriptErrorInfo(const ShellScriptError &error)
{
    auto info = NSMutableDictionary::dictionaryWithCapacity(3);
    info->setObject(NSNumber::numberWithLongLong(error.number).get(), NSAppleScriptErrorNumber);
    info->setObject(NSString::stringWithString(error.message).get(), NSAppleScriptErrorMessage);
    // The range is written as text; location 0 and length 12 give "NSRange: {0, 12}".
    info->setObject(NSString::stringWithString(QStringLiteral("NSRange: {%1, %2}")
                                                   .arg(error.location)
                                                   .arg(error.length))
                        .get(),
                    NSAppleScriptErrorRange);
    return info;
}

// ---- NSAppleScript ------------------------------------------------------------

NATIVE_DEFINE_CLASS(NSAppleScript, NSObject,
                    {"initWithSource:", "source", "executeAndReturnError:"}, {"alloc"})

NSAppleScript::NSAppleScript(QString source) : m_source(std::move(source)) {}

NSAppleEventDescriptor *NSAppleScript::executeAndReturnError(Handle *errorInfo)
{
    NSAppleScriptRun run(m_source, false);
    // A parse failure sets m_errorInfo in the constructor, so the loop never waits; otherwise it
    // waits until complete() has stored one of the two outcomes.
    while (!run.m_result && !run.m_errorInfo)
        run.m_process.waitForFinished();
    if (run.m_result)
        return Ref<NSAppleEventDescriptor>(run.m_result).autoreleased();
    if (errorInfo)
        *errorInfo = handleOf(Ref<NSDictionary>(run.m_errorInfo).autoreleased());
    return nullptr;
}

std::unique_ptr<NSAppleScriptRun> NSAppleScript::executeInBackground(bool inputUntilGivenUp)
{
    return std::unique_ptr<NSAppleScriptRun>(new NSAppleScriptRun(m_source, inputUntilGivenUp));
}

// ---- NSAppleScriptRun ---------------------------------------------------------

NSAppleScriptRun::NSAppleScriptRun(const QString &source, bool inputUntilGivenUp) : m_source(source)
{
    ShellScriptError error;
    auto request = parseShellScript(source, error);
    if (!request) {
        m_errorInfo = appleScriptErrorInfo(error);
        // Deferred through the event loop so that finished() is never emitted before the caller
        // has been able to connect to it.
        QTimer::singleShot(0, this, &NSAppleScriptRun::finished);
        return;
    }
    connect(&m_process, &ShellScriptProcess::finished, this,
            [this] { complete(m_process.result()); });
    request->inputUntilGivenUp = inputUntilGivenUp;
    m_process.start(*request);
}

NSAppleScriptRun::~NSAppleScriptRun() = default;

void NSAppleScriptRun::complete(const ShellScriptResult &outcome)
{
    if (outcome.ok) {
        m_result = NSAppleEventDescriptor::descriptorWithString(outcome.output);
    } else {
        ShellScriptError error = outcome.error;
        error.location = 0;
        // Whatever position the process reported, the error is attributed to the whole source; a
        // 40-character script gives {0, 40}.
        error.length = m_source.size();
        m_errorInfo = appleScriptErrorInfo(error);
    }
    emit finished();
}

} // namespace native
