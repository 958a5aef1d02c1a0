#pragma once

// The results of a mailbox download: two read-only lists side by side, the contacts subscribed
// on the left and the contacts unsubscribed (or the addresses a bounce download removed) on the
// right, and under them, only when the caller gives any, the requests refused for their sender.
// The caller fills the texts and shows the window modally (DialogService::modalWindow), a fresh
// window each time:
//
//     frmNewAddresses w(parent);
//     w.setResults(subscriptions, cancellations);   // lines joined by CR LF
//     DialogService::instance().modalWindow(w);

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class frmNewAddresses : public QDialog
{
    Q_OBJECT
public:
    explicit frmNewAddresses(QWidget* parent = nullptr);

    // `refused` shows under the heading `refusedHeading` (the refused requests' when empty).
    void setResults(const QString& subscriptions, const QString& cancellations,
        const QString& refused = QString(), const QString& refusedHeading = QString());

    QPlainTextEdit* txtSubscriptions() const { return m_txtSubscriptions; }
    QPlainTextEdit* txtCancellations() const { return m_txtCancellations; }
    QPlainTextEdit* txtRefused() const { return m_txtRefused; }
    QLabel* lblSubscriptions() const { return m_lblSubscriptions; }
    QLabel* lblCancellations() const { return m_lblCancellations; }

    void Form_Resize();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_lblSubscriptions;
    QLabel* m_lblCancellations;
    QLabel* m_lblRefused;
    QPlainTextEdit* m_txtSubscriptions;
    QPlainTextEdit* m_txtCancellations;
    QPlainTextEdit* m_txtRefused;
};
