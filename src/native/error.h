// NSError: a failure with a domain, a code and a user-information dictionary.
// localizedDescription is the dictionary's "NSLocalizedDescription" text when
// there is one, else "The operation couldn’t be completed. (<domain> error <code>.)".
#pragma once

#include "native/containers.h"

namespace native {

inline const QString NSLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
inline const QString NSCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline const QString NSPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");

class NSError : public NSObject {
    NATIVE_DECLARE_CLASS
public:
    NSError(QString domain, qint64 code, Ref<NSDictionary> userInfo = {});
    ~NSError() override;
    static Ref<NSError> errorWithDomain(const QString &domain, qint64 code,
                                        NSDictionary *userInfo = nullptr);
    // An error whose user information holds just the description.
    static Ref<NSError> errorWithDescription(const QString &domain, qint64 code,
                                             const QString &description);

    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    NSDictionary *userInfo() const { return m_userInfo.get(); } // never nullptr
    QString localizedDescription() const;

    QString description() const override;

private:
    QString m_domain;
    qint64 m_code;
    Ref<NSDictionary> m_userInfo;
};

// Stores an autoreleased error into a caller's error reference (when given).
void setErrorReference(Handle *errorRef, Ref<NSError> error);

} // namespace native
