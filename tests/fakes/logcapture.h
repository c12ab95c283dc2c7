/*
 * Installs a process-wide message handler that puts messages of one category into the newest
 * LogCapture and forwards all others to the handler installed before it. Captures nest: each
 * constructor remembers the previous capture and handler, and the destructor puts both back, so
 * captures must end in reverse order of creation. One static mutex guards the current capture and
 * every entry list.
 */
#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QtGlobal>

// Collects the messages of one logging category while it lives, so a test can
// check what a library logged, at which level, and how often. Messages of
// other categories go on to the handler that was installed before.
class LogCapture
{
public:
    struct Entry {
        QtMsgType type;
        QString message;
    };

    explicit LogCapture(const char *category)
        : m_category(category)
    {
        QMutexLocker lock(&mutex());
        m_previousCapture = current();
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        QMutexLocker lock(&mutex());
        qInstallMessageHandler(m_previous);
        current() = m_previousCapture;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QList<Entry> entries() const
    {
        QMutexLocker lock(&mutex());
        return m_entries;
    }
    QList<Entry> entries(QtMsgType type) const
    {
        QList<Entry> out;
        for (const Entry &e : entries()) {
            if (e.type == type)
                out << e;
        }
        return out;
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static LogCapture *&current()
    {
        static LogCapture *c = nullptr;
        return c;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler forward = nullptr;
        {
            QMutexLocker lock(&mutex());
            LogCapture *c = current();
            // Categories are compared by content, not by pointer, and captured messages are not
            // forwarded.
            if (c && context.category && qstrcmp(context.category, c->m_category) == 0) {
                c->m_entries.append(Entry{type, message});
                return;
            }
            // The previous handler is called after the lock is released, so a handler that logs
            // again cannot block on this non-recursive mutex.
            forward = c ? c->m_previous : nullptr;
        }
        if (forward)
            forward(type, context, message);
    }

    const char *m_category;
    QtMessageHandler m_previous = nullptr;
    LogCapture *m_previousCapture = nullptr;
    QList<Entry> m_entries;
};
