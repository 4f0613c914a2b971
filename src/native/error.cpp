/*
 * Implements NSError over a domain, a code and a user-information dictionary that is never null,
 * so the accessors and localizedDescription dereference it without checks.
 */
#include "native/error.h"

#include "native/class_registry.h"

namespace native {

NATIVE_DEFINE_CLASS(NSError, NSObject, {"domain", "code", "userInfo", "localizedDescription"},
                    {"errorWithDomain:code:userInfo:"})

NSError::NSError(QString domain, qint64 code, Ref<NSDictionary> userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
    // A missing dictionary becomes an empty one, which is what keeps userInfo non-null.
    if (!m_userInfo)
        m_userInfo = make<NSDictionary>();
}

NSError::~NSError() = default;

Ref<NSError> NSError::errorWithDomain(const QString &domain, qint64 code, NSDictionary *userInfo)
{
    Ref<NSDictionary> info;
    // The caller's dictionary is copied so later changes to a mutable one do not reach the error;
    // NSDictionary::copy answers a plain NSDictionary, which the cast relies on.
    if (userInfo)
        info = Ref<NSDictionary>::adopt(static_cast<NSDictionary *>(userInfo->copy()));
    return make<NSError>(domain, code, std::move(info));
}

Ref<NSError> NSError::errorWithDescription(const QString &domain, qint64 code,
                                           const QString &description)
{
    auto info = make<NSMutableDictionary>();
    info->setObject(make<NSString>(description).get(), NSLocalizedDescriptionKey);
    return errorWithDomain(domain, code, info.get());
}

QString NSError::localizedDescription() const
{
    // A description value that is not an NSString is ignored; domain NSPOSIXErrorDomain, code 2
    // then gives "The operation couldn’t be completed. (NSPOSIXErrorDomain error 2.)".
    if (auto *s = dynamic_cast<NSString *>(m_userInfo->objectForKey(NSLocalizedDescriptionKey)))
        return s->string();
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)")
        .arg(m_domain)
        .arg(m_code);
}

QString NSError::description() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(localizedDescription());
}

void setErrorReference(Handle *errorRef, Ref<NSError> error)
{
    // Without a reference, the error is not stored and is released when the Ref parameter goes
    // away.
    if (errorRef)
        *errorRef = handleOf(error.autoreleased());
}

} // namespace native
