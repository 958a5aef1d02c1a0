#pragma once

// The composer page as the send page reaches it, through the page registry and IComposedMessage:
// it hands out the composed message as a file (MessagePath) and holds the plain-text alternative.

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include "PageProtocol.h"

class ComposerStandIn : public QWidget, public IComposedMessage
{
    Q_OBJECT

public:
    explicit ComposerStandIn(const QString& messageFile)
        : m_file(messageFile)
    {
        setObjectName(QStringLiteral("frmComponi_mdi"));
        m_alt = new QPlainTextEdit(this);
        m_alt->setObjectName(QStringLiteral("txtAltBody"));
        m_alt->setPlainText(QStringLiteral("Plain text"));
    }
    QString MessagePath() override
    {
        ++calls;
        return m_file;
    }
    QString altBodyText() const override { return m_alt->toPlainText(); }
    int calls = 0;

private:
    QString m_file;
    QPlainTextEdit* m_alt = nullptr;
};
