#pragma once

// A small icon theme of the test's own, made in a fresh folder and installed as the desktop's
// theme: every icon it holds is a plain square under its freedesktop name, so a test can read
// which name a command's icon was taken by (QIcon::name()).

#include <QColor>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

class TestIconTheme
{
public:
    explicit TestIconTheme(const QStringList& names)
    {
        const QString theme = m_dir.path() + QStringLiteral("/velmoratest");
        QDir().mkpath(theme + QStringLiteral("/16x16/actions"));
        QFile index(theme + QStringLiteral("/index.theme"));
        if (index.open(QIODevice::WriteOnly)) {
            index.write("[Icon Theme]\nName=velmoratest\nDirectories=16x16/actions\n\n"
                        "[16x16/actions]\nSize=16\nType=Fixed\n");
        }
        QImage square(16, 16, QImage::Format_ARGB32);
        square.fill(QColor(40, 90, 160));
        for (const QString& name : names) {
            square.save(theme + QStringLiteral("/16x16/actions/") + name + QStringLiteral(".png"));
        }
        m_oldPaths = QIcon::themeSearchPaths();
        m_oldName = QIcon::themeName();
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("velmoratest"));
    }
    ~TestIconTheme()
    {
        QIcon::setThemeName(m_oldName);
        QIcon::setThemeSearchPaths(m_oldPaths);
    }

private:
    QTemporaryDir m_dir;
    QStringList m_oldPaths;
    QString m_oldName;
};
