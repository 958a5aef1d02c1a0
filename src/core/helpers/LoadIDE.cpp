/*
 * Swaps text references in a window for texts read from a database. LoadIDE runs the two form
 * hooks, then makes up to two passes through LoadIDEDB, the first against the current language
 * file and the second against the built-in one. A pass rewrites a value only if it still reads as
 * a reference and the open database has that id, so what the first pass filled in is normally left
 * alone by the second. The hooks and the logo are shared by all windows and are read at each load,
 * so set them before the first window loads.
 */
#include "LoadIDE.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QVariant>
#include <QWidget>

#include "ErrorTrap.h"
#include "IdeDatabase.h"
#include "LanguagePaths.h"

namespace {

// Both hooks are empty until setFormHooks runs. LoadIDE tests each one before the call, because
// calling an empty std::function throws.
std::function<void(QWidget*)> g_reWorkForm;
std::function<void(QWidget*)> g_adaptDpiForm;
// Made on first use: a pixmap cannot exist before the application object.
QPixmap& sharedLogo()
{
    static QPixmap logo;
    return logo;
}

// One pass: replaces what the open database knows and leaves the rest for the next pass.
class Pass
{
public:
    explicit Pass(const IdeDatabase& db)
        : m_db(db)
    {
    }

    // The replacement of `value`, or `value` itself.
    QString translate(const QString& value, bool colonForm = true) const
    {
        const int id = Languages::referenceId(value, colonForm);
        QString text;
        // The id test comes first, so the database is asked only about real references. An id it
        // lacks returns the value untouched, which keeps the reference readable for the next pass.
        if (id < 0 || !m_db.text(id, &text)) {
            return value;
        }
        return Module1::CorrectIDE(text);
    }

private:
    // Held by reference: the database must outlive the pass. LoadIDEDB declares the two in that
    // order in one block.
    const IdeDatabase& m_db;
};

bool isInputControl(QWidget* w)
{
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)
        || qobject_cast<QComboBox*>(w) || qobject_cast<QListView*>(w) || qobject_cast<QCheckBox*>(w)
        || qobject_cast<QRadioButton*>(w);
}

// The system's colours become plain black on white; colours the window set itself stay.
void fixInputColours(QWidget* w)
{
    // Text and base are judged separately, so a window that set only one of them keeps it and gets
    // the default for the other. After the first pass both count as set, and the second pass
    // returns early.
    QPalette pal = w->palette();
    const bool textSet = pal.isBrushSet(QPalette::Active, QPalette::Text);
    const bool baseSet = pal.isBrushSet(QPalette::Active, QPalette::Base);
    if (textSet && baseSet) {
        return;
    }
    if (!textSet) {
        pal.setColor(QPalette::Text, Qt::black);
    }
    if (!baseSet) {
        pal.setColor(QPalette::Base, Qt::white);
    }
    w->setPalette(pal);
}

void translateLabel(const Pass& pass, QLabel* label)
{
    const QString before = label->text();
    const QString after = pass.translate(before);
    if (before == after) {
        return;
    }
    // Reached only when a reference was replaced, so other labels keep their format. Plain text
    // stops Qt from guessing markup in a text that contains "<". With the "richText" property the
    // label's own format stays, whatever it is.
    const bool rich = label->textFormat() == Qt::RichText || label->property("richText").toBool();
    if (!rich) {
        label->setTextFormat(Qt::PlainText);
    }
    label->setText(after);
}

void translateHeaders(const Pass& pass, QAbstractItemView* view)
{
    QAbstractItemModel* model = view->model();
    if (!model) {
        return;
    }
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString before = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const QString after = pass.translate(before);
        // Written only on a change, so a header that is no reference causes no model update.
        if (before != after) {
            model->setHeaderData(c, Qt::Horizontal, after, Qt::DisplayRole);
        }
    }
}

