// Scripts and their results. A script is "do shell script" source (see
// shell_script.h for the language); running it answers a text descriptor
// with the command's output, or nil and an error-information dictionary:
//   "NSAppleScriptErrorNumber"   NSNumber: exit status, -128 when the user
//                                dismissed the authentication, -2740 when the
//                                source cannot be run here
//   "NSAppleScriptErrorMessage"  NSString: the command's error output or the reason
//   "NSAppleScriptErrorRange"    NSString "NSRange: {location, length}" of the
//                                source text the error is about
#pragma once

#include "native/containers.h"
#include "native/shell_script.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

namespace native {

inline const QString NSAppleScriptErrorNumber = QStringLiteral("NSAppleScriptErrorNumber");
inline const QString NSAppleScriptErrorMessage = QStringLiteral("NSAppleScriptErrorMessage");
inline const QString NSAppleScriptErrorRange = QStringLiteral("NSAppleScriptErrorRange");

// Four-character type codes, most significant byte first.
constexpr std::uint32_t fourCharCode(const char (&code)[5])
{
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}
constexpr std::uint32_t typeUnicodeText = fourCharCode("utxt");
constexpr std::uint32_t typeAEList = fourCharCode("list");

class NSAppleEventDescriptor : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    static Ref<NSAppleEventDescriptor> descriptorWithString(const QString &text);
    static Ref<NSAppleEventDescriptor> listDescriptor();

    std::uint32_t descriptorType() const { return m_type; }
    QString stringValue() const;           // empty for anything but text
    bool booleanValue() const;             // text "true" or a non-zero number
    std::int32_t int32Value() const;       // text holding a whole number, else 0
    std::int64_t numberOfItems() const;    // items of a list, 0 otherwise
    // One-based; nullptr outside the list.
    NSAppleEventDescriptor *descriptorAtIndex(std::int64_t index) const;
    void insertDescriptor(NSAppleEventDescriptor *item, std::int64_t index); // 0 appends

    QString description() const override;

private:
    explicit NSAppleEventDescriptor(std::uint32_t type, QString text = {});
    std::uint32_t m_type;
    QString m_text;
    std::vector<Ref<NSAppleEventDescriptor>> m_items;
};

class NSAppleScriptRun;

class NSAppleScript : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    explicit NSAppleScript(QString source);
    const QString &source() const { return m_source; }

    // Runs the script to its end. Answers the result autoreleased, or nullptr
    // with an autoreleased error dictionary stored in *errorInfo (when given).
    NSAppleEventDescriptor *executeAndReturnError(Handle *errorInfo);

    // Starts the script without waiting. The run reports through its
    // finished() signal, always from the event loop; deleting it gives the
    // command up (see ShellScriptProcess) and nothing is reported. With
    // inputUntilGivenUp the command's standard input stays open until then.
    std::unique_ptr<NSAppleScriptRun> executeInBackground(bool inputUntilGivenUp = false);

private:
    QString m_source;
};

class NSAppleScriptRun : public QObject {
    Q_OBJECT
public:
    ~NSAppleScriptRun() override;
    // After finished(): the result, or nullptr and the error information.
    NSAppleEventDescriptor *result() const { return m_result.get(); }
    NSDictionary *errorInfo() const { return m_errorInfo.get(); }
    // What the command has written to its error output so far.
    const QByteArray &errorOutput() const { return m_process.errorOutput(); }

signals:
    void finished();

private:
    friend class NSAppleScript;
    NSAppleScriptRun(const QString &source, bool inputUntilGivenUp);
    void complete(const ShellScriptResult &outcome);

    QString m_source;
    ShellScriptProcess m_process;
    Ref<NSAppleEventDescriptor> m_result;
    Ref<NSDictionary> m_errorInfo;
};

// The error-information dictionary for an error about source.
Ref<NSDictionary> appleScriptErrorInfo(const ShellScriptError &error);

} // namespace native
