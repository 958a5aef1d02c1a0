#pragma once

// A private folder for one download: made below the program's work folder with mode 0700, with
// the target file "tmp.txt" in it; removed with everything in it when the object ends. The
// contact import keeps it until it has read the file.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class DownloadFolder
{
public:
    DownloadFolder();
    ~DownloadFolder();

    bool isValid() const;
    // The folder, without a trailing "/"; "" when it could not be made.
    QString path() const;
    // <folder>/tmp.txt; "" when the folder could not be made.
    QString filePath() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
