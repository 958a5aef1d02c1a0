#include "TextFitCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionHeader>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

#include "CaptionFit.h"
#include "TitleFit.h"

namespace TextFit {

namespace {

QString shown(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QString oneName(const QWidget* w)
{
    QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    const QVariant index = w->property("index");
    if (index.isValid()) {
        name += QStringLiteral("(%1)").arg(index.toInt());
    }
    return name;
}

bool shownIn(const QWidget* w, const QWidget* window)
{
    return w->isVisibleTo(window) && w->width() > 0 && w->height() > 0;
}

// A control a user reads or works; plain panels (QWidget, QFrame, stacks, scroll areas' insides)
// only hold controls and are looked into instead.
bool isControl(const QWidget* w)
{
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w)
        || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w)
        || qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w)
        || qobject_cast<const QGroupBox*>(w) || qobject_cast<const QTabWidget*>(w)
        || qobject_cast<const QTabBar*>(w) || qobject_cast<const QSlider*>(w)
        || qobject_cast<const QProgressBar*>(w);
}

// The parts of a composite control (a combo's line edit, a spin box's, a view's header and
// scroll bars, a tab widget's bar) are the control's own business.
bool insideComposite(const QWidget* w, const QWidget* window)
{
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) {
            return true;
        }
    }
    return false;
}

QString textOf(const QWidget* w)
{
    if (const auto* l = qobject_cast<const QLabel*>(w)) {
        return l->text();
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return shown(b->text());
    }
    return QString();
}

// Protected members of Qt's classes that say what a tab or a header section needs, reached by
// member pointers taken through these classes (the objects are never cast to them).
struct OpenTabBar : QTabBar
{
    using QTabBar::tabSizeHint;
};
struct OpenHeader : QHeaderView
{
    using QHeaderView::sectionSizeFromContents;
};
struct OpenLineEdit : QLineEdit
{
    using QLineEdit::initStyleOption;
};

// The width a line edit has for its text, as it lays its text out.
int lineEditRoom(const QLineEdit* edit)
{
    QStyleOptionFrame opt;
    (edit->*(&OpenLineEdit::initStyleOption))(&opt);
    const QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    const QMargins m = edit->textMargins();
    // QLineEdit keeps two pixels free on each side of its text.
    return r.width() - m.left() - m.right() - 4;
}

void checkText(QWidget* w, QWidget* window, QStringList& out)
{
    const QString name = controlName(w, window);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().trimmed().isEmpty()) {
            return;
        }
        if (label->wordWrap()) {
            const int need = label->heightForWidth(label->width());
            if (need > label->height()) {
                out << QStringLiteral("%1: label \"%2\" needs %3 px of height, has %4")
                           .arg(name, label->text())
                           .arg(need)
                           .arg(label->height());
            }
        } else if (!CaptionFit::fits(label)) {
            out << QStringLiteral("%1: label \"%2\" needs %3 px, has %4")
                       .arg(name, label->text())
                       .arg(CaptionFit::needed(label))
                       .arg(CaptionFit::available(label));
        } else if (label->height()
                < QFontMetrics(label->font()).height() * (label->text().count(QLatin1Char('\n')) + 1)
            && !Qt::mightBeRichText(label->text())) {
            out << QStringLiteral("%1: label \"%2\" is %3 px high, its lines need %4")
                       .arg(name, label->text())
                       .arg(label->height())
                       .arg(QFontMetrics(label->font()).height()
                           * (label->text().count(QLatin1Char('\n')) + 1));
        }
        return;
    }
    if (auto* tool = qobject_cast<QToolButton*>(w)) {
        if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly
            || (tool->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tool->icon().isNull())) {
            return;
        }
        const QSize need = tool->sizeHint();
        if (need.width() > tool->width()) {
            out << QStringLiteral("%1: tool button \"%2\" needs %3 px, has %4")
                       .arg(name, shown(tool->text()))
                       .arg(need.width())
                       .arg(tool->width());
        }
        return;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->text().isEmpty()) {
            return;
        }
        if (qobject_cast<QPushButton*>(b) || qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
            if (!CaptionFit::fits(b)) {
                out << QStringLiteral("%1: %2 \"%3\" needs %4 px, has %5")
                           .arg(name, QString::fromLatin1(b->metaObject()->className()), shown(b->text()))
                           .arg(CaptionFit::needed(b))
                           .arg(CaptionFit::available(b));
            } else if (!qobject_cast<QPushButton*>(b)) {
                const int lines = int(b->text().count(QLatin1Char('\n'))) + 1;
                const int need = QFontMetrics(b->font()).height() * lines;
                if (b->height() < need) {
                    out << QStringLiteral("%1: %2 \"%3\" is %4 px high, its text needs %5")
                               .arg(name, QString::fromLatin1(b->metaObject()->className()), shown(b->text()))
                               .arg(b->height())
                               .arg(need);
                }
            }
        }
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // A box the program fills and the user does not type into shows what it holds whole.
        if (!edit->isReadOnly() || edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal) {
            return;
        }
        const int need = QFontMetrics(edit->font()).horizontalAdvance(edit->text());
        int room = lineEditRoom(edit);
        // A picture inside the box covers the text it stands on.
        for (const QWidget* inside : edit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (inside->isVisibleTo(edit) && (edit->alignment() & Qt::AlignRight) == 0) {
                room -= std::max(0, inside->geometry().right() + 1 - 2);
            }
        }
        if (need > room) {
            out << QStringLiteral("%1: box \"%2\" needs %3 px, has %4")
                       .arg(name, edit->text())
                       .arg(need)
                       .arg(room);
        }
        return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        // A date, time or number box shows its whole value in its edit field.
        const QLineEdit* edit = spin->findChild<QLineEdit*>();
        if (!edit || spin->text().isEmpty()) {
            return;
        }
        const int need = QFontMetrics(edit->font()).horizontalAdvance(spin->text());
        const int room = lineEditRoom(edit);
        // A box with no text field at all is a pair of arrows whose value its buddy box shows.
        if (room > 0 && need > room) {
            out << QStringLiteral("%1: value \"%2\" needs %3 px, has %4")
                       .arg(name, spin->text())
                       .arg(need)
                       .arg(room);
        }
        return;
    }
    if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) {
                continue;
            }
            const int need = (tabs->*(&OpenTabBar::tabSizeHint))(i).width();
            const int has = tabs->tabRect(i).width();
            if (need > has) {
                out << QStringLiteral("%1: tab \"%2\" needs %3 px, has %4")
                           .arg(name, shown(tabs->tabText(i)))
                           .arg(need)
                           .arg(has);
            }
        }
        return;
    }
    if (auto* header = qobject_cast<QHeaderView*>(w)) {
        if (header->orientation() != Qt::Horizontal || !header->model()) {
            return;
        }
        // A grid that shares its width among its columns by design cannot give each caption its
        // room when the captions together need more than the width: there a cut caption is
        // shown whole by its tooltip, and that is checked instead.
        int together = 0;
        for (int i = 0; i < header->count(); ++i) {
            if (!header->isSectionHidden(i)) {
                together += (header->*(&OpenHeader::sectionSizeFromContents))(i).width();
            }
        }
        const bool shared =
            header->length() <= header->viewport()->width() + 1 && together > header->viewport()->width();
        for (int i = 0; i < header->count(); ++i) {
            // A section scrolled out of the header's view is reached by scrolling.
            const int start = header->sectionViewportPosition(i);
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0 || start < 0
                || start >= header->viewport()->width()) {
                continue;
            }
            const QString text = header->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            if (text.isEmpty()) {
                continue;
            }
            const int need = (header->*(&OpenHeader::sectionSizeFromContents))(i).width();
            if (need > header->sectionSize(i)) {
                if (shared
                    && header->model()->headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString() == text) {
                    continue;
                }
                out << QStringLiteral("%1: column header \"%2\" needs %3 px, has %4")
                           .arg(name, text)
                           .arg(need)
                           .arg(header->sectionSize(i));
            }
        }
    }
}

