#ifndef TESTCERTIFICATES_H
#define TESTCERTIFICATES_H

#include <QString>
#include <QStringList>

// Certificates made now with openssl, for the tests of encrypted connections;
// each lasts two days and its PEM files land in `folder`.
namespace testCertificates
{

// The key of each certificate: an elliptic-curve one is quick to make.
const QStringList ellipticKey { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
    QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
const QStringList rsaKey { QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes") };

// A self-signed authority: `name`.key and `name`.crt, with the subject `subject` ("/CN=...").
bool makeAuthority(const QString &folder, const QString &name, const QString &subject, const QStringList &key);
// A server's server.key and server.crt for `altName` ("IP:127.0.0.1", "DNS:other.example"),
// signed by the authority `authority` made before.
bool makeServer(const QString &folder, const QString &authority, const QString &altName, const QString &subject,
    const QStringList &key);

} // namespace testCertificates

#endif
