#pragma once

// A disk that fills part-way, for a test: while one of these lives, this process cannot make any
// file larger than `bytes` (a write past it fails with EFBIG instead of raising SIGXFSZ). The old
// limit and signal handling come back when it goes.

#include <sys/resource.h>

#include <csignal>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_ok = m_ok && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set (the test then proves nothing).
    bool ok() const { return m_ok; }

private:
    struct rlimit m_saved
    {
    };
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};
