// The real boxes and windows open over the window they belong to, also when the caller names no
// parent: never in a corner of the screen.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "DialogService.h"

namespace {

class DialogOwner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.setGeometry(400, 250, 900, 640);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    // Plays the user: once the box or window is up, notes where it stands and closes it.
    void closeWhenUp()
    {
        QTimer::singleShot(0, &main, [this] {
            QWidget* up = QApplication::activeModalWidget();
            if (!up) {
                closeWhenUp();
                return;
            }
            // As the user sees it, once it has been laid out.
            QTimer::singleShot(100, up, [this, up] {
                owner = up->parentWidget() ? up->parentWidget()->window() : nullptr;
                centre = up->frameGeometry().center();
                size = up->size();
                if (auto* d = qobject_cast<QDialog*>(up)) {
                    d->done(QDialog::Rejected);
                }
            });
        });
    }
    static bool near(const QPoint& a, const QPoint& b) { return (a - b).manhattanLength() < 40; }

    QMainWindow main;
    QtDialogService real;
    QWidget* owner = nullptr;
    QPoint centre;
    QSize size;
};

TEST_F(DialogOwner, ABoxWithoutAParentOpensOverTheProgramsWindow)
{
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Warning;
    msg.text = QStringLiteral("The list could not be read.");
    closeWhenUp();
    real.message(nullptr, msg);
    EXPECT_EQ(owner, &main);
    EXPECT_TRUE(near(centre, main.frameGeometry().center()))
        << centre.x() << "," << centre.y() << " " << size.width() << "x" << size.height();
}

TEST_F(DialogOwner, AWindowOfOursWithoutAParentOpensOverTheProgramsWindow)
{
    QDialog window;
    window.resize(300, 200);
    new QLabel(QStringLiteral("A window of the program"), &window);
    closeWhenUp();
    real.modalWindow(window);
    EXPECT_TRUE(near(centre, main.frameGeometry().center()))
        << centre.x() << "," << centre.y() << " " << size.width() << "x" << size.height();
    // At the size it gave itself, not shrunk to its contents.
    EXPECT_EQ(size, QSize(300, 200));
}

// The run asks its first questions before its own window is on screen: a box whose parent is not
// shown opens over the program's window, not around the corner where that window would stand.
TEST_F(DialogOwner, ABoxWhoseParentIsNotOnScreenOpensOverTheProgramsWindow)
{
    QDialog notYetShown;
    notYetShown.setFixedSize(315, 284);
    DialogService::Message msg;
    msg.icon = DialogService::Icon::Question;
    msg.text = QStringLiteral("The message has no subject and no text. Send it all the same?");
    msg.buttons = QMessageBox::Yes | QMessageBox::No;
    closeWhenUp();
    real.message(&notYetShown, msg);
    EXPECT_EQ(owner, &main);
    EXPECT_TRUE(near(centre, main.frameGeometry().center()))
        << centre.x() << "," << centre.y() << " " << size.width() << "x" << size.height();
}

// The real file dialogs: Qt's own dialog opens over the program's window wide enough that its
// detail view shows the size, type and date of a file whole, and gives back what the user typed.
TEST_F(DialogOwner, TheFileDialogsShowTheirDetailsWholeAndGiveBackWhatWasTyped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile f(dir.filePath(QStringLiteral("contacts.csv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("email;name\nann@example.com;Ann\n");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("older")));

    struct Case
    {
        const char* kind;
        const char* typed;  // typed into the name box, then Enter; nullptr: Cancel
        const char* expected;  // the file name given back, under the folder
        std::function<QString(QtDialogService&, const QString&)> ask;
    };
    const Case cases[] = {
        {"open", "contacts.csv", "contacts.csv",
            [](QtDialogService& s, const QString& d) {
                return s.openFileName(
                    nullptr, QStringLiteral("Open"), d, QStringLiteral("Text files (*.csv)"));
            }},
        {"save", "new.csv", "new.csv",
            [](QtDialogService& s, const QString& d) {
                return s.saveFileName(
                    nullptr, QStringLiteral("Save"), d, QStringLiteral("Text files (*.csv)"));
            }},
        {"folder", nullptr, nullptr,
            [](QtDialogService& s, const QString& d) {
                return s.existingDirectory(nullptr, QStringLiteral("Folder"), d);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QStringList cut;
        int rowsSeen = 0;
        std::function<void()> whenListed;
        whenListed = [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* view = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
            if (!view || view->model()->rowCount(view->rootIndex()) == 0) {
                QTimer::singleShot(20, &main, whenListed);
                return;
            }
            // As the user sees it, once the folder has been read and laid out.
            QTimer::singleShot(200, dialog, [&, dialog, view] {
                owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
                const QAbstractItemModel* model = view->model();
                rowsSeen = model->rowCount(view->rootIndex());
                for (int row = 0; row < rowsSeen; ++row) {
                    for (int column = 1; column < view->header()->count(); ++column) {
                        const QModelIndex index = model->index(row, column, view->rootIndex());
                        if (view->header()->isSectionHidden(column) || index.data().toString().isEmpty()) {
                            continue;
                        }
                        if (view->sizeHintForIndex(index).width() > view->header()->sectionSize(column)) {
                            cut << index.data().toString();
                        }
                    }
                }
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (c.typed && name) {
                    name->setFocus();
                    QTest::keyClicks(name, QString::fromLatin1(c.typed));
                    QTest::keyClick(name, Qt::Key_Return);
                } else {
                    dialog->reject();
                }
            });
        };
        QTimer::singleShot(0, &main, whenListed);
        const QString chosen = c.ask(real, dir.path());
        EXPECT_EQ(owner, &main);
        EXPECT_GE(rowsSeen, c.typed ? 2 : 1);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(chosen, c.expected ? dir.filePath(QString::fromLatin1(c.expected)) : QString());
    }
}

}  // namespace
