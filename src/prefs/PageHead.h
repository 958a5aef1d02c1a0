#pragma once

// The head shared by the preferences pages: the background band, the page logo, the heading of the
// settings pages (text id 110) and the page's title.

#include <QStyle>

class QLabel;
class QWidget;

namespace PageHead {

struct Head
{
    QWidget* imgBack = nullptr;
    QLabel* label1 = nullptr;
    QLabel* label2 = nullptr;
};

// `title`: the caption of Label2 ("#n" text reference).
Head build(QWidget* page, const QString& title, QStyle::StandardPixmap logo);

// The page's background, the system window colour.
void setBackground(QWidget* page);

}  // namespace PageHead
