#pragma once

// A composer page as the hand-over sees it: named frmComponi_mdi, with an invokable
// ImportHtmlFile that records what it was given.

#include <QStringList>
#include <QWidget>

class TestComposerPage : public QWidget
{
    Q_OBJECT
public:
    TestComposerPage() { setObjectName(QStringLiteral("frmComponi_mdi")); }
    QStringList imported;
    Q_INVOKABLE void ImportHtmlFile(const QString& sPath) { imported.append(sPath); }
};
