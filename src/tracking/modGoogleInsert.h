#pragma once

// The composer's analytics command: asks frmInsertGoogle, then rewrites the editor's document:
// the campaign tags there are always removed first, then, unless the user chose removal, every
// link is tagged with the values given. A cancelled dialog leaves the document unwritten.

class QWidget;
class UserControl1;

namespace modGoogle {

void InsertGATracking(QWidget* parent, UserControl1* editor);

}  // namespace modGoogle
