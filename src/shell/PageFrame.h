#pragma once

// The frame every page is built in: the page's background, the head band with the page's picture,
// its heading and title, the caption of its list picker and its toolbar rows. The look of the
// pages is decided here once; a page adds only its own controls.

#include <QIcon>
#include <QObject>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

class QComboBox;
class QLabel;
class QWidget;

// The frame belongs to its page (a child object of it): a page keeps no member for it, and
// PageFrame::of finds it again.
class PageFrame : public QObject
{
    Q_OBJECT
public:
    struct Head
    {
        QString heading;  // the line above the title ("#n" text reference)
        QString title;  // the page's title ("#n")
        QIcon picture;  // the page's picture at the left of the band; none when null
        int bandWidth = 13000;  // twips; the page widens the band to its own width (fitWidth)
    };

    // A toolbar row: the strip the page puts its buttons on, the caption at its top left (absent
    // for a row without one) and the panel drawn behind the buttons.
    struct Toolbar
    {
        QWidget* strip = nullptr;
        QLabel* caption = nullptr;
        QWidget* panel = nullptr;
    };

    // Builds the background and the head band (imgBack, Image1, Label1, Line1, Label2) on `page`.
    // The band is lowered under every other control of the page, made before or after it.
    PageFrame(QWidget* page, const Head& head);

    // The frame `page` was built in; null for a page without one.
    static PageFrame* of(const QWidget* page);

    QWidget* band() const { return m_band; }
    QLabel* picture() const { return m_picture; }
    QLabel* heading() const { return m_heading; }
    QLabel* title() const { return m_title; }

    // The page's list picker `combo` (cboList) at `comboTwips`, above the band, with its caption
    // (Label3) at `captionTwips` (its top left); an empty caption makes none, and gives null.
    QLabel* listPicker(QComboBox* combo, const QRect& comboTwips, const QString& caption = QString(),
        const QPoint& captionTwips = QPoint());

    // A toolbar row named `name` at `strip` twips. `caption` (may be empty: no caption) is named
    // `captionName`; the panel, named `panelName`, lies at `panel` twips inside the strip.
    Toolbar toolbar(const char* name, const QRect& strip, const QString& caption, const char* captionName,
        const QRect& panel, const char* panelName);

    // The band spans `width` pixels (the page's width when it is laid out).
    void fitWidth(int width);
    // The frame's texts take the size they need, once the page's texts are loaded.
    void fitTexts();
    // Every text the frame shows, for the checks that each one is shown whole.
    QList<QWidget*> texts() const;

    // The background of a page, also for a page built without a head.
    static void setBackground(QWidget* page);

private:
    QWidget* m_page;
    QWidget* m_band;
    QLabel* m_picture = nullptr;
    QLabel* m_heading;
    QLabel* m_title;
    QList<QWidget*> m_texts;
};
