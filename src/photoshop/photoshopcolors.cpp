#include "photoshopcolors.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace {

struct NamedColor {
    const char *words; // lower case, blanks between the words of a compound name
    int red, green, blue;
};

// The CSS colour keywords, with blanks where a compound name joins words.
// The eight basic colours come first (white first: it is the default).
// "green" is Photoshop's RGB green (CSS's "lime"), as it always was here:
// CSS's darker green is "dark green" to most people asking an image editor.
constexpr NamedColor cssColors[] = {
    {"white", 255, 255, 255}, {"black", 0, 0, 0}, {"red", 255, 0, 0}, {"green", 0, 255, 0},
    {"blue", 0, 0, 255}, {"yellow", 255, 255, 0}, {"cyan", 0, 255, 255}, {"magenta", 255, 0, 255},
    {"alice blue", 240, 248, 255}, {"antique white", 250, 235, 215}, {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212}, {"azure", 240, 255, 255}, {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196}, {"blanched almond", 255, 235, 205}, {"blue violet", 138, 43, 226},
    {"brown", 165, 42, 42}, {"burly wood", 222, 184, 135}, {"cadet blue", 95, 158, 160},
    {"chartreuse", 127, 255, 0}, {"chocolate", 210, 105, 30}, {"coral", 255, 127, 80},
    {"cornflower blue", 100, 149, 237}, {"cornsilk", 255, 248, 220}, {"crimson", 220, 20, 60},
    {"dark blue", 0, 0, 139}, {"dark cyan", 0, 139, 139}, {"dark goldenrod", 184, 134, 11},
    {"dark gray", 169, 169, 169}, {"dark grey", 169, 169, 169}, {"dark green", 0, 100, 0},
    {"dark khaki", 189, 183, 107}, {"dark magenta", 139, 0, 139}, {"dark olive green", 85, 107, 47},
    {"dark orange", 255, 140, 0}, {"dark orchid", 153, 50, 204}, {"dark red", 139, 0, 0},
    {"dark salmon", 233, 150, 122}, {"dark sea green", 143, 188, 143}, {"dark slate blue", 72, 61, 139},
    {"dark slate gray", 47, 79, 79}, {"dark slate grey", 47, 79, 79}, {"dark turquoise", 0, 206, 209},
    {"dark violet", 148, 0, 211}, {"deep pink", 255, 20, 147}, {"deep sky blue", 0, 191, 255},
    {"dim gray", 105, 105, 105}, {"dim grey", 105, 105, 105}, {"dodger blue", 30, 144, 255},
    {"fire brick", 178, 34, 34}, {"floral white", 255, 250, 240}, {"forest green", 34, 139, 34},
    {"fuchsia", 255, 0, 255}, {"gainsboro", 220, 220, 220}, {"ghost white", 248, 248, 255},
    {"gold", 255, 215, 0}, {"goldenrod", 218, 165, 32}, {"gray", 128, 128, 128}, {"grey", 128, 128, 128},
    {"green yellow", 173, 255, 47}, {"honeydew", 240, 255, 240}, {"hot pink", 255, 105, 180},
    {"indian red", 205, 92, 92}, {"indigo", 75, 0, 130}, {"ivory", 255, 255, 240}, {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250}, {"lavender blush", 255, 240, 245}, {"lawn green", 124, 252, 0},
    {"lemon chiffon", 255, 250, 205}, {"light blue", 173, 216, 230}, {"light coral", 240, 128, 128},
    {"light cyan", 224, 255, 255}, {"light goldenrod yellow", 250, 250, 210}, {"light gray", 211, 211, 211},
    {"light grey", 211, 211, 211}, {"light green", 144, 238, 144}, {"light pink", 255, 182, 193},
    {"light salmon", 255, 160, 122}, {"light sea green", 32, 178, 170}, {"light sky blue", 135, 206, 250},
    {"light slate gray", 119, 136, 153}, {"light slate grey", 119, 136, 153},
    {"light steel blue", 176, 196, 222}, {"light yellow", 255, 255, 224}, {"lime", 0, 255, 0},
    {"lime green", 50, 205, 50}, {"linen", 250, 240, 230}, {"maroon", 128, 0, 0},
    {"medium aquamarine", 102, 205, 170}, {"medium blue", 0, 0, 205}, {"medium orchid", 186, 85, 211},
    {"medium purple", 147, 112, 219}, {"medium sea green", 60, 179, 113}, {"medium slate blue", 123, 104, 238},
    {"medium spring green", 0, 250, 154}, {"medium turquoise", 72, 209, 204},
    {"medium violet red", 199, 21, 133}, {"midnight blue", 25, 25, 112}, {"mint cream", 245, 255, 250},
    {"misty rose", 255, 228, 225}, {"moccasin", 255, 228, 181}, {"navajo white", 255, 222, 173},
    {"navy", 0, 0, 128}, {"old lace", 253, 245, 230}, {"olive", 128, 128, 0}, {"olive drab", 107, 142, 35},
    {"orange", 255, 165, 0}, {"orange red", 255, 69, 0}, {"orchid", 218, 112, 214},
    {"pale goldenrod", 238, 232, 170}, {"pale green", 152, 251, 152}, {"pale turquoise", 175, 238, 238},
    {"pale violet red", 219, 112, 147}, {"papaya whip", 255, 239, 213}, {"peach puff", 255, 218, 185},
    {"peru", 205, 133, 63}, {"pink", 255, 192, 203}, {"plum", 221, 160, 221}, {"powder blue", 176, 224, 230},
    {"purple", 128, 0, 128}, {"rebecca purple", 102, 51, 153}, {"rosy brown", 188, 143, 143},
    {"royal blue", 65, 105, 225}, {"saddle brown", 139, 69, 19}, {"salmon", 250, 128, 114},
    {"sandy brown", 244, 164, 96}, {"sea green", 46, 139, 87}, {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45}, {"silver", 192, 192, 192}, {"sky blue", 135, 206, 235},
    {"slate blue", 106, 90, 205}, {"slate gray", 112, 128, 144}, {"slate grey", 112, 128, 144},
    {"snow", 255, 250, 250}, {"spring green", 0, 255, 127}, {"steel blue", 70, 130, 180},
    {"tan", 210, 180, 140}, {"teal", 0, 128, 128}, {"thistle", 216, 191, 216}, {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208}, {"violet", 238, 130, 238}, {"wheat", 245, 222, 179},
    {"white smoke", 245, 245, 245}, {"yellow green", 154, 205, 50},
    // Everyday words for colours that have a CSS keyword.
    {"navy blue", 0, 0, 128},
};

