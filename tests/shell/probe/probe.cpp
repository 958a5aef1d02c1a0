// Decides as a new start of the program would: a copy may run beside another only with a valid
// restart token. Writes "pass" or "refused" to $VELMORA_PROBE_OUT.
#include <QCoreApplication>
#include <QFile>

#include "RestartToken.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool pass = RestartToken::consume(RestartToken::fromArguments(QCoreApplication::arguments()));
    QFile out(qEnvironmentVariable("VELMORA_PROBE_OUT"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return 2;
    }
    out.write(pass ? "pass\n" : "refused\n");
    return 0;
}
