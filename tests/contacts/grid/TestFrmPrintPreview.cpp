// The print preview of the contact grid, and its pages as a PDF read back by pdftoppm.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "ContactGrid.h"
#include "ContactGridPrint.h"
#include "ContactGridTestSupport.h"
#include "GridPrintPreview.h"
#include "GridPrintRenderer.h"
#include "GroupingGrid.h"
#include "LazySqlModel.h"
#include "Messages.h"
#include "ScriptedDialogs.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmPrintPreview.h"

using namespace ContactGridTest;

namespace {

class PrintPreview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder();
        list = addList(*folder.db, "Main");
        addMany(*folder.db, list, 400, 5);
        grid.resize(900, 500);
        grid.setDatabase(folder.db.get());
        grid.setListId(list);
        grid.grid()->addGroup(4);
        grid.grid()->setTotalsMode(2);
        grid.grid()->setSortKeys({{3, Qt::DescendingOrder}});
    }
    void TearDown() override { ContactGridPrint::setPrinterProbe({}); }

    ScriptedDialogs dialogs;
    Folder folder;
    qint64 list = 0;
    ContactGrid grid;
};

// The header row colour of the printed pages (the grid's header colour).
bool hasHeaderRow(const QImage& page)
{
    const QColor header(140, 156, 179);
    // A line in the top fifth of the page that is mostly the header colour.
    for (int y = 0; y < page.height() / 5; ++y) {
        int match = 0;
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (std::abs(c.red() - header.red()) < 14 && std::abs(c.green() - header.green()) < 14
                && std::abs(c.blue() - header.blue()) < 14) {
                ++match;
            }
        }
        if (match > page.width() / 2) {
            return true;
        }
    }
    return false;
}

TEST_F(PrintPreview, PdfOfAGroupedSortedListHasTheHeadersOnEveryPageAndThePreviewsPageCount)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty()) {
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    }
    const QString out = artifactFolder() + "/print";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString pdf = out + "/grid.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(150);
    GridPrintRenderer renderer(grid.grid());
    ContactGridPrint::applyTexts(renderer);
    ASSERT_TRUE(renderer.print(&printer));
    const int pages = renderer.pageCount();
    ASSERT_GT(pages, 2);
    EXPECT_TRUE(renderer.descriptionLine().contains(grid.columnCaption(4)));
    EXPECT_TRUE(renderer.descriptionLine().contains(grid.columnCaption(3)));

    // The preview of the same grid counts the same pages.
    QPrinter previewPrinter(QPrinter::HighResolution);
    previewPrinter.setOutputFormat(QPrinter::PdfFormat);
    previewPrinter.setResolution(150);
    GridPrintRenderer previewRenderer(grid.grid());
    frmPrintPreview preview(&previewPrinter, &previewRenderer);
    ASSERT_NE(preview.GEXPreview1, nullptr);
    preview.GEXPreview1->updatePreview();
    EXPECT_EQ(preview.GEXPreview1->pageCount(), pages);

    QProcess conv;
    conv.start(pdftoppm, {"-png", "-r", "40", pdf, out + "/page"});
    ASSERT_TRUE(conv.waitForFinished(60000));
    ASSERT_EQ(conv.exitCode(), 0) << conv.readAllStandardError().toStdString();
    const QStringList pngs = QDir(out).entryList({"page*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(pngs.size(), pages);
    for (const QString& png : pngs) {
        QImage img(out + "/" + png);
        ASSERT_FALSE(img.isNull()) << png.toStdString();
        EXPECT_TRUE(hasHeaderRow(img)) << png.toStdString();
    }
}

TEST_F(PrintPreview, PagesReadOnlyTheirOwnRows)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(TestEnvironment::newFolder() + "/lazy.pdf");
    printer.setResolution(150);
    GridPrintRenderer renderer(grid.grid());
    QPainter painter(&printer);
    renderer.layout(&printer, QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(150).size()));
    grid.grid()->model()->setCacheCapacity(128);
    grid.grid()->refetch();
    grid.grid()->model()->resetQueryCount();
    renderer.paintPage(&painter, renderer.pageCount() - 1);
    painter.end();
    // One page holds fewer rows than two blocks of the cache.
    EXPECT_LE(grid.grid()->model()->queryCount(), (renderer.rowsPerPage() + 63) / 64 + 1);
    EXPECT_LE(grid.grid()->model()->cachedRows(), 2 * 128);
}

