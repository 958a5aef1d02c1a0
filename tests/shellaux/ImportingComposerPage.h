#pragma once

// A composer page for the main window: the placeholder page of frmComponi_mdi with the invokable
// ImportHtmlFile that the hand-over calls, recording what it was given.

#include <QStringList>

#include "PlaceholderPage.h"

class ImportingComposerPage : public PlaceholderPage, public IComposerPage
{
    Q_OBJECT
public:
    explicit ImportingComposerPage(QWidget* parent = nullptr)
        : PlaceholderPage(
            QStringLiteral("frmComponi_mdi"), QStringLiteral("#4"), QStringLiteral("4480"), parent)
    {
    }
    QStringList imported;
    Q_INVOKABLE void ImportHtmlFile(const QString& sPath) override { imported.append(sPath); }
};
