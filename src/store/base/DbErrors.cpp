/*
 * Turns database error numbers into messages for the user. ProcessDbErrorText picks the text by
 * error and, for some errors, by the kind of item; ProcessDbError shows it and tells the caller
 * whether it did. InterpretaErrore works apart from these two and only returns a text.
 */
#include "DbErrors.h"

#include "Notice.h"
#include "ErrorTrap.h"
#include "Messages.h"
#include "StoreGlobals.h"

namespace Release2 {

DbErrorText ProcessDbErrorText(int MyError, int ItemType, const QString& ExtraText)
{
    VBW_PROC("Release2", "ProcessDbErrorText");
    auto rel2 = [](int n) { return DbErrorText{MessaggioRel2(n), Store::rel2Number(n)}; };
    switch (MyError) {
    case 3197:
        return rel2(4);
    case 3167:
    case PseudoError::ItemNotFound:
        switch (ItemType) {
        case ItemType::List:
            return rel2(5);
        case ItemType::Mailing:
            return rel2(6);
        case ItemType::Contact:
            return rel2(7);
        default:
            return rel2(8);
        }
    case 3262:
        // Outside a schema upgrade the result is empty, which ProcessDbError reports as not
        // handled.
        if (ItemType == ItemType::SchemaUpgrade) {
            DbErrorText t = rel2(13);
            t.text.replace(QStringLiteral("%1"), ExtraText);
            return t;
        }
        return {};
    case 3356:
        if (ItemType == ItemType::PasswordChange) {
            QString text = Module1::Messaggio(66) + QStringLiteral("\r\n") + MessaggioRel2(12);
            if (!ExtraText.isEmpty()) {
                text += QStringLiteral("\r\n") + ExtraText;
            }
            return {text, Store::rel2Number(12)};
        }
        // Other items get the caller's own text with number 0; if that text is empty too, the
        // error counts as not handled.
        return {ExtraText, 0};
    case PseudoError::ClipboardNotReady:
        return rel2(10);
    case PseudoError::SendingBusy:
        return rel2(11);
    case PseudoError::ContactGone:
        return rel2(9);
    default:
        return {};
    }
}

bool ProcessDbError(int MyError, int ItemType, const QString& ExtraText)
{
    VBW_PROC("Release2", "ProcessDbError", VBW_ARG(qint64(MyError)), VBW_ARG(qint64(ItemType)),
        VBW_ARG(ExtraText));
    const DbErrorText t = ProcessDbErrorText(MyError, ItemType, ExtraText);
    // False leaves the report to the caller: UpdatePwd then shows its own warning.
    if (t.text.isEmpty()) {
        return false;
    }
    Notice::warn(t.text, t.number);
    return true;
}

}  // namespace Release2

namespace Module1 {

QString InterpretaErrore(int numero, const QString& Testo)
{
    VBW_PROC("Module1", "InterpretaErrore", VBW_ARG(qint64(numero)), VBW_ARG(Testo));
    QString text = MessaggioErrore(numero).trimmed();
    if (text.isEmpty()) {
        text = Testo.trimmed();
    }
    // When both texts are blank the number stands in, so 3197 gives "3197" and the result is never
    // empty.
    if (text.isEmpty()) {
        text = QString::number(numero);
    }
    return text;
}

}  // namespace Module1