void translateProperty(const Pass& pass, QObject* o, const char* name, bool colonForm)
{
    const QVariant v = o->property(name);
    // An invalid value means the object has no such property. Leaving here avoids adding an empty
    // dynamic property to it.
    if (!v.isValid()) {
        return;
    }
    const QString before = v.toString();
    const QString after = pass.translate(before, colonForm);
    if (before != after) {
        o->setProperty(name, after);
    }
}

// The first matching kind decides how the caption is replaced; the window title, tool tip and
// colour steps below follow whatever that kind was. A check box, for instance, gets its caption as
// a button and its colours as an input control.
void translateWidget(const Pass& pass, QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w)) {
        translateLabel(pass, label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(pass.translate(button->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        group->setTitle(pass.translate(group->title()));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setTabText(i, pass.translate(tabs->tabText(i)));
            tabs->setTabToolTip(i, pass.translate(tabs->tabToolTip(i)));
        }
    } else if (auto* box = qobject_cast<QToolBox*>(w)) {
        for (int i = 0; i < box->count(); ++i) {
            box->setItemText(i, pass.translate(box->itemText(i)));
        }
    }
    // True for child widgets that are windows themselves, such as a dialog owned by the form. The
    // form's own title is handled in LoadIDEDB.
    if (w->isWindow()) {
        w->setWindowTitle(pass.translate(w->windowTitle()));
    }
    w->setToolTip(pass.translate(w->toolTip()));
    // A QListView is an input control and an item view alike. It takes this first branch, so its
    // headers and group-by text are not looked at.
    if (isInputControl(w)) {
        fixInputColours(w);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        translateHeaders(pass, view);
        translateProperty(pass, w, "groupByBoxInfoText", false);
    }
}

}  // namespace

namespace Languages {

// The whole value must be the mark followed by ASCII digits: "#7" gives 7 and ":7" gives 407,
// while "#", "#7a" and "# 7" give -1. An ordinary caption that merely starts with "#" is therefore
// left as it is.
int referenceId(const QString& value, bool colonForm)
{
    // isDigit also accepts digits of other scripts, hence the extra bound of 127.
    if (value.size() < 2 || !value[1].isDigit() || value[1].unicode() > 127) {
        return -1;
    }
    const QChar first = value[0];
    if (first != '#' && !(colonForm && first == ':')) {
        return -1;
    }
    const QString rest = value.mid(1);
    for (QChar c : rest) {
        if (c < '0' || c > '9') {
            return -1;
        }
    }
    bool ok = false;
    const int n = rest.toInt(&ok);
    // toInt fails above 2147483647. The ":" form has to leave room for the added 400, so its
    // largest number is 2147483247.
    if (!ok || (first == ':' && n > 0x7FFFFFFF - 400)) {
        return -1;
    }
    return first == ':' ? 400 + n : n;
}

void setFormHooks(std::function<void(QWidget*)> reWorkForm, std::function<void(QWidget*)> adaptDpiForm)
{
    g_reWorkForm = std::move(reWorkForm);
    g_adaptDpiForm = std::move(adaptDpiForm);
}

// Labels take the picture when LoadIDEPics runs, so a later change does not reach windows already
// loaded.
void setSharedLogo(const QPixmap& logo)
{
    sharedLogo() = logo;
}

}  // namespace Languages

