#pragma once

// The object our link script on the home page talks to over the web channel. It exists only in
// the isolated script world of our own script; the page's scripts cannot see it.

#include <QObject>
#include <QString>

class frmWelcome_mdi;

class HomeLinkBridge : public QObject
{
    Q_OBJECT
public:
    explicit HomeLinkBridge(frmWelcome_mdi* home);

public Q_SLOTS:
    // A link of the local page was clicked; `href` is its resolved address.
    void linkClicked(const QString& href);

private:
    frmWelcome_mdi* m_home;
};
