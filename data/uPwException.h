#pragma once

#include <exception>
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

// A plain error that carries its (already translated or fixed) message.
class EPwError : public std::exception
{
public:
    explicit EPwError(const QString& message) : FMessage(message), FUtf8(message.toUtf8()) {}
    const QString& Message() const { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A user-facing error: the message is the translated phrase of Code, formatted with Args.
class TPwException : public EPwError
{
public:
    explicit TPwException(const QString& code, const QVariantList& args = {});
    const QString& Code() const { return FCode; }

private:
    QString FCode;
};

// A silent abort (user pressed Abort, or a run was replaced): callers swallow it.
class EPwAbort : public std::exception
{
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// Fills a phrase's placeholders: %s, %d, %u, %x, %f and %%, each with an optional argument index ("%1:s"),
// width ("%5d", "%-5s") and precision ("%.2f"); surplus arguments are ignored, a missing or mismatched argument
// raises EPwError.
QString PascalFormat(const QString& format, const QVariantList& args);