namespace Module1 {

void LoadIDE(QWidget* NomeForm)
{
    VBW_PROC("Module1", "LoadIDE");
    if (!NomeForm) {
        return;
    }
    // A window named "frmOrders_mdi" would skip the restyling hook here, while "frmWelcome_mdi"
    // and any name without the "_mdi" ending go through it. The scaling hook has no such
    // exception.
    const QString name = NomeForm->objectName();
    // Pages other than the home page are restyled by the home page later.
    if ((!name.endsWith(QLatin1String("_mdi")) || name == QLatin1String("frmWelcome_mdi")) && g_reWorkForm) {
        g_reWorkForm(NomeForm);
    }
    if (g_adaptDpiForm) {
        g_adaptDpiForm(NomeForm);
    }
    const QString lang = IdePath(QStringLiteral("ide.dat"));
    if (!lang.isEmpty() && Languages::fileExists(lang)) {
        LoadIDEDB(NomeForm, lang);
    }
    // The built-in file fills the references the first pass left, or all of them when there was no
    // language file. If both paths name the same file, ignoring case, a second pass would find
    // nothing new and is skipped.
    const QString builtIn = BuiltInLanguagePath() + QStringLiteral("ide.dat");
    if (builtIn.compare(lang, Qt::CaseInsensitive) != 0) {
        LoadIDEDB(NomeForm, builtIn);
    }
}

void LoadIDEDB(QWidget* NomeForm, const QString& nomedb)
{
    VBW_PROC("Module1", "LoadIDEDB");
    if (!NomeForm) {
        return;
    }
    {
        IdeDatabase db;
        if (db.open(nomedb)) {
            const Pass pass(db);
            // findChildren does not return the form itself, so its title and tool tip are done
            // here and its dialog properties after the loops.
            NomeForm->setWindowTitle(pass.translate(NomeForm->windowTitle()));
            NomeForm->setToolTip(pass.translate(NomeForm->toolTip()));
            // Every child, shown or not: controls on a hidden tab page are translated as well.
            const QList<QWidget*> widgets = NomeForm->findChildren<QWidget*>();
            for (QWidget* w : widgets) {
                translateWidget(pass, w);
            }
            const QList<QAction*> actions = NomeForm->findChildren<QAction*>();
            for (QAction* a : actions) {
                a->setText(pass.translate(a->text()));
                // An action without a tool tip of its own reports one derived from its text. This
                // call stores it as the action's own, so it no longer follows later changes of the
                // text.
                a->setToolTip(pass.translate(a->toolTip()));
            }
            // Any object may carry these properties, not just widgets. The ":" form is refused, so
            // a title or filter such as ":5" stays literal.
            const QList<QObject*> objects = NomeForm->findChildren<QObject*>();
            for (QObject* o : objects) {
                translateProperty(pass, o, "dialogTitle", false);
                translateProperty(pass, o, "dialogFilter", false);
            }
            translateProperty(pass, NomeForm, "dialogTitle", false);
            translateProperty(pass, NomeForm, "dialogFilter", false);
        }
    }
    // Runs even when the database could not be opened. With two passes it runs twice, so every
    // step in it must bear repeating.
    LoadIDEPics(NomeForm);
}

// NomeForm must not be null; LoadIDEDB checks it before calling.
void LoadIDEPics(QWidget* NomeForm)
{
    VBW_PROC("Module1", "LoadIDEPics");
    auto* logo = NomeForm->findChild<QLabel*>(QStringLiteral("imgLogo"));
    if (logo) {
        // With no shared logo set, the label keeps the picture it already has.
        if (!sharedLogo().isNull()) {
            logo->setPixmap(sharedLogo());
        }
        logo->setCursor(Qt::PointingHandCursor);
    }
    if (auto* release = NomeForm->findChild<QLabel*>(QStringLiteral("lblRelease"))) {
        release->setTextFormat(Qt::PlainText);
        release->setText(QStringLiteral(VELMORA_VERSION));
        // At 15 twips to a pixel the offsets are 4 and 20: a logo at x 10 and 100 wide puts the
        // label at x 114. The width is read now, so the scaling hook must have run before.
        if (logo) {
            // 60 twips right of the logo, 300 twips from the top.
            release->move(logo->x() + logo->width() + 4, 20);
        }
    }
    const QList<QPushButton*> buttons = NomeForm->findChildren<QPushButton*>();
    for (QPushButton* b : buttons) {
        b->setCursor(Qt::PointingHandCursor);
    }
}

}  // namespace Module1