// The longest colour name has three words.
constexpr int maxWords = 3;

struct Table {
    std::vector<PhotoshopColor> colors;
    // Both "light grey" and "lightgrey" lead to the same entry.
    QHash<QString, int> byWords;

    Table()
    {
        for (const NamedColor &c : cssColors) {
            const QString words = QString::fromLatin1(c.words);
            const int index = int(colors.size());
            colors.push_back({{c.red, c.green, c.blue}, words});
            // Looked up with the words run together, so "light grey",
            // "light-grey" and "lightgrey" are one key.
            byWords.insert(QString(words).remove(u' '), index);
        }
    }
};

const Table &table()
{
    static const Table t;
    return t;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// "#1e90ff" or "#19f" at `at` (the '#'), standing as a token of its own.
std::optional<PhotoshopColor> hexAt(QStringView t, qsizetype at, qsizetype *end)
{
    qsizetype i = at + 1;
    while (i < t.size() && isHexDigit(t[i]))
        ++i;
    const qsizetype digits = i - at - 1;
    if ((digits != 6 && digits != 3) || (i < t.size() && (isLetter(t[i]) || isDigit(t[i]))))
        return std::nullopt;
    const QStringView hex = t.sliced(at + 1, digits);
    int channels[3];
    for (int k = 0; k < 3; ++k) {
        const QString part = digits == 6 ? hex.sliced(k * 2, 2).toString() : QString(2, hex[k]);
        channels[k] = part.toInt(nullptr, 16);
    }
    *end = i;
    return PhotoshopColor{{channels[0], channels[1], channels[2]}, t.sliced(at, i - at).toString().toLower()};
}

// "rgb(10, 20, 30)" at `at` (the 'r'); blanks allowed around the numbers.
std::optional<PhotoshopColor> rgbAt(QStringView t, qsizetype at, qsizetype *end)
{
    qsizetype i = at + 3;
    auto skipBlanks = [&] {
        while (i < t.size() && t[i] == u' ')
            ++i;
    };
    skipBlanks();
    if (i >= t.size() || t[i] != u'(')
        return std::nullopt;
    ++i;
    int channels[3];
    for (int k = 0; k < 3; ++k) {
        skipBlanks();
        const qsizetype start = i;
        while (i < t.size() && isDigit(t[i]) && i - start < 4)
            ++i;
        if (i == start || (i < t.size() && isDigit(t[i])))
            return std::nullopt;
        channels[k] = std::min(255, t.sliced(start, i - start).toInt());
        skipBlanks();
        if (k < 2) {
            if (i >= t.size() || t[i] != u',')
                return std::nullopt;
            ++i;
        }
    }
    if (i >= t.size() || t[i] != u')')
        return std::nullopt;
    *end = i + 1;
    const PhotoshopRGB c{channels[0], channels[1], channels[2]};
    return PhotoshopColor{c, QStringLiteral("rgb(%1, %2, %3)").arg(c.red).arg(c.green).arg(c.blue)};
}

} // namespace

