#pragma once

// The plain page registered for a page key whose own page is not part of the program yet: it
// shows the page's caption and implements the page protocol.

#include <QWidget>

#include "PageProtocol.h"

class QLabel;

class PlaceholderPage : public QWidget, public IPage, public IListDetails
{
    Q_OBJECT
public:
    // `caption` is the page's caption or text reference ("#127"); `tag` its minimum height in
    // twips ("" for none).
    PlaceholderPage(
        const QString& key, const QString& caption, const QString& tag, QWidget* parent = nullptr);

    void RefreshDb() override;
    void Redraw() override;
    void PageActivated() override;
    void AggiornaDettaglioLista() override;

    int refreshCount() const { return m_refreshCount; }
    int redrawCount() const { return m_redrawCount; }

    // The caption heading shared by the placeholder pages.
    static QLabel* makeHeading(QWidget* page);

private:
    int m_refreshCount = 0;
    int m_redrawCount = 0;
};
