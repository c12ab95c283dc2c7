/*
 * Rewrites each run of English number words in a blank-separated, lower-case transcript as digits
 * and copies every other token unchanged, in order. numberWordsToDigits walks the tokens. At each
 * position it tries an optional sign word, then readInteger, then readFraction after "point", and
 * keeps the token as it is when no number starts there. readInteger is a small state machine keyed
 * on the kind of the previous word: it builds the group below a thousand and at most one closed
 * thousand. All word lookups go through one table built once, on first use.
 */
#include "numberwords.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace {

// The kind of the previous word decides whether readInteger takes the next one, so a teen and a
// tens word with equal roles still differ here.
enum class Kind { digit, teen, tens, hundred, thousand };

struct Word {
    Kind kind;
    int value;
};

// Built once by the static initialiser and shared afterwards; keys are lower case, so tokens must
// already be normalised to match.
const QHash<QString, Word> &numberWords()
{
    static const QHash<QString, Word> words = [] {
        QHash<QString, Word> w;
        const char *digits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        for (int i = 0; i < 10; ++i)
            w.insert(QString::fromLatin1(digits[i]), {Kind::digit, i});
        const char *teens[] = {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
                               "seventeen", "eighteen", "nineteen"};
        for (int i = 0; i < 10; ++i)
            w.insert(QString::fromLatin1(teens[i]), {Kind::teen, 10 + i});
        const char *tens[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        for (int i = 0; i < 8; ++i)
            w.insert(QString::fromLatin1(tens[i]), {Kind::tens, 20 + 10 * i});
        w.insert(QStringLiteral("hundred"), {Kind::hundred, 100});
        w.insert(QStringLiteral("thousand"), {Kind::thousand, 1000});
        return w;
    }();
    return words;
}

// Out of range and unknown tokens both give nullopt, so callers can look one past the end without
// checking.
std::optional<Word> wordAt(const QStringList &tokens, qsizetype i)
{
    if (i >= tokens.size())
        return std::nullopt;
    auto it = numberWords().constFind(tokens.at(i));
    if (it == numberWords().constEnd())
        return std::nullopt;
    return *it;
}

// A multiplier cannot open a number: a lone "hundred" or "thousand" stays a word.
bool startsNumber(const QStringList &tokens, qsizetype i)
{
    const auto w = wordAt(tokens, i);
    return w && w->kind != Kind::hundred && w->kind != Kind::thousand;
}

// Reads the longest whole number starting at tokens[i]; advances i past it.
std::optional<qint64> readInteger(const QStringList &tokens, qsizetype &i)
{
    if (!startsNumber(tokens, i))
        return std::nullopt;
    const Word first = *wordAt(tokens, i);
    // "zero" is a number on its own and ends at once: "zero five" gives 0 and 5.
    if (first.kind == Kind::digit && first.value == 0) {
        ++i;
        return 0;
    }

    qint64 total = 0;   // thousands already closed
    qint64 current = 0; // the group below a thousand
    std::optional<Kind> last;
    qsizetype pos = i;
    while (true) {
        const auto w = wordAt(tokens, pos);
        if (!w) {
            // "one hundred and twenty": "and" only between a multiplier and more number words.
            if (pos < tokens.size() && tokens.at(pos) == u"and"
                && (last == Kind::hundred || last == Kind::thousand) && startsNumber(tokens, pos + 1)) {
                ++pos;
                continue;
            }
            break;
        }
        bool taken = true;
        switch (w->kind) {
        case Kind::digit:
            // A digit is taken after nothing, after a multiplier, or after a tens word ("twenty
            // five" gives 25). After another digit or a teen it ends the number: "five six" gives
            // 5 and 6. A zero inside a number also ends it: "one zero" gives 1 and 0.
            if (w->value == 0)
                taken = false;
            else if (!last || last == Kind::hundred || last == Kind::thousand)
                current += w->value;
            else if (last == Kind::tens)
                current += w->value;
            else
                taken = false;
            break;
        case Kind::teen:
        case Kind::tens:
            if (!last || last == Kind::hundred || last == Kind::thousand)
                current += w->value;
            else if (last == Kind::teen && w->kind == Kind::tens && current < 100)
                current = current * 100 + w->value; // "nineteen twenty", "ten eighty"
            else
                taken = false;
            break;
        case Kind::hundred:
            // "nineteen hundred" gives 1900. "twenty hundred" and a second "hundred" are not
            // taken, because the previous word must be a digit or a teen.
            if ((last == Kind::digit || last == Kind::teen) && current < 100)
                current *= 100;
            else
                taken = false;
            break;
        case Kind::thousand:
            // Because total must still be 0, only the first "thousand" closes a group: "two
            // thousand three hundred and five" gives 2000 + 305 = 2305.
            if (last && last != Kind::thousand && current > 0 && total == 0) {
                total = current * 1000;
                current = 0;
            } else {
                taken = false;
            }
            break;
        }
        if (!taken)
            break;
        last = w->kind;
        ++pos;
    }
    // A trailing "and" that led nowhere was not consumed (the loop breaks before it).
    i = pos;
    return total + current;
}

// "point" followed by digit words: the digits after the decimal point, as text.
QString readFraction(const QStringList &tokens, qsizetype &i)
{
    if (i >= tokens.size() || tokens.at(i) != u"point")
        return {};
    qsizetype pos = i + 1;
    QString digits;
    while (true) {
        const auto w = wordAt(tokens, pos);
        if (!w || w->kind != Kind::digit)
            break;
        digits += QChar(u'0' + w->value);
        ++pos;
    }
    // Digit words give the fraction digit by digit: "point two five" gives "25". Failing that, a
    // whole number after "point" is used as the fraction text.
    if (digits.isEmpty()) {
        // "one point twenty five" reads as 1.25.
        qsizetype p = i + 1;
        if (const auto whole = readInteger(tokens, p)) {
            digits = QString::number(*whole);
            pos = p;
        }
    }
    // When nothing follows "point", i stays on it and the caller emits "point" as an ordinary
    // word.
    if (!digits.isEmpty())
        i = pos;
    return digits;
}

} // namespace

QString numberWordsToDigits(const QString &normalizedText)
{
    const QStringList tokens = normalizedText.split(u' ', Qt::SkipEmptyParts);
    QStringList out;
    out.reserve(tokens.size());
    qsizetype i = 0;
    while (i < tokens.size()) {
        const QString &t = tokens.at(i);
        // The sign word counts only when a number follows: "minus ten" gives -10, while "minus
        // apples" keeps "minus".
        const bool sign = (t == u"minus" || t == u"negative") && startsNumber(tokens, i + 1);
        qsizetype pos = sign ? i + 1 : i;
        if (const auto whole = readInteger(tokens, pos)) {
            QString number = QString::number(*whole);
            const QString fraction = readFraction(tokens, pos);
            if (!fraction.isEmpty())
                number += u'.' + fraction;
            out.append(sign ? u'-' + number : number);
            i = pos;
            continue;
        }
        // A token that starts no number, including a stray "hundred" or "and", is copied as it is.
        out.append(t);
        ++i;
    }
    return out.join(u' ');
}
