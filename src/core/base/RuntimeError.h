#pragma once

// The error that our own code raises for the error trap: a run-time error number, its
// description and the source that raised it. Library failures (std::exception) are caught by the
// trap as well and given the matching run-time number.

#include <QString>

#include <exception>
#include <string>

class RuntimeError : public std::exception
{
public:
    // Run-time numbers the program raises itself.
    enum Number : int {
        Overflow = 6,
        OutOfMemory = 7,
        SubscriptOutOfRange = 9,
        FileNotFound = 53,
        PathFileAccessError = 75,
        PathNotFound = 76,
        ObjectRequired = 424,
        ProcessorFault = 65535,
    };

    RuntimeError(int number, const QString& description, const QString& source = QString())
        : m_number(number)
        , m_description(description)
        , m_source(source)
        , m_what(QString::number(number).toStdString() + ": " + description.toStdString())
    {
    }

    int number() const noexcept { return m_number; }
    const QString& description() const noexcept { return m_description; }
    const QString& source() const noexcept { return m_source; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    int m_number;
    QString m_description;
    QString m_source;
    std::string m_what;
};
