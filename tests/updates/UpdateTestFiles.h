#pragma once

#include <stdexcept>
#include <gtest/gtest.h>
#include <sodium.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace pwtest {

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the folders the file needs.
inline void WriteAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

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

} // namespace pwtest
