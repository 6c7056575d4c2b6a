#pragma once

#include <stdexcept>
#include <sodium.h>
#include <QByteArray>
#include <QString>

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

} // namespace pwtest
