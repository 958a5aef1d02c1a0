#pragma once

// Call stack and procedure trace of the error layer.
//
// Every procedure of the program opens a ProcScope (through VBW_PROC, see ErrorTrap.h) as its first
// statement. The scope pushes "object.procedure" on the call stack and pops it on every way out; the
// error report shows the stack. While tracing is on (the "/trace" switch or the setting
// Init\vbwTrace = "1") each entry also writes one line with the procedure's parameter texts to the
// trace log in the user's data folder.
//
// Secrets never reach the log: parameters whose name says password are masked, values wrapped in
// vbwSecret() are masked, and every value registered with registerSecret() is masked wherever it
// stands in a traced line.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <type_traits>
#include <utility>

namespace VBWPROTECTOR {

// Longest string value shown in a parameter text (0 = no limit).
inline constexpr int MaxStringLength = 128;
// The fixed text shown in place of a secret value.
inline constexpr const char* SecretMask = "********";

bool vbwStackOn();
bool vbwTraceOn();

// Entry and exit hooks. `procName` is "object.procedure".
void vbwProcIn(const QString& procName, const QString& paramText);
void vbwProcOut(const QString& procName = QString());
// Fast path for names that are string literals: they are also kept where the crash handler can
// read them without allocating.
void vbwProcIn(const char* object, const char* procedure, const QString& paramText);

int vbwDepth();
// The call stack, innermost first, one line per entry indented by its depth; "{Empty}" when empty.
QString vbwGetStack();

// Appends one line to the trace log, creating it (and its header) on the first call of the run.
void vbwSendLog(const QString& text);
// Writes one line and its CR LF at the end of the open log.
void WriteToLogFile(const QString& text);
// Full path of the trace log of this run (empty until the log was opened).
QString traceLogName();
// The folder the trace log goes to (the user's data folder).
QString traceFolder();

// The shown form of a string parameter: quoted, cut at MaxStringLength, line breaks made visible.
QString FormatString(const QString& text);

// Secrets: every registered value is masked in every traced text by the rule of every log
// (SecretMask::apply), and so is the value of every field whose name says
// secret ("password=", "pwd:"). Empty values are ignored.
void registerSecret(const QString& value);
void forgetSecret(const QString& value);
QString maskSecrets(const QString& text);
// True for parameter names that carry a password ("sPassword", "pwd", "DbPassword", "pass", ...).
bool isSecretName(const QString& name);

// Used by the error layer's start; tests call it to switch tracing on and off.
void setTracing(bool stackOn, bool traceOn, const QString& logFolder = QString());
// Closes the log and empties the stack (tests).
void resetTracker();

// Signal-safe view of the stack for the crash handler: the number of entries and, per entry, the
// object and procedure literals (nullptr when the entry had a dynamic name).
struct RawFrame
{
    const char* object;
    const char* procedure;
};
inline constexpr int RawFrameCapacity = 256;
const RawFrame* rawFrames();
int rawDepth();

}  // namespace VBWPROTECTOR

// ---------------------------------------------------------------------------------------------
// Parameter texts. vbwParamText(name, value) gives "name = value" in the shapes of the trace.

struct vbwSecretValue
{
};
// Marks a parameter as a secret: VBW_ARG2("sKey", vbwSecret(sKey)).
template <class T> inline vbwSecretValue vbwSecret(const T&)
{
    return {};
}

QString vbwParamText(const char* name, const QString& value);
QString vbwParamText(const char* name, const char* value);
QString vbwParamText(const char* name, bool value);
QString vbwParamText(const char* name, qint64 value);
QString vbwParamText(const char* name, quint64 value);
QString vbwParamText(const char* name, double value);
QString vbwParamText(const char* name, const QDate& value);
QString vbwParamText(const char* name, const QDateTime& value);
QString vbwParamText(const char* name, const QStringList& value);
QString vbwParamText(const char* name, const QByteArray& value);
QString vbwParamText(const char* name, const QVariant& value);
QString vbwParamText(const char* name, const QObject* value);
QString vbwParamText(const char* name, vbwSecretValue);
// The array form of a list of `count` elements: "(0 To count-1)" or "(Undimensioned Array)".
QString vbwArrayText(const char* name, qsizetype count);
// "(index)" for a member of a control array (dynamic property "index"), else empty.
QString vbwIndexText(const QObject* object);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) inline QString
    vbwParamText(const char* name, T value)
{
    if constexpr (std::is_signed_v<T>) {
        return vbwParamText(name, static_cast<qint64>(value));
    } else {
        return vbwParamText(name, static_cast<quint64>(value));
    }
}
template <class T>
requires std::is_enum_v<T>
inline QString vbwParamText(const char* name, T value)
{
    return vbwParamText(name, static_cast<qint64>(value));
}
template <class T>
requires std::is_base_of_v<QObject, T>
inline QString vbwParamText(const char* name, T* value)
{
    return vbwParamText(name, static_cast<const QObject*>(value));
}
template <class T> inline QString vbwParamText(const char* name, const QList<T>& value)
{
    return vbwArrayText(name, value.size());
}

namespace VBWPROTECTOR {

// "()" without parameters, else "(" + texts joined by ", " + ") ".
QString vbwJoinParams(std::initializer_list<QString> texts);

// The entry and exit hooks of one procedure.
class ProcScope
{
public:
    template <class F>
    ProcScope(const char* object, const char* procedure, F&& params)
        : m_object(object)
        , m_procedure(procedure)
        , m_on(vbwStackOn())
    {
        if (m_on) {
            vbwProcIn(object, procedure, vbwTraceOn() ? std::forward<F>(params)() : QString());
        }
    }
    ~ProcScope()
    {
        if (m_on) {
            vbwProcOut();
        }
    }
    ProcScope(const ProcScope&) = delete;
    ProcScope& operator=(const ProcScope&) = delete;

    const char* object() const { return m_object; }
    const char* procedure() const { return m_procedure; }

private:
    const char* m_object;
    const char* m_procedure;
    bool m_on;
};

}  // namespace VBWPROTECTOR