std::span<const PhotoshopColor> photoshopNamedColors()
{
    return table().colors;
}

QString toString(const PhotoshopColor &color)
{
    return color.name;
}

PhotoshopRGB rgb(const PhotoshopColor &color)
{
    return color.rgb;
}

QJsonObject pluginPayload(const PhotoshopColor &color)
{
    return {{QStringLiteral("red"), color.rgb.red},
            {QStringLiteral("green"), color.rgb.green},
            {QStringLiteral("blue"), color.rgb.blue}};
}

std::optional<PhotoshopColor> parseColor(const QString &text)
{
    const QStringView t(text);
    // A value written out says exactly which colour is meant, so it wins
    // over a name elsewhere in the sentence ("make it red, #cc0000").
    for (qsizetype at = t.indexOf(u'#'); at >= 0; at = t.indexOf(u'#', at + 1)) {
        qsizetype end = 0;
        if (at > 0 && (isLetter(t[at - 1]) || isDigit(t[at - 1])))
            continue;
        if (auto hex = hexAt(t, at, &end))
            return hex;
    }
    for (qsizetype at = t.indexOf(u"rgb", 0, Qt::CaseInsensitive); at >= 0;
         at = t.indexOf(u"rgb", at + 1, Qt::CaseInsensitive)) {
        qsizetype end = 0;
        if (at > 0 && isLetter(t[at - 1]))
            continue;
        if (auto c = rgbAt(t, at, &end))
            return c;
    }

    // Names: whole words of letters only, so "greenish" holds no "green"
    // and "redo" no "red". The leftmost name wins, and at one place the
    // longest ("light grey" over "light").
    const Table &tab = table();
    struct Word {
        qsizetype start, end;
    };
    Word window[maxWords];
    int filled = 0;
    qsizetype i = 0;
    auto tryFrom = [&](int count) -> std::optional<PhotoshopColor> {
        for (int n = count; n >= 1; --n) {
            QString key;
            bool joined = true;
            for (int k = 0; k < n && joined; ++k) {
                if (k > 0) {
                    // Only words apart by one blank or hyphen make one name.
                    const qsizetype gap = window[k].start - window[k - 1].end;
                    const QChar c = t[window[k - 1].end];
                    joined = gap == 1 && (c == u' ' || c == u'-');
                }
                key += t.sliced(window[k].start, window[k].end - window[k].start);
            }
            if (!joined)
                continue;
            const auto it = tab.byWords.constFind(key.toLower());
            if (it != tab.byWords.constEnd())
                return tab.colors[std::size_t(*it)];
        }
        return std::nullopt;
    };
    while (true) {
        while (i < t.size() && !isLetter(t[i]))
            ++i;
        const bool atEnd = i >= t.size();
        if (!atEnd) {
            const qsizetype start = i;
            while (i < t.size() && isLetter(t[i]))
                ++i;
            window[filled++] = {start, i};
        }
        // The window starts at the word whose names are tried next; it is
        // tried once it holds as many words as the longest name, or at the end.
        while (filled > 0 && (filled == maxWords || atEnd)) {
            if (auto c = tryFrom(filled))
                return c;
            std::copy(window + 1, window + filled, window);
            --filled;
        }
        if (atEnd)
            return std::nullopt;
    }
}
