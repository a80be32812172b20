#pragma once

// A self-signed certificate for 127.0.0.1, its own authority, made once per test process with openssl.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace koushin::test {

struct TestCertificate {
    QString certificate; // PEM; trust it as the authority too
    QString key;
    bool made = false;
};

inline const TestCertificate& testCertificate()
{
    static QTemporaryDir folder;
    static const TestCertificate made = [] {
        TestCertificate pair{folder.filePath("cert.pem"), folder.filePath("key.pem")};
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", pair.key, "-out", pair.certificate});
        pair.made =
            openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
        return pair;
    }();
    return made;
}

} // namespace koushin::test