void walk(
    QWidget* parent, QWidget* window, const QSet<QString>& backgrounds, const QWidget* skip, QStringList& out)
{
    std::vector<QWidget*> controls;
    // What lies outside its panel (a strip folded up over its buttons) is not on screen.
    const QRect clip = parent->rect();
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == skip || w->isWindow() || !shownIn(w, window) || !w->geometry().intersects(clip)) {
            continue;
        }
        if (!insideComposite(w, window)) {
            checkText(w, window, out);
            if (isControl(w) && !backgrounds.contains(w->objectName())) {
                controls.push_back(w);
            }
        }
        walk(w, window, backgrounds, skip, out);
    }
    // An item view places its own parts (headers, a frozen view over its first columns).
    if (qobject_cast<QAbstractItemView*>(parent)) {
        return;
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const QRect both = controls[i]->geometry().intersected(controls[j]->geometry()).intersected(clip);
            // Neighbours that share a one-pixel border (a row of buttons, a box beside its
            // spinner) stand beside each other, not on each other.
            if (both.width() > 1 && both.height() > 1) {
                out << QStringLiteral("%1 \"%2\" and %3 \"%4\" overlap by %5x%6 px")
                           .arg(controlName(controls[i], window), textOf(controls[i]),
                               controlName(controls[j], window), textOf(controls[j]))
                           .arg(both.width())
                           .arg(both.height());
            }
        }
    }
}

}  // namespace

QString controlName(const QWidget* w, const QWidget* window)
{
    QStringList path;
    for (const QWidget* p = w; p && p != window; p = p->parentWidget()) {
        // Unnamed panels between named controls say nothing.
        if (p == w || !p->objectName().isEmpty()) {
            path.prepend(oneName(p));
        }
    }
    return path.join(QLatin1Char('/'));
}

QStringList titleFindings(const QWidget* window, const QString& name)
{
    if (!window->isWindow() || TitleFit::fits(window)) {
        return {};
    }
    return {QStringLiteral("%1: title \"%2\" needs a window %3 px wide, it opens %4 px wide")
                .arg(name, TitleFit::shownTitle(window))
                .arg(TitleFit::needed(window))
                .arg(window->width())};
}

QStringList findings(QWidget* window, const QSet<QString>& backgrounds, const QWidget* skip)
{
    QStringList out;
    walk(window, window, backgrounds, skip, out);
    return out;
}

}  // namespace TextFit
