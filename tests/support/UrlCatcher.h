#pragma once

// Takes the place of the desktop's handlers for some URL schemes and records what was opened, so
// that nothing reaches a real browser.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    explicit UrlCatcher(const QString& scheme)
        : UrlCatcher(QStringList{scheme})
    {
    }
    explicit UrlCatcher(const QStringList& schemes)
        : m_schemes(schemes)
    {
        for (const QString& s : m_schemes) {
            QDesktopServices::setUrlHandler(s, this, "open");
        }
    }
    ~UrlCatcher() override
    {
        for (const QString& s : m_schemes) {
            QDesktopServices::unsetUrlHandler(s);
        }
    }

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }

private:
    QStringList m_schemes;
};
