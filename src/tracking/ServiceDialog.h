#pragma once

// The frame the tracking service's dialogs share: a fixed-size white dialog under the service's
// banner, with a row of buttons under a rule at its foot.

#include <QString>

class QDialog;
class QFrame;
class QPushButton;
class ServiceBanner;

namespace ServiceDialog {

// Makes `dialog` a fixed dialog named `name` and titled `title`, 6255 twips wide and `heightTw`
// high, on white (`moreStyle` follows in its style sheet), and puts the banner at its head.
ServiceBanner* frame(QDialog* dialog, const QString& name, const QString& title, int heightTw,
    const QString& moreStyle = QString());
// A button of the row at the foot, `leftTw` twips from the left.
QPushButton* button(QDialog* dialog, const QString& caption, const QString& name, int leftTw);
// The dark rule above the row of buttons.
QFrame* rule(QDialog* dialog);

}  // namespace ServiceDialog
