// VUNALight: the update engine's HTTP fetcher. Sends HEAD and GET requests
// to one address over QNetworkAccessManager, with certificate validation on
// and a transfer time-out, asking for the body as stored (identity: nothing
// is unpacked here), and turns each reply into events carrying the
// request and its attributes ("command", and "folderItem" for a download to
// a file). The last event of a request is raised before the request is
// destroyed; connectionChanged follows when a request is created and when
// the last outstanding one is destroyed.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class VUNALight : public QObject {
    Q_OBJECT
public:
    using Attributes = QVariantMap;
    static constexpr int kDefaultTransferTimeoutMs = 60000;

    explicit VUNALight(QObject *parent = nullptr);
    ~VUNALight() override;

    QString URL;
    QVariant Tag;
    // Header texts of the response whose headers arrived last (any request).
    QString remoteModificationDate;
    QString remoteContentSize;
    QString remoteLocation; // "Location", of a redirection that was not followed
    // "Content-Encoding": the body is handed on as sent (identity is asked for).
    QByteArray remoteContentEncoding;

    // Hex text of the publisher's key (DER SubjectPublicKeyInfo), as bytes.
    QByteArray signingPublicKey;

    // True while at least one request is outstanding.
    bool isConnected() const { return !m_requests.empty(); }

    // Clears any cached responses; later requests always go to the network.
    void flushCache();
    void getHeaders();
    void getContent();
    // Checks signed data with signingPublicKey (see update_signature.h).
    bool validateSignedData(const QByteArray &data, QByteArray &payload,
                                    QString &error) const;
    // Downloads the body into the file at the path (created or truncated).
    void getFile(const QString &path);
    // Stops every outstanding request; no event of theirs follows but
    // connectionChanged.
    void abortAll();

    // Idle time of a transfer after which it fails; 60 s unless changed.
    void setTransferTimeout(int ms) { m_timeoutMs = ms; }
    int transferTimeout() const { return m_timeoutMs; }
    // Time a whole request may take, however slowly its bytes come; none
    // when 0. A request past it fails with kDeadlinePassed.
    void setRequestDeadline(int ms) { m_deadlineMs = ms; }
    // Most bytes a download to a file may bring; none when 0. A larger one
    // stops as soon as it is known and fails with kTooLarge.
    void setMaximumFileSize(qint64 bytes) { m_maximumFileSize = bytes; }
    // The program's own failures, raised through Error with a sentence.
    static constexpr qint64 kTooLarge = -3;
    static constexpr qint64 kWriteFailed = -4;
    static constexpr qint64 kDeadlinePassed = -5;
    // The attribute that carries the errno of a kWriteFailed.
    static const QString kWriteErrno;
    // Certificates trusted in addition to the system's.
    void setAdditionalCaCertificates(const QList<QSslCertificate> &certificates);

signals:
    // A request failed (the failure's number and reason), or a GET was
    // answered with a status other than 200 (the status and the URL).
    void Error(QNetworkReply *request, const VUNALight::Attributes &attributes, qint64 errorNumber,
               const QString &message);
    void receivedContent(QNetworkReply *request, const VUNALight::Attributes &attributes,
                         const QString &url, int status, const QByteArray &content);
    void receivedHeaders(QNetworkReply *request, const VUNALight::Attributes &attributes,
                         const QString &url, int status);
    void connectionChanged();
    void receivedFile(QNetworkReply *request, const VUNALight::Attributes &attributes,
                      const QString &url, int status, const QString &file);
    void receiveProgress(QNetworkReply *request, const VUNALight::Attributes &attributes,
                         qint64 received, qint64 total);

protected:
    // The events as a subclass sees them; by default each raises its signal.
    virtual void Event_Error(QNetworkReply *request, const Attributes &attributes,
                             qint64 errorNumber, const QString &message);
    virtual void Event_receivedContent(QNetworkReply *request, const Attributes &attributes,
                                       const QString &url, int status, const QByteArray &content);
    virtual void Event_receivedHeaders(QNetworkReply *request, const Attributes &attributes,
                                       const QString &url, int status);
    virtual void Event_receivedFile(QNetworkReply *request, const Attributes &attributes,
                                    const QString &url, int status, const QString &file);

private:
    struct Request {
        Attributes attributes;
        std::unique_ptr<QFile> file;
        bool headersSeen = false;
        bool fileFailed = false;
        int openErrno = 0; // why the file could not be made
        int writeErrno = 0; // why the file could not be written
        qint64 written = 0;
        bool tooLarge = false;
        bool deadlinePassed = false;
    };

    void createNewSocket(const QByteArray &method, const QString &file);
    void handleHeaders(QNetworkReply *reply);
    void handleReadyRead(QNetworkReply *reply);
    void handleFinished(QNetworkReply *reply);
    void destroySocket(QNetworkReply *reply);
    // Stops the reply from the event loop; its finished handler reports why.
    void stopLater(QNetworkReply *reply);
    Attributes attributesOf(QNetworkReply *reply) const;

    QNetworkAccessManager *m_manager;
    std::map<QNetworkReply *, Request> m_requests;
    QList<QSslCertificate> m_extraCertificates;
    int m_timeoutMs = kDefaultTransferTimeoutMs;
    int m_deadlineMs = 0;
    qint64 m_maximumFileSize = 0;
};
