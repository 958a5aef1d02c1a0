#pragma once

// Takes the desktop's place for https addresses and records what was opened.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class HttpsCatcher : public QObject
{
    Q_OBJECT
public:
    HttpsCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~HttpsCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};
