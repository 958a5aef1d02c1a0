/*
 * Builds a fresh temporary folder below the work folder and moves it into m_dir only after every
 * check has passed, so a null m_dir is the one sign of failure that isValid(), path() and
 * filePath() all go by.
 */
#include "DownloadFolder.h"

#include <QFile>

#include "SpecialFolders.h"

DownloadFolder::DownloadFolder()
{
    const QString work = modGetDirs::WorkFolder();
    if (work.isEmpty()) {
        return;
    }
    auto dir = std::make_unique<QTemporaryDir>(work + QStringLiteral("dl-XXXXXX"));
    if (!dir->isValid()) {
        return;
    }
    // QTemporaryDir makes it 0700 already; say so explicitly, the file inside may be a user's list.
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // On this early return the local dir is destroyed, and QTemporaryDir removes the folder it had
    // made.
    if (!modGetDirs::isPrivateFolder(dir->path())) {
        return;
    }
    m_dir = std::move(dir);
}

DownloadFolder::~DownloadFolder() = default;

bool DownloadFolder::isValid() const
{
    return m_dir != nullptr;
}

QString DownloadFolder::path() const
{
    return m_dir ? m_dir->path() : QString();
}

QString DownloadFolder::filePath() const
{
    return m_dir ? m_dir->filePath(QStringLiteral("tmp.txt")) : QString();
}
