/*
 * Holds the message as UTF-8 in std::runtime_error and decodes it on request.
 */
#include "common/error.h"

CorvaneError::CorvaneError(const QString &message)
    : std::runtime_error(message.toStdString())
{}

QString CorvaneError::message() const
{
    return QString::fromUtf8(what());
}
