/*
 * Case-folding, trimming, suffix-stripping and containment helpers, plus the prefix and separator
 * word lists the command recognisers share. Each function is a pure transformation of its
 * arguments. The lists are function-local statics built on the first call and returned by
 * reference, so every caller sees the same order. A longer entry is listed before any shorter
 * entry it starts or ends with, so a scan that takes the first match gets the fuller phrase.
 */
#include "computerusetext.h"

namespace ComputerUseText {

QString lower(QStringView s)
{
    // Leaving the buffer uninitialised is fine because every position is written below.
    // QChar::toLower maps one UTF-16 unit to one, so out has exactly s.size() units and an index
    // found in the lower-cased copy points at the same character in s.
    QString out(s.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < s.size(); ++i)
        d[i] = s[i].toLower();
    return out;
}

namespace {
bool isPunctuationTrimmable(QChar c)
{
    switch (c.unicode()) {
    // Only these seven characters are trimmed; quotes, colons and other Unicode blanks stay.
    case ' ': case '.': case ',': case '!': case '?': case '\n': case '\t':
        return true;
    default:
        return false;
    }
}
} // namespace

QString punctuationTrimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isPunctuationTrimmable(s[begin]))
        ++begin;
    // The end > begin guard stops the two scans from crossing: an all-punctuation input such as
    // "?! ." leaves begin == end and yields an empty string.
    while (end > begin && isPunctuationTrimmable(s[end - 1]))
        --end;
    return s.mid(begin, end - begin).toString();
}

QString stripMatchingQuotes(QStringView s)
{
    const QStringView t = s.trimmed();
    if (t.size() >= 2) {
        const QChar first = t.front();
        const QChar last = t.back();
        // Only a matching outer pair is removed: "Save" in double quotes becomes Save, while
        // 'Save" or a lone quote come back only trimmed.
        if ((first == u'"' && last == u'"') || (first == u'\'' && last == u'\''))
            return t.mid(1, t.size() - 2).toString();
    }
    return t.toString();
}

QString stripSuffix(const QString &s, const QStringList &suffixes)
{
    // Suffixes are tried in list order and the first match wins; when none matches, the input
    // comes back as given, untrimmed.
    for (const QString &suffix : suffixes) {
        if (s.endsWith(suffix, Qt::CaseInsensitive))
            return s.left(s.size() - suffix.size()).trimmed();
    }
    return s;
}

QString stripClickTargetSuffixes(const QString &s)
{
    // Example: "Save button" ends with " button" and gives "Save"; "File Menu" matches " menu"
    // case-insensitively and gives "File".
    static const QStringList suffixes = {QStringLiteral(" menu item"), QStringLiteral(" button"),
                                         QStringLiteral(" link"), QStringLiteral(" menu"), QStringLiteral(" tab")};
    return stripSuffix(s, suffixes);
}

QString stripFieldTargetSuffixes(const QString &s)
{
    // " text field" is tried before " field", so "Name text field" becomes "Name" rather than
    // "Name text".
    static const QStringList suffixes = {QStringLiteral(" text field"), QStringLiteral(" search field"),
                                         QStringLiteral(" input field"), QStringLiteral(" field"),
                                         QStringLiteral(" box")};
    return stripSuffix(s, suffixes);
}

bool containsAny(QStringView haystack, const QStringList &needles)
{
    for (const QString &n : needles) {
        // A case-sensitive substring test with no word boundaries: "renewal" contains "new", and
        // an empty needle matches any haystack.
        if (haystack.contains(n))
            return true;
    }
    return false;
}

const QStringList &clickPrefixes()
{
    static const QStringList list = {QStringLiteral("click on "), QStringLiteral("click the "), QStringLiteral("click "),
                                     QStringLiteral("tap on "), QStringLiteral("tap the "), QStringLiteral("tap ")};
    return list;
}

const QStringList &focusPrefixes()
{
    static const QStringList list = {QStringLiteral("focus on "), QStringLiteral("focus the "), QStringLiteral("focus "),
                                     QStringLiteral("select the "), QStringLiteral("select "),
                                     QStringLiteral("click into "), QStringLiteral("click in ")};
    return list;
}

const QStringList &typePrefixes()
{
    static const QStringList list = {QStringLiteral("type "), QStringLiteral("enter "), QStringLiteral("write ")};
    return list;
}

const QStringList &urlPrefixes()
{
    // "open " comes last, so "open website example.com" is cut after the longer phrase and leaves
    // only the address.
    static const QStringList list = {QStringLiteral("go to "), QStringLiteral("open website "),
                                     QStringLiteral("open web site "), QStringLiteral("open url "),
                                     QStringLiteral("open ")};
    return list;
}

const QStringList &stepSeparators()
{
    // " and then " precedes " and ", which it begins with, so a first-match split does not leave a
    // stray "then" at the head of the next step.
    static const QStringList list = {QStringLiteral(" and then "), QStringLiteral(" then "), QStringLiteral(" and ")};
    return list;
}

bool isURLLike(QStringView s)
{
    return s.contains(u'.') || s.contains(u"http://", Qt::CaseInsensitive)
        || s.contains(u"https://", Qt::CaseInsensitive);
}

} // namespace ComputerUseText
