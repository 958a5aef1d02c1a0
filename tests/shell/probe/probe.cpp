// Decides as a new start of the program does, by the start-up's own single-copy rule on the
// private folder named by $VELMORA_PROBE_FOLDER: a copy may run beside another only with a valid
// restart token. Writes "pass" or "refused" to $VELMORA_PROBE_OUT.
#include <QCoreApplication>
#include <QFile>

#include "CommandLine.h"
#include "RestartStop.h"
#include "SingleInstance.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const StartUp::CommandLine commandLine = StartUp::parseArguments(QCoreApplication::arguments().mid(1));
    SingleInstance instance(qEnvironmentVariable("VELMORA_PROBE_FOLDER"));
    const bool pass = StartUp::passesSingleCopyRule(instance, commandLine.restartToken);
    QFile out(qEnvironmentVariable("VELMORA_PROBE_OUT"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        return 2;
    }
    out.write(pass ? "pass\n" : "refused\n");
    return 0;
}
