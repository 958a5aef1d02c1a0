#pragma once

// One item of an explorer-bar group: a clickable line with icon and text (kind 0), or a holder
// of a control (kind 1) shown at the control's own height.

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

class ExplorerBarItem : public QWidget
{
    Q_OBJECT
public:
    ExplorerBarItem(const QString& key, const QString& text, int kind, QWidget* parent = nullptr);

    QString key() const { return m_key; }
    QString text() const { return m_text; }
    int kind() const { return m_kind; }
    QString iconKey() const { return m_iconKey; }

    void setText(const QString& text);
    void setIcon(const QString& iconKey, const QIcon& icon, int size);
    void setIconSize(int size);
    void setColors(const QColor& text, const QColor& hover);

    // Kind 1: the hosted control (not owned before; reparented into the item).
    void setControl(QWidget* control);
    QWidget* control() const { return m_control; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked(ExplorerBarItem* item);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QString m_key;
    QString m_text;
    int m_kind;
    QString m_iconKey;
    QIcon m_icon;
    int m_iconSize = 32;
    QColor m_textColor = Qt::black;
    QColor m_hoverColor = Qt::black;
    bool m_hover = false;
    QPointer<QWidget> m_control;
    QVBoxLayout* m_layout = nullptr;
};
