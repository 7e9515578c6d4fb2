#pragma once

#include <QString>

#include <stdexcept>

// A failure whose message is meant for the user (shown in the error box as it stands).
class CorvaneError : public std::runtime_error
{
public:
    explicit CorvaneError(const QString &message);

    QString message() const;
};

// A text or number that does not convert to a 32-bit integer.
class ConversionError : public CorvaneError
{
public:
    using CorvaneError::CorvaneError;
};
