#pragma once

#include <stdexcept>
#include <string>
#include <sodium.h>
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include "tests/TestUtil.h"

namespace pwtest {

// A signing key pair of its own; signatures and the public key as hex, as an update check carries them.
struct RKeyPair
{
    unsigned char Public[crypto_sign_PUBLICKEYBYTES];
    unsigned char Secret[crypto_sign_SECRETKEYBYTES];
    RKeyPair()
    {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium");
        crypto_sign_keypair(Public, Secret);
    }
    QString PublicHex() const
    {
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(Public), sizeof Public).toHex());
    }
    QString Sign(const QByteArray& data) const
    {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()), Secret);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toHex());
    }
};

// Every path below the folder with its bytes ("/" for a folder, "-> target" for a link, "special" for a FIFO or a
// device, which are never opened).
inline QMap<QString, QByteArray> Contents(const QString& dir)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        const QFileInfo fi = it.fileInfo();
        contents[name.mid(dir.size() + 1)] = fi.isSymLink() ? "-> " + fi.symLinkTarget().toUtf8()
                                             : fi.isDir()   ? QByteArray("/")
                                             : fi.isFile()  ? ReadAll(name)
                                                            : QByteArray("special");
    }
    return contents;
}

// The contents as readable lines, for comparisons whose failures are read.
inline std::string Listing(const QMap<QString, QByteArray>& contents)
{
    std::string text;
    for (auto it = contents.begin(); it != contents.end(); ++it)
        text += it.key().toStdString() + ": " + it.value().toStdString() + "\n";
    return text;
}

} // namespace pwtest
