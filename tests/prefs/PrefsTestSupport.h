#pragma once

// The preferences pages on the real main window: a data folder made by our schema code, settings
// in private folders, the pages registered as the program registers them.

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include "AdvancedSettings.h"
#include "FieldNames.h"
#include "MDIForm1.h"
#include "PageRegistry.h"
#include "FieldNamesObservers.h"
#include "FieldNamesWiring.h"
#include "PrefsWiring.h"
#include "ShellGlobals.h"
#include "ShellTestSupport.h"
#include "StoreGlobals.h"
#include "TestEnvironment.h"
#include "frmImpostazioniAvanzate_mdi.h"
#include "frmImpostazioni_mdi.h"
#include "frmSicurezza_mdi.h"

namespace PrefsTest {

class PagesTest : public ShellTest::MainWindowTest
{
protected:
    void SetUp() override
    {
        ShellTest::MainWindowTest::SetUp();
        // The autostart entry goes below a private config folder.
        configHome = TestEnvironment::newFolder(QStringLiteral("xdg"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
        PrefsWiring::install();
        // The windows that show the field names, as the program installs them.
        FieldNamesWiring::install();
        MailCharset = QStringLiteral("windows-1252");
    }
    void TearDown() override
    {
        ShellTest::MainWindowTest::TearDown();
        FieldNames::setObservers({});
        AdvancedSettings::setPages({});
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Impostazioni));
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Sicurezza));
        PageRegistry::unregisterFactory(QString::fromLatin1(Shell::PageKey::Avanzate));
    }

    template <typename Page> Page* page(const char* key)
    {
        return dynamic_cast<Page*>(PageRegistry::instance().find(QString::fromLatin1(key)));
    }
    frmImpostazioni_mdi* fields() { return page<frmImpostazioni_mdi>(Shell::PageKey::Impostazioni); }
    frmImpostazioniAvanzate_mdi* advanced()
    {
        return page<frmImpostazioniAvanzate_mdi>(Shell::PageKey::Avanzate);
    }
    frmSicurezza_mdi* security() { return page<frmSicurezza_mdi>(Shell::PageKey::Sicurezza); }

    void select(const char* key)
    {
        main->SelectKey(QString::fromLatin1(key), false);
        QCoreApplication::sendPostedEvents();
    }

    QList<int> numbers() const
    {
        QList<int> n;
        for (const auto& m : dialogs.messages) {
            n << m.number;
        }
        return n;
    }

    QString configHome;
};

}  // namespace PrefsTest
