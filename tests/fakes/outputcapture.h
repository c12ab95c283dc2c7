#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// What this process writes to standard output or standard error (through
// stdio or straight to the descriptor) while the capture lives, for code that
// talks to the terminal directly. Not for use from several threads.
class OutputCapture
{
public:
    explicit OutputCapture(FILE *stream)
        : m_stream(stream)
        , m_fd(fileno(stream))
    {
        std::fflush(m_stream);
        if (!m_file.open())
            return;
        m_saved = ::dup(m_fd);
        ::dup2(m_file.handle(), m_fd);
    }
    ~OutputCapture() { restore(); }
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Everything written so far; the stream stays captured.
    QString text()
    {
        std::fflush(m_stream);
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

    // Gives the stream back (a failing check's message must reach the terminal).
    QString release()
    {
        const QString all = text();
        restore();
        return all;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(m_stream);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

    FILE *m_stream;
    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
};