// At a printer's resolution a row is dozens of pixels high: the status lamps fill their cell.
TEST_F(PrintPreview, LampsPrintAsPicturesAtThePrintersResolution)
{
    QImage page(2480, 3508, QImage::Format_RGB32);  // A4 at 300 dpi
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    page.fill(Qt::white);
    GridPrintRenderer renderer(grid.grid());
    renderer.layout(&page, QRectF(0, 0, page.width(), page.height()));
    QPainter painter(&page);
    renderer.paintPage(&painter, 0);
    painter.end();
    page.save(artifactFolder() + "/print-300dpi.png");
    qint64 green = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width() / 8; ++x) {  // the lamps stand in the first columns
            const QColor c = page.pixelColor(x, y);
            if (c.green() > 120 && c.red() < c.green() - 40 && c.blue() < c.green() - 40) {
                ++green;
            }
        }
    }
    // A 16-pixel lamp would leave about a hundred such pixels per row.
    EXPECT_GT(green / renderer.rowsPerPage(), 400) << green;
}

TEST_F(PrintPreview, StatusLineReadsPageOfPages)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(150);
    GridPrintRenderer renderer(grid.grid());
    frmPrintPreview preview(&printer, &renderer);
    preview.resize(600, 500);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    preview.GEXPreview1->updatePreview();
    const int pages = preview.GEXPreview1->pageCount();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(preview.StatusBar->currentMessage(), QString("1 / %1").arg(pages));
    // Moving to page 2 writes the status line by itself.
    preview.GEXPreview1->setCurrentPage(2);
    EXPECT_EQ(preview.GEXPreview1->currentPage(), 2);
    EXPECT_EQ(preview.StatusBar->currentMessage(), QString("2 / %1").arg(pages));
    ASSERT_NE(preview.closeAction, nullptr);
    EXPECT_EQ(preview.closeAction->text(), Module1::Messaggio(95));
    ASSERT_NE(preview.printAction, nullptr);
    EXPECT_EQ(preview.printAction->text(), Module1::Messaggio(97));
}

