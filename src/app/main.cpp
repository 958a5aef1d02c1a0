// velmora2: the program.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora2"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION_STRING));

    QMainWindow window;
    window.setObjectName(QStringLiteral("frmMain"));
    window.setWindowTitle(QStringLiteral("Velmora"));
    window.setCentralWidget(new QLabel(QStringLiteral("Velmora")));
    window.resize(800, 600);
    window.show();

    // --quit-after <ms>: used by scripts and tests to check that the window opens and closes cleanly.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
