#pragma once

// What the main window requires of every page, and of the six pages that pick a mailing list.
//
// A page is a QWidget named "<name>_mdi" that also implements IPage; its name is its key
// everywhere (SelectKey, the navigation keys, CurrentPageName, the plug-in context). Its minimum
// height, when it has one, is the dynamic property "Tag": twips in decimal digits, converted at
// 15 twips to a logical pixel. Pages reach each other only through the PageRegistry, by name, and
// through the interfaces below.

#include <QColor>
#include <QString>
#include <QVector>

class QComboBox;
class QToolButton;
class QWidget;
class ListDataSource;

class IPage
{
public:
    virtual ~IPage() = default;

    // Reload the page's data from the databases.
    virtual void RefreshDb() = 0;
    // Lay the page out now for its current size.
    virtual void Redraw() = 0;
    // The page has just been brought to the front (the activation of the page): refill what it
    // shows and report its status details.
    virtual void PageActivated() { }
};

// The composer page, as a hand-over of an HTML file reaches it.
class IComposerPage
{
public:
    virtual ~IComposerPage() = default;
    // When the file exists it becomes the HTML body of the message being written; else nothing
    // changes.
    virtual void ImportHtmlFile(const QString& sPath) = 0;
};

// The composed message as the send page and the scheduler take it from the composer page, found
// through the page registry: never its controls or members by name.
class IComposedMessage
{
public:
    virtual ~IComposedMessage() = default;
    // Composes the page into its message and writes it to a file of its own; "" when it cannot.
    virtual QString MessagePath() = 0;
    // The plain-text alternative as the page holds it.
    virtual QString altBodyText() const = 0;
    // A mailing took the page's message and went out.
    virtual void messageSent() { }
};

// What the composer takes from the send page for the message it writes: the sender and the
// transfer encoding the page is set to. Found through the page registry: never the send page's
// controls by name.
class ISendPageMessage
{
public:
    virtual ~ISendPageMessage() = default;
    // The sender's address and name as typed (not trimmed).
    virtual QString senderAddress() const = 0;
    virtual QString senderName() const = 0;
    // The page is set to Base64 (else quoted-printable) for bodies and encoded headers.
    virtual bool base64Encoding() const = 0;
};

// A page that writes its chosen list into the main window's details box (its name and number of
// contacts), as the shell asks after the lists changed.
class IListDetails
{
public:
    virtual ~IListDetails() = default;
    virtual void AggiornaDettaglioLista() = 0;
};

// The contacts page as the shell reaches it: the home page's links to two of its commands, and the
// look the filler copies while the page is prepared behind it.
class IContactsPage : public IListDetails
{
public:
    virtual void LaunchQueryBuilder() = 0;
    virtual void ExecDuplicates() = 0;
    // The colour of the panel where the grid stands (the grid's group-by box colour).
    virtual QColor waitingColour() const = 0;
    // The contact and list command buttons in index order, for their pictures.
    virtual QVector<QToolButton*> contactCommands() const = 0;
    virtual QVector<QToolButton*> listCommands() const = 0;
};

// The composer page's editor, as the shell redraws it when the page comes to the front and gives it
// the interface font.
class IEditorPage
{
public:
    virtual ~IEditorPage() = default;
    virtual void refreshEditor() = 0;
    virtual void setEditorFont(const QString& face) = 0;
};

// A page whose surface is a browser (the home page, the tracking services' pages): the browser
// takes the focus when the page comes to the front.
class IBrowserPage
{
public:
    virtual ~IBrowserPage() = default;
    virtual QWidget* pageBrowser() const = 0;
};

// The advanced settings page, as the main window shows it the switches it read at start.
class IAdvancedSettingsPage
{
public:
    virtual ~IAdvancedSettingsPage() = default;
    struct StartSwitches
    {
        bool ravenmarkPage = false;
        bool googlePage = false;
        bool ribbon = false;
        bool smallIcons = false;
        bool exactMatch = false;
    };
    // Ticks the boxes of the switches that are on; a switch that is off leaves its box as it is.
    virtual void tickStartSwitches(const StartSwitches& on) = 0;
};

// The list pages: the contacts, send, import, export, subscription and bounce pages.
class IListPage : public IPage
{
public:
    // The page's list picker: text = list name, item data (Qt::UserRole) = list ID, sorted by
    // ListPicker::nameLess. Every change of its current index reaches cboList_Click.
    virtual QComboBox* cboList() = 0;
    // The page's data source on the table lists; its current record is the page's current list.
    virtual ListDataSource* DataList() = 0;
    // Refill cboList from DataList and select the first list by name, with FillingListCombo set.
    virtual void Popola_cboList() = 0;
    // Take the list of the selected item (and remember it for the other pages unless
    // FillingListCombo is set).
    virtual void cboList_Click() = 0;
};
