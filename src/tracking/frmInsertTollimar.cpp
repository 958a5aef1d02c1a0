/*
 * Asks for the web address of the user's redirect script, checks it and keeps it in the
 * TollimarUrl setting. The constructor builds the controls and fills the box from that setting;
 * each change of text then decides whether OK is enabled. OK and the check button share one path:
 * ValidateURL reports the first problem, and FixURL gives the form that is stored or requested.
 * Only OK stores a new address, while the check button just tries it and the delete button empties
 * the setting at once.
 */
#include "frmInsertTollimar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QUrl>

#include "CaptionFit.h"
#include "DesktopOpen.h"
#include "DialogService.h"
#include "ErrorTrap.h"
#include "RavenmarkService.h"
#include "HttpRequest.h"
#include "Messages.h"
#include "RedirectPage.h"
#include "modRavenmarkLinks.h"
#include "ServiceDialog.h"
#include "Settings.h"
#include "ShellGlobals.h"

namespace {

QString app()
{
    return QString::fromLatin1(Module1::AppName);
}

// Captures the scheme, and the whole match includes "://", which FixURL relies on when it cuts the
// scheme off. Text without "://" counts as having no scheme. The expression is compiled once and
// shared.
const QRegularExpression& schemePattern()
{
    static const QRegularExpression re(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    return re;
}

}  // namespace

frmInsertTollimar::frmInsertTollimar(QWidget* parent)
    : QDialog(parent)
{
    VBW_PROC("frmInsertTollimar", "Form_Load");
    ServiceDialog::frame(
        this, QStringLiteral("frmInsertTollimar"), QStringLiteral("Insert Tollimar url"), 4110);

    // Builds the three link-like buttons. They share one slot and open the same page; the index
    // only tells them apart.
    auto docs = [this](int index, const QString& caption, int top, const QString& style) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("cmdTollimarDocs"));
        b->setProperty("index", index);
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            QStringLiteral("QPushButton { border: none; text-align: left; ") + style + QStringLiteral(" }"));
        b->setGeometry(Shell::px(240), Shell::px(top), Shell::px(5775), Shell::px(285));
        connect(b, &QPushButton::clicked, this, &frmInsertTollimar::cmdTollimarDocs_Click);
        return b;
    };
    docs(0, QStringLiteral("Tollimar"), 840, QStringLiteral("font-weight: bold;"));
    auto* explanation = new QLabel(
        QStringLiteral("For security reasons, Ravenmark now requires that you use \"Tollimar\" new "
                       "feature. You just need to upload a small PHP script on your server, and "
                       "enter its url below."),
        this);
    explanation->setObjectName(QStringLiteral("lblWarning"));
    explanation->setProperty("index", 1);
    explanation->setWordWrap(true);
    explanation->setGeometry(Shell::px(240), Shell::px(1110), Shell::px(5775), Shell::px(600));
    QPushButton* instructions =
        docs(1, QStringLiteral("      Download and installation instructions (opens in browser)"), 1710,
            QStringLiteral("font-weight: bold; color: #31618F;"));
    instructions->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    auto* label = new QLabel(QStringLiteral("Enter your Tollimar url:"), this);
    label->setObjectName(QStringLiteral("lblEtichetta"));
    label->setProperty("index", 1);
    label->setGeometry(Shell::px(240), Shell::px(2040), Shell::px(2400), Shell::px(255));
    auto* example = new QLabel(QStringLiteral("(example: http://www.example.com/tollimar.php)"), this);
    example->setObjectName(QStringLiteral("lblEtichetta"));
    example->setProperty("index", 2);
    example->setStyleSheet(QStringLiteral("color: grey;"));
    example->setGeometry(Shell::px(2640), Shell::px(2040), Shell::px(3400), Shell::px(255));

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("txtTollimar"));
    m_text->setGeometry(Shell::px(240), Shell::px(2340), Shell::px(5280), Shell::px(420));
    // A child of the text box, so it lies over the box's right end: it starts 24 pixels before the
    // edge and is 20 wide, which leaves 4 free.
    m_delete = new QPushButton(m_text);
    m_delete->setObjectName(QStringLiteral("cmdDelete"));
    m_delete->setToolTip(QStringLiteral("Delete"));
    m_delete->setFlat(true);
    m_delete->setIcon(style()->standardIcon(QStyle::SP_DialogDiscardButton));
    m_delete->setGeometry(Shell::px(5280) - 24, 2, 20, 20);
    m_check = new QPushButton(this);
    m_check->setObjectName(QStringLiteral("cmdCheck"));
    m_check->setToolTip(QStringLiteral("Check in browser"));
    m_check->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_check->setGeometry(Shell::px(5580), Shell::px(2340), Shell::px(420), Shell::px(420));

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setGeometry(Shell::px(120), Shell::px(3240), Shell::px(6000), 2);
    // The helper gives every link the full row, so this short one gets its narrower rectangle
    // afterwards.
    docs(2, QStringLiteral(">> more info"), 3555, QStringLiteral("color: blue;"))
        ->setGeometry(Shell::px(240), Shell::px(3555), Shell::px(1800), Shell::px(285));

    m_ok = ServiceDialog::button(this, Module1::IDE(2), QStringLiteral("cmdOK"), 3000);
    m_cancel = ServiceDialog::button(this, Module1::IDE(59), QStringLiteral("cmdAnnulla"), 4560);

    connect(m_text, &QPlainTextEdit::textChanged, this, &frmInsertTollimar::txtTollimar_Change);
    connect(m_ok, &QPushButton::clicked, this, &frmInsertTollimar::cmdOK_Click);
    connect(m_cancel, &QPushButton::clicked, this, &frmInsertTollimar::cmdAnnulla_Click);
    connect(m_check, &QPushButton::clicked, this, &frmInsertTollimar::cmdCheck_Click);
    connect(m_delete, &QPushButton::clicked, this, &frmInsertTollimar::cmdDelete_Click);

    // The texts decide the heights: the explanation takes the lines it needs, the instructions
    // break onto a second line, and the example goes under its label when the row is too short.
    CaptionFit::growDown(explanation, CaptionFit::wrappedHeight(explanation));
    instructions->ensurePolished();
    if (!CaptionFit::fits(instructions)) {
        const QFontMetrics fm(instructions->font());
        CaptionFit::growDown(instructions, instructions->height() + fm.lineSpacing());
        CaptionFit::wrap(instructions);
    }
    example->ensurePolished();
    if (!CaptionFit::fits(example)) {
        const int row = label->height();
        // The label is grown to two rows and then set back to one, and the example takes the
        // second row. With the label at y 136 and a row of 17, the example goes to y 153.
        CaptionFit::growDown(label, 2 * row);
        label->resize(label->width(), row);
        example->setGeometry(label->x(), label->y() + row, Shell::px(5775), row);
    }

    m_ok->setEnabled(false);
    PrepareForm();
}