// A long list read in chunks: the preview counts its pages at once and paints only the pages
// shown; printing streams every page of the chosen range to the printer.
TEST(PrintPreviewOfALongList, PaintsOnlyThePagesShownAndPrintsThemAll)
{
    ScriptedDialogs dialogs;
    Folder folder = freshFolder();
    const qint64 list = addList(*folder.db, "Long");
    addMany(*folder.db, list, 30000, 5);
    ContactGrid grid;
    grid.resize(900, 500);
    grid.setDatabase(folder.db.get());
    grid.grid()->model()->setLoadBlockRows(256, 4096);
    grid.setListId(list);
    LazySqlModel* model = grid.grid()->model();
    ASSERT_FALSE(model->isComplete()) << "the fixture must show a list still loading";

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(150);
    GridPrintRenderer renderer(grid.grid());
    frmPrintPreview preview(&printer, &renderer);
    preview.resize(700, 600);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    GridPrintPreview* view = preview.GEXPreview1;
    const int pages = view->pageCount();
    EXPECT_EQ(pages, (30000 + renderer.rowsPerPage() - 1) / renderer.rowsPerPage());
    EXPECT_EQ(preview.StatusBar->currentMessage(), QString("1 / %1").arg(pages));
    view->viewport()->repaint();
    EXPECT_GE(view->pagesRendered(), 1);
    EXPECT_LE(view->pagesRendered(), 3);
    EXPECT_LT(model->keys().size(), 30000u) << "opening the preview read the whole list";
    preview.grab().save(artifactFolder() + "/print-preview.png");

    // Paging through many pages keeps only a few of them as images.
    for (int p = 1; p <= 40; p += 3) {
        view->setCurrentPage(p);
        view->viewport()->repaint();
    }
    view->setCurrentPage(pages);
    view->viewport()->repaint();
    EXPECT_EQ(preview.StatusBar->currentMessage(), QString("%1 / %1").arg(pages));
    EXPECT_LE(view->pagesHeld(), GridPrintPreview::MaxHeldPages);

    // Print, pages 2 to 4 from the printer dialog, into a PDF file.
    const QString pdf = TestEnvironment::newFolder() + "/range.pdf";
    frmPrintPreview::dialogs().printSetup = [&](QPrinter* p, QWidget*) {
        p->setOutputFileName(pdf);
        p->setPrintRange(QPrinter::PageRange);
        p->setFromTo(2, 4);
        return true;
    };
    preview.printAction->trigger();
    frmPrintPreview::dialogs() = {};
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 3);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Print to a file in a folder that is not there: the pages cannot be written, and that is said.
    const QString nowhere = TestEnvironment::newFolder() + "/missing/folder/out.pdf";
    frmPrintPreview::dialogs().printSetup = [&](QPrinter* p, QWidget*) {
        p->setOutputFileName(nowhere);
        p->setPrintRange(QPrinter::AllPages);
        return true;
    };
    preview.printAction->trigger();
    frmPrintPreview::dialogs() = {};
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].number, 62007);
    EXPECT_TRUE(dialogs.messages[0].text.contains(nowhere)) << dialogs.messages[0].text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}

// A desktop without a printer previews the pages all the same, and Print writes them to a PDF
// file the user names (".pdf" added to a name typed without one).
TEST_F(PrintPreview, WithoutAPrinterThePreviewOpensAndPrintsToAPdfFile)
{
    ContactGridPrint::setPrinterProbe([] { return false; });
    const QString base = TestEnvironment::newFolder() + "/contacts";
    dialogs.files.enqueue(base);
    bool opened = false, toPdf = false;
    int pages = 0;
    ContactGridPrint::ExecStampaLista(grid.grid(), nullptr, [&](frmPrintPreview* p) {
        opened = true;
        toPdf = p->printsToPdfFile();
        QTimer::singleShot(0, p, [p, &pages]() {
            pages = p->GEXPreview1->pageCount();
            p->printAction->trigger();
            p->closeAction->trigger();
        });
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(toPdf);
    EXPECT_GT(pages, 0);
    EXPECT_TRUE(dialogs.messages.isEmpty())
        << (dialogs.messages.isEmpty() ? "" : dialogs.messages[0].text.toStdString());
    ASSERT_EQ(dialogs.fileCaptions.size(), 1);
    QFile file(base + ".pdf");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_EQ(
        bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), pages);

    // Cancelling the file name writes nothing and says nothing.
    ContactGridPrint::ExecStampaLista(grid.grid(), nullptr, [&](frmPrintPreview* p) {
        QTimer::singleShot(0, p, [p]() {
            p->printAction->trigger();
            p->closeAction->trigger();
        });
    });
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.fileCaptions.size(), 2);
}

TEST_F(PrintPreview, CloseButtonEndsThePreviewAndASecondCommandGetsAFreshWindow)
{
    ContactGridPrint::setPrinterProbe([] { return true; });
    QList<frmPrintPreview*> seen;
    for (int run = 0; run < 2; ++run) {
        ContactGridPrint::ExecStampaLista(grid.grid(), nullptr, [&](frmPrintPreview* p) {
            seen << p;
            QTimer::singleShot(0, p, [p]() { p->closeAction->trigger(); });
        });
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

}  // namespace
