/*
 * Splits text into lines and trims it, using two shared predicates. Each newline code point counts
 * as a separate line end, and tabs plus Unicode space separators count as blanks.
 */
#include "textlines.h"

namespace textlines {

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last newline is always added, so text without a newline gives one line
    // and "a\n" gives "a" and an empty line.
    lines.append(text.mid(start));
    return lines;
}

namespace {
template<typename Pred>
QString trimmed(const QString &text, Pred drop)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && drop(text.at(b)))
        ++b;
    while (e > b && drop(text.at(e - 1)))
        --e;
    // When nothing was dropped the input is returned as is; otherwise only the kept range b..e is
    // taken, which is empty for all-blank text.
    return (b == 0 && e == text.size()) ? text : text.mid(b, e - b);
}
} // namespace

QString trimBlanks(const QString &text)
{
    return trimmed(text, isBlank);
}

QString trimBlanksAndNewlines(const QString &text)
{
    return trimmed(text, [](QChar c) { return isBlank(c) || isNewline(c); });
}

} // namespace textlines