// The address is not part of the result: cmdOK_Click writes it to the setting before the dialog
// closes, and a caller reads it from there.
QString frmInsertTollimar::ask(QWidget* parent)
{
    VBW_PROC("frmInsertTollimar", "ask");
    frmInsertTollimar dialog(parent);
    DialogService::instance().modalWindow(dialog);
    return dialog.Tag();
}

void frmInsertTollimar::PrepareForm()
{
    VBW_PROC("frmInsertTollimar", "PrepareForm");
    m_text->setPlainText(
        Module1::GetSettingX(app(), QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl")));
    // Called directly as well, so OK has the right state even if setting the text signals no
    // change.
    txtTollimar_Change();
}

// Only asks whether there is any text; the full check waits for OK, so the user is not interrupted
// while typing.
void frmInsertTollimar::txtTollimar_Change()
{
    m_ok->setEnabled(!modRavenmark::TrimBlanks(m_text->toPlainText()).isEmpty());
}

// Returns an empty string for an acceptable address, otherwise the first complaint in the order of
// the tests. The input is trimmed first, so blanks around it do no harm. The endings are compared
// with case, so "t.PHP" is refused.
QString frmInsertTollimar::validationMessage(const QString& input, const QString& extension)
{
    const QString text = modRavenmark::TrimBlanks(input);
    if (text.isEmpty())
        return QStringLiteral("You haven't entered any url");
    // The extension comes without its dot: "php5" also admits "t.php5". An empty one needs its own
    // branch, because the second test would then accept any text ending in a bare dot.
    if (extension.isEmpty()) {
        if (!text.endsWith(QLatin1String(".php")))
            return QStringLiteral("Url must end with '.php'");
    } else if (!text.endsWith(QLatin1String(".php")) && !text.endsWith(QLatin1Char('.') + extension)) {
        return QStringLiteral("Url must end with '.php' or '.") + extension + QLatin1Char('\'');
    }
    // The box is a multi-line edit, so pasted line breaks can get this far.
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))
        return QStringLiteral("No multiline text is allowed");
    if (text.contains(QLatin1Char(' ')) || text.contains(QLatin1Char('\t')))
        return QStringLiteral("No spaces or tabs are allowed");
    static const char* const misspelt[] = {
        "http::/", "htpp://", "htpp::/", "http:\\\\", "http//", "http:///"};
    for (const char* m : misspelt) {
        if (text.startsWith(QLatin1String(m)))
            return QStringLiteral("Url is not valid");
    }
    // Only web addresses: the tracked links of every message point at this script.
    const QRegularExpressionMatch scheme = schemePattern().match(text);
    // Text without a scheme passes here, because FixURL supplies one.
    if (scheme.hasMatch()) {
        const QString s = scheme.captured(1).toLower();
        if (s != QLatin1String("http") && s != QLatin1String("https"))
            return QStringLiteral("Url is not valid");
    }
    const QUrl url(FixURL(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("Url is not valid");
    return QString();
}

QString frmInsertTollimar::FixURL(const QString& input)
{
    const QString text = modRavenmark::TrimBlanks(input);
    const QRegularExpressionMatch scheme = schemePattern().match(text);
    if (scheme.hasMatch()) {
        const QString s = scheme.captured(1).toLower();
        if (s == QLatin1String("https") || s == QLatin1String("http"))
            return s + QStringLiteral("://") + text.mid(scheme.capturedLength(0));
        return text;
    }
    return QStringLiteral("http://") + text;
}

// Shows the complaint itself, so callers only need to stop when this returns false.
bool frmInsertTollimar::ValidateURL(const QString& text)
{
    VBW_PROC("frmInsertTollimar", "ValidateURL", VBW_ARG(text));
    const QString message = validationMessage(text, modRavenmark::GetTollimarExtension());
    if (message.isEmpty())
        return true;
    DialogService::show(DialogService::Icon::Critical, message, QMessageBox::Ok, InvalidUrlBox, this);
    return false;
}

void frmInsertTollimar::cmdOK_Click()
{
    VBW_PROC("frmInsertTollimar", "cmdOK_Click");
    if (!ValidateURL(m_text->toPlainText()))
        return;
    // Stored before accept, so the setting is up to date when the modal call returns.
    Module1::SaveSettingX(
        app(), QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), FixURL(m_text->toPlainText()));
    m_tag = QStringLiteral("OK");
    accept();
}

void frmInsertTollimar::cmdAnnulla_Click()
{
    VBW_PROC("frmInsertTollimar", "cmdAnnulla_Click");
    m_tag.clear();
    reject();
}

void frmInsertTollimar::cmdDelete_Click()
{
    VBW_PROC("frmInsertTollimar", "cmdDelete_Click");
    // Takes effect at once, not on OK, so cancelling afterwards does not bring the address back.
    // Clearing the box then disables OK through txtTollimar_Change.
    Module1::SaveSettingX(app(), QStringLiteral("Ravenmark"), QStringLiteral("TollimarUrl"), QString());
    m_text->clear();
    m_text->setFocus();
}

void frmInsertTollimar::cmdTollimarDocs_Click()
{
    VBW_PROC("frmInsertTollimar", "cmdTollimarDocs_Click");
    // A desktop without a browser is said, with the address to open by hand.
    DesktopOpen::openOrSay(Release2::RedirectPage(QStringLiteral("tollimar")), this);
}

void frmInsertTollimar::cmdCheck_Click()
{
    VBW_PROC("frmInsertTollimar", "cmdCheck_Click");
    // m_testing comes first, so a second call during a running request ends without a message box.
    if (m_testing || !ValidateURL(m_text->toPlainText()))
        return;
    const QString url = FixURL(m_text->toPlainText());
    m_testing = true;
    m_check->setEnabled(false);
    // The query can simply be appended, because a validated address ends in the script's extension
    // and so has no query of its own.
    const QString answer = modRavenmark::TrimBlanks(
        Module1::GetUrlResponse(url + QStringLiteral("?test=1"), QString(), 30, true));
    m_check->setEnabled(true);
    m_testing = false;
    // Only the first two letters count, in either case: "ok, ready" passes, while an empty answer
    // or an error page fails.
    const bool passed = answer.left(2).toUpper() == QLatin1String("OK");
    const QString text = passed
        ? QStringLiteral("The script seems to be installed properly.\r\n"
                         "Now, check that it looks as expected on the browser (opening shortly).")
        : QStringLiteral("Either Tollimar url is not correct, or there is some issue with PHP.\r\n"
                         "Have a look at it in the browser (opening shortly).");
    DialogService::show(DialogService::Icon::Information, text, QMessageBox::Ok, TestResultBox, this);
    // Opened after either result, without the test query, so the user sees the script's ordinary
    // page.
    DesktopOpen::openOrSay(url, this);
}
