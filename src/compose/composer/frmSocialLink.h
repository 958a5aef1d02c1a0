#pragma once

// The share-link dialog: for Facebook or Twitter, a link to the network's share page filled with
// a web address and a title, showing the network's icon in one of two sizes. Its result is
// Tag(): empty when cancelled, else the icon size ("50" or "25"), ";" and the link's HTML, whose
// content is the icon marker that the composer replaces by the picture.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QRadioButton;

class frmSocialLink : public QDialog
{
    Q_OBJECT
public:
    explicit frmSocialLink(QWidget* parent = nullptr);

    void SetFacebook();
    void SetTwitter();
    QString Tag() const { return m_tag; }

    // Every byte of the text's UTF-8 form percent-encoded, except digits, ASCII letters and "."; a
    // blank becomes "%20".
    static QString LinkURLEncode(const QString& Text);

    QLineEdit* txtUrl() const { return m_txtUrl; }
    QLineEdit* txtTitle() const { return m_txtTitle; }
    QRadioButton* optSize(int index) const { return m_optSize[index == 0 ? 0 : 1]; }
    void cmdOK_Click();
    void cmdAnnulla_Click();

    // The share addresses of the two networks (settings Social\FacebookShare and
    // Social\TwitterShare, scheme and host without a final "/").
    static QString facebookShareAddress();
    static QString twitterShareAddress();
    // Makes the share icons (":/compose/icfb.png", ":/compose/ictw.png") available.
    static void initResources();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setNetwork(const QString& name, const QString& linkTemplate, const QString& marker, bool facebook);

    QLabel* m_lbl[3] = {nullptr, nullptr, nullptr};
    QLabel* m_img[4] = {nullptr, nullptr, nullptr, nullptr};  // imgSocial 0, 1, 10, 11
    QLineEdit* m_txtUrl = nullptr;
    QLineEdit* m_txtTitle = nullptr;
    QRadioButton* m_optSize[2] = {nullptr, nullptr};
    QString m_linkTemplate;
    QString m_iconMarker;
    QString m_tag;
};
