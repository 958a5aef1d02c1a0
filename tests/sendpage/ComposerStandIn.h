#pragma once

// The composer page as the send page reaches it, by name in the page registry: it hands out the
// composed message as a file (MessagePath) and holds the plain-text alternative (txtAltBody).

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

class ComposerStandIn : public QWidget
{
    Q_OBJECT

public:
    explicit ComposerStandIn(const QString& messageFile) : m_file(messageFile)
    {
        setObjectName(QStringLiteral("frmComponi_mdi"));
        auto* alt = new QPlainTextEdit(this);
        alt->setObjectName(QStringLiteral("txtAltBody"));
        alt->setPlainText(QStringLiteral("Plain text"));
    }
    Q_INVOKABLE QString MessagePath()
    {
        ++calls;
        return m_file;
    }
    int calls = 0;

private:
    QString m_file;
};
