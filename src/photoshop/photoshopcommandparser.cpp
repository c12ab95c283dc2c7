#include "photoshopcommandparser.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <queue>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Phrase lexicon. The rules ask "does the normalised text contain X?" a few
// hundred times per request. Asking QString::contains that often costs a full
// scan of the text per phrase, which is fine for a sentence but not for a
// pasted megabyte. So every phrase the rules use is registered once, compiled
// into one Aho-Corasick automaton, and a request is scanned once; the rules
// then read bits. The answers are exactly those of plain substring tests.
// ---------------------------------------------------------------------------
class Lexicon
{
public:
    static constexpr int maxPhrases = 512;
    using Id = quint16;

    struct List {
        std::vector<Id> ids;
    };

    class Hits
    {
    public:
        bool has(const List &list) const
        {
            for (Id id : list.ids) {
                if (m_bits.test(id))
                    return true;
            }
            return false;
        }
        bool test(Id id) const { return m_bits.test(id); }
        void set(Id id) { m_bits.set(id); }
        void reset(Id id) { m_bits.reset(id); }

    private:
        std::bitset<maxPhrases> m_bits;
    };

    // Registers the phrases (in the given order) and returns their ids.
    List list(std::initializer_list<QStringView> phrases)
    {
        List out;
        out.ids.reserve(phrases.size());
        for (QStringView p : phrases)
            out.ids.push_back(id(p));
        return out;
    }

    Id id(QStringView phrase)
    {
        const QString key = phrase.toString();
        auto it = m_ids.constFind(key);
        if (it != m_ids.constEnd())
            return *it;
        Q_ASSERT(m_phrases.size() < std::size_t(maxPhrases));
        const Id newId = Id(m_phrases.size());
        m_phrases.push_back(key);
        m_ids.insert(key, newId);
        return newId;
    }

    QString phrase(Id id) const { return m_phrases.at(id); }
    const std::vector<QString> &phrases() const { return m_phrases; }

    void build()
    {
        // Character classes: class 0 stands for every character that no phrase
        // contains (it always leads back to the root).
        m_class.fill(0);
        int classes = 1;
        for (const QString &p : m_phrases) {
            for (QChar ch : p) {
                const char16_t u = ch.unicode();
                Q_ASSERT(u < 128);
                if (m_class[u] == 0)
                    m_class[u] = quint8(classes++);
            }
        }
        m_classes = classes;

        // Trie.
        std::vector<std::vector<int>> next(1, std::vector<int>(classes, -1));
        std::vector<std::vector<Id>> outputs(1);
        for (std::size_t i = 0; i < m_phrases.size(); ++i) {
            int state = 0;
            for (QChar ch : m_phrases[i]) {
                const int c = m_class[ch.unicode()];
                if (next[state][c] < 0) {
                    next[state][c] = int(next.size());
                    next.emplace_back(classes, -1);
                    outputs.emplace_back();
                }
                state = next[state][c];
            }
            outputs[state].push_back(Id(i));
        }

        // Failure links, folded into a complete transition table.
        const int states = int(next.size());
        std::vector<int> fail(states, 0);
        std::queue<int> queue;
        for (int c = 0; c < classes; ++c) {
            int &to = next[0][c];
            if (to < 0) {
                to = 0;
            } else {
                fail[to] = 0;
                queue.push(to);
            }
        }
        while (!queue.empty()) {
            const int u = queue.front();
            queue.pop();
            for (int c = 0; c < classes; ++c) {
                int &to = next[u][c];
                if (to < 0) {
                    to = next[fail[u]][c];
                } else {
                    fail[to] = next[fail[u]][c];
                    const auto &inherited = outputs[fail[to]];
                    outputs[to].insert(outputs[to].end(), inherited.begin(), inherited.end());
                    queue.push(to);
                }
            }
        }

        m_delta.assign(std::size_t(states) * std::size_t(classes), 0);
        m_outStart.assign(std::size_t(states) + 1, 0);
        m_out.clear();
        for (int s = 0; s < states; ++s) {
            for (int c = 0; c < classes; ++c)
                m_delta[std::size_t(s) * classes + c] = next[s][c];
            m_outStart[s] = quint32(m_out.size());
            m_out.insert(m_out.end(), outputs[s].begin(), outputs[s].end());
        }
        m_outStart[states] = quint32(m_out.size());
    }

    Hits scan(QStringView text) const
    {
        Hits hits;
        int state = 0;
        const int classes = m_classes;
        for (QChar ch : text) {
            const char16_t u = ch.unicode();
            const int c = u < 128 ? m_class[u] : 0;
            state = m_delta[std::size_t(state) * classes + c];
            const quint32 b = m_outStart[state], e = m_outStart[state + 1];
            for (quint32 i = b; i < e; ++i)
                hits.set(m_out[i]);
        }
        return hits;
    }

private:
    std::vector<QString> m_phrases;
    QHash<QString, Id> m_ids;
    std::array<quint8, 128> m_class{};
    int m_classes = 1;
    std::vector<int> m_delta;
    std::vector<quint32> m_outStart;
    std::vector<Id> m_out;
};

using Hits = Lexicon::Hits;
using List = Lexicon::List;

// How a bounded phrase must stand: a number not touching other digits, a
// phrase that starts a word, or a word of its own.
enum class Boundary { number, wordStart, word };

struct TemplateRule {
    List triggers;
    bool needsAll; // every trigger must occur, not just one
    PhotoshopDocumentTemplate documentTemplate;
};

struct BlendWord {
    PhotoshopBlendMode mode;
    List words; // raw value lower-cased, and with a blank before each capital
};

// The parser's whole vocabulary. Each list keeps the order in which the rules
// name its phrases; the first phrase found decides where the order matters.
struct Vocabulary {
    Lexicon lex;

    List undo = lex.list({u"undo"});
    List redo = lex.list({u"redo"});
    List context = lex.list({
        u"photoshop", u"new document", u"create document", u"create a document", u"new canvas",
        u"blank canvas", u"instagram post", u"instagram square", u"instagram story", u"reels cover",
        u"youtube thumbnail", u"youtube banner", u"facebook cover", u"linkedin banner", u"hd canvas",
        u"4k canvas", u"8x10", u"8 x 10", u"layer", u"group selected", u"solo layer", u"isolate layer",
        u"show all layers", u"unhide all layers", u"color label", u"color tag", u"what layers",
        u"selection", u"mask", u"blend mode", u"align", u"center", u"opacity", u"select subject",
        u"select all", u"copy", u"cut", u"paste", u"fill", u"clipping mask", u"foreground color",
        u"background color", u"solid color", u"drop shadow", u"stroke", u"brightness", u"contrast",
        u"hue", u"saturation", u"exposure", u"vibrance", u"black and white", u"b&w", u"blur",
        u"remove background", u"cut out background", u"mask out background", u"background blur",
        u"soften background", u"darken background", u"background darker", u"vignette",
        u"darken edges", u"edge burn", u"sharpen", u"frequency separation", u"separate frequencies",
        u"dodge and burn", u"dodge & burn", u"d&b", u"retouch", u"smooth skin", u"skin smoothing",
        u"soften skin", u"brighten eyes", u"eyes brighter", u"whiten teeth", u"teeth whiter",
        u"blemish", u"reduce shine", u"skin shine", u"flatten", u"smart object", u"merge", u"lock",
        u"rasterize", u"text", u"resize image", u"image size", u"resize canvas", u"canvas size",
        u"scale", u"crop", u"export", u"save as",
    });

    List whatLayers = lex.list({u"what layers"});
    List status = lex.list({u"status", u"what layer", u"active document"});

    // New documents.
    List newDocumentPhrases = lex.list({u"new document", u"create document", u"create a document",
                                        u"create new document", u"new photoshop document", u"new canvas",
                                        u"blank canvas"});
    List document = lex.list({u"document"});
    List canvas = lex.list({u"canvas"});
    List createNewBlank = lex.list({u"create", u"new", u"blank"});
    List square = lex.list({u"square"});
    List transparent = lex.list({u"transparent"});
    List blackBackground = lex.list({u"black background", u"black canvas"});
    // Document phrases that say "a new document" on their own, without the
    // words new/create/blank; the executor's document test names them too.
    List socialDocument = lex.list({u"ig post", u"ig story", u"channel art"});
    List landscape = lex.list({u"landscape", u"horizontal"});
    std::vector<TemplateRule> templates = {
        {lex.list({u"instagram story", u"ig story", u"reel"}), false, {QStringLiteral("Instagram Story"), 1080, 1920, 72}},
        {lex.list({u"instagram post", u"instagram square", u"ig post"}), false, {QStringLiteral("Instagram Post"), 1080, 1080, 72}},
        {lex.list({u"youtube thumbnail"}), false, {QStringLiteral("YouTube Thumbnail"), 1280, 720, 72}},
        {lex.list({u"youtube banner", u"channel art"}), false, {QStringLiteral("YouTube Banner"), 2560, 1440, 72}},
        {lex.list({u"facebook cover"}), false, {QStringLiteral("Facebook Cover"), 1640, 924, 72}},
        {lex.list({u"linkedin banner"}), false, {QStringLiteral("LinkedIn Banner"), 1584, 396, 72}},
        {lex.list({u"4k"}), false, {QStringLiteral("4K Canvas"), 3840, 2160, 72}},
        {lex.list({u"hd"}), false, {QStringLiteral("HD Canvas"), 1920, 1080, 72}},
        {lex.list({u"1920", u"1080"}), true, {QStringLiteral("HD Canvas"), 1920, 1080, 72}},
        // Turned to 3000 x 2400 when the text says landscape or horizontal.
        {lex.list({u"8x10", u"8 x 10"}), false, {QStringLiteral("8x10 Print"), 2400, 3000, 300}},
    };

    // Layers, selections, masks.
    List list = lex.list({u"list"});
    List layer = lex.list({u"layer"});
    List show = lex.list({u"show"});
    List layerList = lex.list({u"layer list"});
    List selectSubject = lex.list({u"select subject"});
    List invertSelection = lex.list({u"invert selection", u"inverse selection"});
    List deselect = lex.list({u"deselect", u"clear selection"});
    List copy = lex.list({u"copy"});
    List cut = lex.list({u"cut"});
    List paste = lex.list({u"paste"});
    List copyCutTargets = lex.list({u"selection", u"layer", u"photoshop"});
    List pasteTargets = lex.list({u"photoshop", u"layer", u"selection"});
    List clippingMask = lex.list({u"clipping mask"});
    List createMakeAdd = lex.list({u"create", u"make", u"add"});
    List releaseRemove = lex.list({u"release", u"remove"});
    List add = lex.list({u"add"});
    List mask = lex.list({u"mask"});
    List apply = lex.list({u"apply"});
    List duplicate = lex.list({u"duplicate"});
    List deleteRemove = lex.list({u"delete", u"remove"});
    List select = lex.list({u"select"});
    List unlock = lex.list({u"unlock"});
    List lock = lex.list({u"lock"});
    List rasterize = lex.list({u"rasterize"});
    List opacity = lex.list({u"opacity"});
    List blendModeWords = lex.list({u"blend mode"});
    List hide = lex.list({u"hide"});
    List unhide = lex.list({u"unhide"});
    List showAll = lex.list({u"show all layers", u"unhide all layers", u"reveal all layers"});
    List solo = lex.list({u"solo", u"isolate", u"show only"});
    List centre = lex.list({u"center", u"centre"});
    List horizontal = lex.list({u"horizontal"});
    List vertical = lex.list({u"vertical"});
    List align = lex.list({u"align"});
    List left = lex.list({u"left"});
    List right = lex.list({u"right"});
    List top = lex.list({u"top"});
    List bottom = lex.list({u"bottom"});
    List rename = lex.list({u"rename"});
    List labelWords = lex.list({u"label", u"mark", u"color tag"});
    List layerColor = lex.list({u"layer color", u"color label"});

    // Text.
    List addCreateNew = lex.list({u"add", u"create", u"new"});
    List text = lex.list({u"text"});
    List editChangeSet = lex.list({u"edit", u"change", u"set", u"make"});
    List size = lex.list({u"size"});
    List color = lex.list({u"color"});
    List colorWords = lex.list({u"color", u"colour"});

    // Effects, colours, groups, arrangement.
    List dropShadow = lex.list({u"drop shadow"});
    List shadow = lex.list({u"shadow"});
    List stroke = lex.list({u"stroke"});
    List layerOrText = lex.list({u"layer", u"text"});
    List foreground = lex.list({u"foreground"});
    List background = lex.list({u"background"});
    List solidColor = lex.list({u"solid color"});
    List group = lex.list({u"group"});
    List selected = lex.list({u"selected"});
    List groupSelectedPhrases = lex.list({u"group selected layers", u"group selection"});
    List create = lex.list({u"create"});
    List newGroup = lex.list({u"new group"});
    List createNewAdd = lex.list({u"create", u"new", u"add"});
    List bringSend = lex.list({u"bring", u"send"});
    List frontTop = lex.list({u"front", u"top"});
    List backBottom = lex.list({u"back", u"bottom"});
    List up = lex.list({u"up"});
    List down = lex.list({u"down"});
    List move = lex.list({u"move"});
    List smartObject = lex.list({u"smart object"});
    List mergeVisible = lex.list({u"merge visible"});
    List mergeDown = lex.list({u"merge down"});
    List merge = lex.list({u"merge"});
    List flatten = lex.list({u"flatten"});

    // Adjustments and retouching.
    List brightnessContrast = lex.list({u"brightness", u"contrast"});
    List hueSaturation = lex.list({u"hue", u"saturation"});
    List exposure = lex.list({u"exposure"});
    List vibrance = lex.list({u"vibrance"});
    List blackAndWhite = lex.list({u"black and white", u"black & white", u"b&w"});
    List removeBackground = lex.list({u"remove background", u"remove the background", u"cut out background",
                                      u"cut out the background", u"mask out background", u"mask the subject"});
    List backgroundBlur = lex.list({u"blur background", u"blur the background", u"background blur",
                                    u"soften background", u"soften the background"});
    List backgroundDarken = lex.list({u"darken background", u"darken the background", u"make background darker",
                                      u"make the background darker"});
    List vignette = lex.list({u"vignette", u"darken edges", u"darken the edges", u"edge burn"});
    List blur = lex.list({u"gaussian blur", u"blur"});
    List sharpen = lex.list({u"sharpen"});
    List frequencySeparation = lex.list({u"frequency separation", u"separate frequencies"});
    List dodgeAndBurn = lex.list({u"dodge and burn", u"dodge & burn", u"d&b"});
    List portraitRetouch = lex.list({u"retouch this photo", u"retouch photo", u"retouch portrait",
                                     u"portrait retouch", u"polish this portrait", u"polish this photo"});
    List skinSmoothing = lex.list({u"smooth skin", u"skin smoothing", u"soften skin", u"even out skin"});
    List eyeBrighten = lex.list({u"brighten eyes", u"brighten the eyes", u"make eyes brighter", u"enhance eyes"});
    List teethWhitening = lex.list({u"whiten teeth", u"whiten the teeth", u"make teeth whiter", u"brighten teeth"});
    List blemishCleanup = lex.list({u"clean blemishes", u"clean up blemishes", u"remove blemishes",
                                    u"blemish cleanup", u"clean skin"});
    List shineReduction = lex.list({u"reduce shine", u"reduce skin shine", u"reduce forehead shine",
                                    u"remove shine", u"tone down shine"});

    // Canvas, transforms, output.
    List selectAll = lex.list({u"select all"});
    List fill = lex.list({u"fill"});
    List flip = lex.list({u"flip"});
    List rotate = lex.list({u"rotate"});
    List scale = lex.list({u"scale"});
    List pixel = lex.list({u"pixel", u"px"});
    List resizeImage = lex.list({u"resize image", u"image size"});
    List resizeCanvas = lex.list({u"resize canvas", u"canvas size"});
    List crop = lex.list({u"crop"});
    List selection = lex.list({u"selection"});
    List exportSave = lex.list({u"export", u"save"});
    List webp = lex.list({u"webp"});
    List jpgWords = lex.list({u"web", u"jpg", u"jpeg"});
    List png = lex.list({u"png"});
    List psd = lex.list({u"psd"});

    // Blend modes, declaration order.
    std::vector<BlendWord> blendModes = {
        {PhotoshopBlendMode::normal, lex.list({u"normal"})},
        {PhotoshopBlendMode::multiply, lex.list({u"multiply"})},
        {PhotoshopBlendMode::screen, lex.list({u"screen"})},
        {PhotoshopBlendMode::overlay, lex.list({u"overlay"})},
        {PhotoshopBlendMode::softLight, lex.list({u"softlight", u"soft light"})},
        {PhotoshopBlendMode::hardLight, lex.list({u"hardlight", u"hard light"})},
        {PhotoshopBlendMode::colorDodge, lex.list({u"colordodge", u"color dodge"})},
        {PhotoshopBlendMode::colorBurn, lex.list({u"colorburn", u"color burn"})},
        {PhotoshopBlendMode::darken, lex.list({u"darken"})},
        {PhotoshopBlendMode::lighten, lex.list({u"lighten"})},
        {PhotoshopBlendMode::difference, lex.list({u"difference"})},
        {PhotoshopBlendMode::exclusion, lex.list({u"exclusion"})},
        {PhotoshopBlendMode::hue, lex.list({u"hue"})},
        {PhotoshopBlendMode::saturation, lex.list({u"saturation"})},
        {PhotoshopBlendMode::color, lex.list({u"color"})},
        {PhotoshopBlendMode::luminosity, lex.list({u"luminosity"})},
    };

    // Phrases that count only as tokens of their own: a size such as
    // "768x1024" holds the characters of "8x10" but is no print template,
    // "big post" is no "ig post" and "birthday" no "hd".
    struct Bounded {
        Lexicon::Id id;
        Boundary boundary;
    };
    std::vector<Bounded> bounded = {
        {lex.id(u"8x10"), Boundary::number}, {lex.id(u"8 x 10"), Boundary::number},
        {lex.id(u"1920"), Boundary::number}, {lex.id(u"1080"), Boundary::number},
        {lex.id(u"ig post"), Boundary::wordStart}, {lex.id(u"ig story"), Boundary::wordStart},
        {lex.id(u"reel"), Boundary::wordStart}, {lex.id(u"hd"), Boundary::word}, {lex.id(u"4k"), Boundary::word},
    };

    Vocabulary() { lex.build(); }
};

const Vocabulary &vocabulary()
{
    static const Vocabulary v;
    return v;
}

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

// The first occurrence of `phrase` (case-insensitive) that stands as a token
// of its own, or -1. A numeric phrase must not continue a number on either
// side ("768x1024", "8x100", "1.8x10"); a word phrase must start a word, and
// a whole word end one too.
qsizetype boundedIndexOf(QStringView text, QStringView phrase, Boundary boundary, qsizetype from = 0)
{
    const bool numeric = boundary == Boundary::number;
    while (true) {
        const qsizetype at = text.indexOf(phrase, from, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        const qsizetype end = at + phrase.size();
        bool ok = true;
        if (numeric) {
            if (at > 0 && (isAsciiDigit(text[at - 1]) || text[at - 1] == u'.'))
                ok = false;
            if (end < text.size()
                && (isAsciiDigit(text[end])
                    || (text[end] == u'.' && end + 1 < text.size() && isAsciiDigit(text[end + 1]))))
                ok = false;
        } else if (at > 0 && isWordChar(text[at - 1])) {
            ok = false;
        } else if (boundary == Boundary::word && end < text.size() && isWordChar(text[end])) {
            ok = false;
        }
        if (ok)
            return at;
        from = at + 1;
    }
}

// The text with every token-standing occurrence of the phrase taken out.
QString removeBounded(const QString &text, QStringView phrase, Boundary boundary)
{
    QString out;
    qsizetype kept = 0;
    qsizetype at = boundedIndexOf(text, phrase, boundary);
    if (at < 0)
        return text;
    while (at >= 0) {
        out += QStringView(text).sliced(kept, at - kept);
        kept = at + phrase.size();
        at = boundedIndexOf(text, phrase, boundary, kept);
    }
    out += QStringView(text).sliced(kept);
    return out;
}

// Scans normalised text and drops the hits of bounded phrases that only
// occur inside longer tokens.
Hits scanText(QStringView n)
{
    const Vocabulary &v = vocabulary();
    Hits h = v.lex.scan(n);
    for (const auto &b : v.bounded) {
        if (h.test(b.id) && boundedIndexOf(n, v.lex.phrase(b.id), b.boundary) < 0)
            h.reset(b.id);
    }
    return h;
}

// Converts the ASCII digits of a matched number; huge values are dropped.
std::optional<double> toNumber(QStringView digits)
{
    std::string ascii;
    ascii.reserve(std::size_t(digits.size()));
    for (QChar c : digits)
        ascii.push_back(char(c.unicode()));
    double v = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The extent of "-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?" starting at a digit (or at
// a minus sign directly followed by a digit); returns the index just past it.
// Scientific notation is read whole: "1e308" is one number, not 1 and 308.
qsizetype numberEnd(QStringView t, qsizetype start)
{
    qsizetype i = start;
    if (t[i] == u'-')
        ++i;
    while (i < t.size() && isAsciiDigit(t[i]))
        ++i;
    if (i + 1 < t.size() && t[i] == u'.' && isAsciiDigit(t[i + 1])) {
        i += 2;
        while (i < t.size() && isAsciiDigit(t[i]))
            ++i;
    }
    if (i + 1 < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        qsizetype j = i + 1;
        if (t[j] == u'-' || t[j] == u'+')
            ++j;
        if (j < t.size() && isAsciiDigit(t[j])) {
            while (j < t.size() && isAsciiDigit(t[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

struct NumberFound {
    double value = 0;
    qsizetype start = 0;
    qsizetype end = 0;
};

// Walks the numbers of the text the way the pattern
// "(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)\s*%?" finds them, left to right without
// overlap, from `from` on; `visit` returns false to stop. (The optional "\s*%"
// tail never starts a number, so skipping it changes nothing.)
template<typename Visit>
void walkNumbers(QStringView t, qsizetype from, Visit visit)
{
    qsizetype i = from;
    const qsizetype n = t.size();
    while (i < n) {
        const bool minus = t[i] == u'-' && i + 1 < n && isAsciiDigit(t[i + 1]);
        if (!minus && !isAsciiDigit(t[i])) {
            ++i;
            continue;
        }
        const qsizetype end = numberEnd(t, i);
        if (auto v = toNumber(t.sliced(i, end - i))) {
            if (!visit(NumberFound{*v, i, end}))
                return;
        }
        i = end;
    }
}

QList<double> numbersIn(QStringView t, qsizetype limit)
{
    QList<double> out;
    if (limit <= 0)
        return out;
    walkNumbers(t, 0, [&](const NumberFound &f) {
        out.append(f.value);
        return out.size() < limit;
    });
    return out;
}

// "layer 2", "layer #3": the number names a layer, it is no value. A number
// with a unit ("layer 50%", "the layer 20px") is a value all the same.
bool namesALayer(QStringView t, const NumberFound &f)
{
    qsizetype j = f.start;
    while (j > 0 && (t[j - 1] == u' ' || t[j - 1] == u'\t' || t[j - 1] == u'#'))
        --j;
    if (j < 5 || t.sliced(j - 5, 5).compare(u"layer", Qt::CaseInsensitive) != 0)
        return false;
    if (j > 5 && isWordChar(t[j - 6]))
        return false;
    qsizetype k = f.end;
    while (k < t.size() && t[k] == u' ')
        ++k;
    const QStringView after = t.sliced(k);
    if (after.startsWith(u'%') || after.startsWith(u'\u00B0'))
        return false;
    for (const char16_t *unit : {u"px", u"pt", u"pixel", u"point", u"deg"}) {
        if (after.startsWith(QStringView(unit), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// The numbers a command's values come from, from `from` on: a layer's own
// number is left out ("layer 2 opacity 30" sets 30), unless nothing else is
// there to read.
QList<double> valueNumbers(QStringView t, qsizetype limit, qsizetype from = 0, bool orLayerNumbers = true)
{
    QList<double> values, all;
    walkNumbers(t, from, [&](const NumberFound &f) {
        if (all.size() < limit)
            all.append(f.value);
        if (!namesALayer(t, f))
            values.append(f.value);
        return values.size() < limit;
    });
    return values.isEmpty() && orLayerNumbers ? all : values;
}

// The value written after the keyword: "layer 2 opacity 30" gives 30 for
// "opacity". Layer numbers are skipped; none found gives nothing.
std::optional<double> numberAfter(QStringView t, QStringView keyword)
{
    const qsizetype at = t.indexOf(keyword, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const QList<double> found = valueNumbers(t, 1, at + keyword.size(), false);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::optional<double> numberAt(const QList<double> &numbers, qsizetype index)
{
    if (index < numbers.size())
        return numbers.at(index);
    return std::nullopt;
}

std::optional<PhotoshopDocumentTemplate> templateFrom(const Hits &h)
{
    const Vocabulary &v = vocabulary();
    for (const TemplateRule &rule : v.templates) {
        const bool matches = rule.needsAll
            ? std::all_of(rule.triggers.ids.begin(), rule.triggers.ids.end(), [&h](auto id) { return h.test(id); })
            : h.has(rule.triggers);
        if (!matches)
            continue;
        PhotoshopDocumentTemplate t = rule.documentTemplate;
        if (t.name == QLatin1String("8x10 Print") && h.has(v.landscape))
            std::swap(t.width, t.height);
        return t;
    }
    return std::nullopt;
}

// A request the document rule reads as "make a new document" by its words,
// not merely by a template's trigger ("hd", "4k", "reel" are too common to
// open the gate on their own).
bool isDocumentRequestFrom(const Hits &h)
{
    const Vocabulary &v = vocabulary();
    return h.has(v.newDocumentPhrases) || h.has(v.socialDocument)
        || ((h.has(v.document) || h.has(v.canvas)) && h.has(v.createNewBlank));
}

bool isCreateDocumentFrom(const Hits &h)
{
    const Vocabulary &v = vocabulary();
    if (h.has(v.newDocumentPhrases))
        return true;
    if (templateFrom(h))
        return true;
    if (h.has(v.document) && h.has(v.createNewBlank))
        return true;
    return h.has(v.canvas) && h.has(v.createNewBlank);
}

PhotoshopDocumentBackground backgroundFrom(const Hits &h)
{
    const Vocabulary &v = vocabulary();
    if (h.has(v.transparent))
        return PhotoshopDocumentBackground::transparent;
    if (h.has(v.blackBackground))
        return PhotoshopDocumentBackground::black;
    return PhotoshopDocumentBackground::white;
}

std::optional<PhotoshopBlendMode> blendModeFrom(const Hits &h)
{
    for (const BlendWord &w : vocabulary().blendModes) {
        if (h.has(w.words))
            return w.mode;
    }
    return std::nullopt;
}

struct Span {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The first number written directly before "dpi" ("300 dpi", "300dpi"),
// with where it was found so the size reading can leave it out.
std::optional<std::pair<double, Span>> numberBeforeDpi(QStringView t)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = t.indexOf(u"dpi", from, Qt::CaseInsensitive);
        if (at < 0)
            return std::nullopt;
        qsizetype j = at;
        while (j > 0 && (t[j - 1] == u' ' || t[j - 1] == u'\t'))
            --j;
        if (j > 0 && isAsciiDigit(t[j - 1])) {
            qsizetype s = j;
            while (s > 0 && isAsciiDigit(t[s - 1]))
                --s;
            if (s > 1 && t[s - 1] == u'.' && isAsciiDigit(t[s - 2])) {
                s -= 1;
                while (s > 0 && isAsciiDigit(t[s - 1]))
                    --s;
            }
            if (s > 0 && t[s - 1] == u'-')
                --s;
            if (auto v = toNumber(t.sliced(s, numberEnd(t, s) - s)))
                return std::make_pair(*v, Span{s, at + 3});
        }
        from = at + 3;
    }
}

PhotoshopCommand createDocumentCommand(const QString &trimmed, const Hits &h)
{
    const Vocabulary &v = vocabulary();
    const std::optional<PhotoshopDocumentTemplate> tmpl = templateFrom(h);

    // The size is read from the text without the parts that are not sizes:
    // the print template's own "8x10" and a "300 dpi" resolution.
    QString sizeText = trimmed;
    std::optional<double> resolution = PhotoshopCommandParser::value(QStringLiteral("resolution"), trimmed);
    if (!resolution)
        resolution = PhotoshopCommandParser::value(QStringLiteral("dpi"), trimmed);
    if (!resolution) {
        if (auto before = numberBeforeDpi(trimmed)) {
            resolution = before->first;
            sizeText.remove(before->second.start, before->second.end - before->second.start);
        }
    }
    // Only the template's own token goes: "768x1024" keeps its digits.
    sizeText = removeBounded(sizeText, u"8x10", Boundary::number);
    sizeText = removeBounded(sizeText, u"8 x 10", Boundary::number);

    const PhotoshopDimensions d = PhotoshopCommandParser::dimensions(sizeText);
    const QList<double> numbers = numbersIn(sizeText, 1);
    const bool isSquare = h.has(v.square);

    std::optional<double> width, height;
    if (isSquare && !numbers.isEmpty()) {
        width = d.width ? d.width : numbers.first();
        height = d.height ? d.height : numbers.first();
    } else {
        width = d.width ? *d.width : (tmpl ? tmpl->width : 1080.0);
        height = d.height ? *d.height : (tmpl ? tmpl->height : (isSquare ? *width : 1080.0));
    }

    std::optional<QString> name = PhotoshopCommandParser::quotedText(trimmed);
    if (!name)
        name = PhotoshopCommandParser::trailingText(trimmed, {QStringLiteral(" named "), QStringLiteral(" called ")});
    if (!name && tmpl)
        name = tmpl->name;

    if (!resolution)
        resolution = tmpl ? tmpl->resolution : 72.0;

    return PhotoshopCommand::createDocument(name, width, height, resolution, backgroundFrom(h));
}

// "mask" or "masks" as a word of its own ("masked layer" is a layer).
bool mentionsMask(const QString &n)
{
    static const QRegularExpression word(QStringLiteral(R"(\bmasks?\b)"));
    return n.contains(word);
}

const QStringList &namedCalled()
{
    static const QStringList m{QStringLiteral(" named "), QStringLiteral(" called ")};
    return m;
}

} // namespace

QString PhotoshopCommandParser::normalized(const QString &text)
{
    QString n = text.trimmed().toLower();
    n.replace(u'-', u' ');
    return n;
}

QList<double> PhotoshopCommandParser::allNumbers(const QString &text)
{
    return numbersIn(text, std::numeric_limits<qsizetype>::max());
}

std::optional<double> PhotoshopCommandParser::value(const QString &marker, const QString &text)
{
    // Same result as the first match of marker + "\D*?(-?\d+(?:\.\d+)?)": if the
    // first occurrence of the marker has no digit after it, no later one has.
    if (marker.isEmpty())
        return numberAt(numbersIn(text, 1), 0);
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + marker.size();
    qsizetype d = from;
    while (d < text.size() && !isAsciiDigit(text[d]))
        ++d;
    if (d >= text.size())
        return std::nullopt;
    const qsizetype start = (d > from && text[d - 1] == u'-') ? d - 1 : d;
    const QStringView t(text);
    return toNumber(t.sliced(start, numberEnd(t, start) - start));
}

namespace {
// Text in double quotes, or in single quotes that stand apart from words (so
// the apostrophes of "don't" and "layer's" quote nothing); a backslash
// escapes a quote or a backslash inside.
const QRegularExpression &quotedPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"re("((?:[^"\\]++|\\[\s\S])++)"|(?<![\p{L}\p{N}])'((?:[^'\\]++|\\[\s\S])++)'(?![\p{L}\p{N}]))re"));
    return pattern;
}

QString unescapeQuoted(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'"' || s[i + 1] == u'\'' || s[i + 1] == u'\\'))
            ++i;
        out.append(s[i]);
    }
    return out;
}
} // namespace

std::optional<QString> PhotoshopCommandParser::quotedText(const QString &text)
{
    const QRegularExpressionMatch m = quotedPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return unescapeQuoted(m.capturedView(m.capturedStart(1) >= 0 ? 1 : 2));
}

QString PhotoshopCommandParser::commandPart(const QString &text)
{
    QString out = text;
    out.replace(quotedPattern(), QStringLiteral(" "));
    qsizetype cut = -1;
    for (const char16_t *marker : {u" called ", u" named ", u" saying ", u" with text "}) {
        const qsizetype at = out.indexOf(QStringView(marker), 0, Qt::CaseInsensitive);
        if (at >= 0 && (cut < 0 || at < cut))
            cut = at;
    }
    if (cut >= 0)
        out.truncate(cut);
    return out;
}

std::optional<QString> PhotoshopCommandParser::trailingText(const QString &text, const QStringList &markers)
{
    static const QString trimSet = QStringLiteral(" .,!?\n\t\"'");
    for (const QString &marker : markers) {
        if (marker.isEmpty())
            continue;
        const qsizetype at = text.lastIndexOf(marker, -1, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        QStringView rest = QStringView(text).sliced(at + marker.size());
        while (!rest.isEmpty() && trimSet.contains(rest.front()))
            rest = rest.sliced(1);
        while (!rest.isEmpty() && trimSet.contains(rest.back()))
            rest.chop(1);
        if (!rest.isEmpty())
            return rest.toString();
    }
    return std::nullopt;
}

PhotoshopDimensions PhotoshopCommandParser::dimensions(const QString &text)
{
    const QList<double> numbers = numbersIn(text, 2);
    const auto has = [&](const char16_t *word) { return text.contains(QStringView(word), Qt::CaseInsensitive); };
    if (has(u" x ") && numbers.size() >= 2)
        return {numbers.at(0), numbers.at(1)};
    if (has(u"wide") || has(u"width"))
        return {numberAt(numbers, 0), std::nullopt};
    if (has(u"tall") || has(u"height"))
        return {std::nullopt, numberAt(numbers, 0)};
    if (numbers.size() >= 2)
        return {numbers.at(0), numbers.at(1)};
    return {};
}

std::optional<double> PhotoshopCommandParser::textSize(const QString &text)
{
    if (auto v = value(QStringLiteral("size"), text))
        return v;
    if (text.contains(u"pt", Qt::CaseInsensitive) || text.contains(u"point", Qt::CaseInsensitive))
        return numberAt(numbersIn(text, 1), 0);
    return std::nullopt;
}

std::optional<PhotoshopBlendMode> PhotoshopCommandParser::blendMode(const QString &text)
{
    return blendModeFrom(vocabulary().lex.scan(text.toLower()));
}

PhotoshopDocumentBackground PhotoshopCommandParser::documentBackground(const QString &text)
{
    return backgroundFrom(scanText(normalized(text)));
}

std::optional<PhotoshopDocumentTemplate> PhotoshopCommandParser::documentTemplate(const QString &text)
{
    return templateFrom(scanText(normalized(text)));
}

bool PhotoshopCommandParser::isCreateDocumentCommand(const QString &text)
{
    return isCreateDocumentFrom(scanText(normalized(text)));
}

bool PhotoshopCommandParser::mentionsPhotoshopContext(const QString &text)
{
    const Vocabulary &v = vocabulary();
    return isDocumentRequestFrom(scanText(normalized(commandPart(text)))) || scanText(normalized(text)).has(v.context);
}

bool PhotoshopCommandParser::namesPhotoshopOperation(const QString &text)
{
    const Vocabulary &v = vocabulary();
    const QString n = normalized(commandPart(text));
    const Hits h = scanText(n);
    if (isDocumentRequestFrom(h))
        return true;
    // Whole words only ("layers" counts, "clock" is no "lock", "cute" no "cut").
    for (const auto id : v.context.ids) {
        if (!h.test(id))
            continue;
        const QString phrase = v.lex.phrase(id);
        qsizetype from = 0;
        while (true) {
            const qsizetype at = boundedIndexOf(n, phrase, Boundary::wordStart, from);
            if (at < 0)
                break;
            qsizetype end = at + phrase.size();
            if (end < n.size() && n[end] == u's')
                ++end;
            if (end >= n.size() || !isWordChar(n[end]))
                return true;
            from = at + 1;
        }
    }
    return false;
}

const QStringList &PhotoshopCommandParser::photoshopContextPhrases()
{
    static const QStringList phrases = [] {
        QStringList out;
        const Vocabulary &v = vocabulary();
        for (auto id : v.context.ids)
            out.append(v.lex.phrase(id));
        return out;
    }();
    return phrases;
}

// ---------------------------------------------------------------------------
// The rules, by family. Each family reader looks at one request and either
// decides (a command) or passes (nothing); parse() asks the families in a
// fixed order and the first that decides wins. The order is the order in
// which rules of different families give way to each other, so a new phrasing
// goes into its family's reader (and its words into that family's part of the
// Vocabulary), and the table below changes only for a new family.
// ---------------------------------------------------------------------------
namespace {

using C = PhotoshopCommand;
using Case = PhotoshopCommandCase;

// One request as every rule sees it.
struct Request {
    const Vocabulary &v;
    // The text as typed, trimmed: names, quoted text and numbers are read here.
    QString trimmed;
    // Normalised, without names and quotes: keywords are looked for here only,
    // so "a new layer called Shadows" asks for a layer, not for a shadow.
    QString n;
    Hits h;
    // The first two numbers of the text as typed, a layer's own number left
    // out when there are others.
    std::optional<double> first;
    std::optional<double> second;
    // "group selected layers named X" contains "select" too; it is a group
    // request, which both the layer and the group family must know.
    bool groupsSelection = false;

    explicit Request(const QString &text)
        : v(vocabulary())
        , trimmed(text.trimmed())
        , n(PhotoshopCommandParser::normalized(PhotoshopCommandParser::commandPart(trimmed)))
        , h(scanText(n))
    {
        const QList<double> numbers = valueNumbers(trimmed, 2);
        first = numberAt(numbers, 0);
        second = numberAt(numbers, 1);
        groupsSelection = (has(v.group) && has(v.selected)) || has(v.groupSelectedPhrases);
    }

    bool has(const List &l) const { return h.has(l); }
};

using Reading = std::optional<PhotoshopCommand>;
using FamilyReader = Reading (*)(const Request &);

// Undo and redo are read before anything else, even without a Photoshop word.
Reading readHistory(const Request &r)
{
    if (r.has(r.v.undo))
        return C(Case::undo);
    if (r.has(r.v.redo))
        return C(Case::redo);
    return std::nullopt;
}

// The gate looks at the whole text (a layer's name may be the only Photoshop
// word); a request the document rule reads as a new document is about
// Photoshop even when it names no other Photoshop word ("new square canvas 500").
bool passesContextGate(const Request &r)
{
    return isDocumentRequestFrom(r.h)
        || scanText(PhotoshopCommandParser::normalized(r.trimmed)).has(r.v.context);
}

// Questions about the open file come before the new-document rule: "what
// layers are in the new document" asks, it creates nothing.
Reading readQuestions(const Request &r)
{
    if (r.has(r.v.whatLayers))
        return C(Case::listLayers);
    if (r.has(r.v.status))
        return C(Case::getStatus);
    return std::nullopt;
}

Reading readNewDocument(const Request &r)
{
    if (isCreateDocumentFrom(r.h))
        return createDocumentCommand(r.trimmed, r.h);
    return std::nullopt;
}

Reading readLayerList(const Request &r)
{
    const Vocabulary &v = r.v;
    if ((r.has(v.list) && r.has(v.layer)) || (r.has(v.show) && r.has(v.layerList)))
        return C(Case::listLayers);
    return std::nullopt;
}

// Selections and the clipboard.
Reading readSelection(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.selectSubject))
        return C(Case::selectSubject);
    if (r.has(v.invertSelection))
        return C(Case::invertSelection);
    if (r.has(v.deselect))
        return C(Case::deselect);
    if (r.has(v.copy) && r.has(v.copyCutTargets))
        return C(Case::copySelection);
    if (r.has(v.cut) && r.has(v.copyCutTargets))
        return C(Case::cutSelection);
    if (r.has(v.paste) && r.has(v.pasteTargets))
        return C(Case::paste);
    return std::nullopt;
}

Reading readMasks(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.clippingMask) && r.has(v.createMakeAdd))
        return C(Case::createClippingMask);
    if (r.has(v.clippingMask) && r.has(v.releaseRemove))
        return C(Case::releaseClippingMask);
    if (r.has(v.add) && r.has(v.mask))
        return C(Case::addLayerMask);
    if (r.has(v.apply) && r.has(v.mask))
        return C(Case::applyLayerMask);
    return std::nullopt;
}

// Whole layers: duplicate, delete, pick by name, lock, rasterize.
Reading readLayerOperations(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.duplicate) && r.has(v.layer))
        return C(Case::duplicateActiveLayer);
    // "remove the layer mask" is about the mask: the layer stays.
    if (r.has(v.deleteRemove) && r.has(v.layer) && !mentionsMask(r.n))
        return C(Case::deleteActiveLayer);
    if (r.has(v.select) && r.has(v.layer) && !r.groupsSelection) {
        if (auto name = PhotoshopCommandParser::trailingText(
                r.trimmed, {QStringLiteral(" named "), QStringLiteral(" called "), QStringLiteral(" layer ")}))
            return C::selectLayer(*name);
    }
    if (r.has(v.unlock) && r.has(v.layer))
        return C(Case::unlockLayer);
    if (r.has(v.lock) && r.has(v.layer))
        return C(Case::lockLayer);
    if (r.has(v.rasterize) && r.has(v.layer))
        return C(Case::rasterizeLayer);
    return std::nullopt;
}

Reading readAlignment(const Request &r);

// The active layer's own properties: opacity, blend mode, visibility,
// position on the canvas, name and colour label.
Reading readLayerProperties(const Request &r)
{
    const Vocabulary &v = r.v;
    // The number after "opacity" is the opacity; out of range it is brought
    // to 0 or 100, and the command says so.
    if (r.has(v.opacity)) {
        if (const auto opacity = numberAfter(r.trimmed, u"opacity"); opacity || r.first)
            return C::setLayerOpacity(opacity ? *opacity : *r.first);
    }
    if (r.has(v.blendModeWords)) {
        if (auto mode = blendModeFrom(r.h))
            return C::setBlendMode(*mode);
    }
    // "unhide all layers" belongs to the next rule, not to hiding.
    if (r.has(v.hide) && r.has(v.layer) && !r.has(v.unhide))
        return C::setLayerVisibility(false);
    if (r.has(v.showAll))
        return C(Case::showAllLayers);
    if (r.has(v.solo) && r.has(v.layer))
        return C(Case::soloActiveLayer);
    if (r.has(v.show) && r.has(v.layer))
        return C::setLayerVisibility(true);
    if (auto aligned = readAlignment(r))
        return aligned;
    if (r.has(v.rename) && r.has(v.layer)) {
        if (auto name = PhotoshopCommandParser::trailingText(r.trimmed, {QStringLiteral(" to "), QStringLiteral(" as ")}))
            return C::renameActiveLayer(*name);
    }
    if ((r.has(v.labelWords) && r.has(v.layer)) || r.has(v.layerColor)) {
        if (auto label = parseLayerColorLabel(r.n))
            return C::setLayerColorLabel(*label);
    }
    return std::nullopt;
}

// "center the layer" centres both ways unless one direction is named; "align
// the layer" needs an edge or a direction.
Reading readAlignment(const Request &r)
{
    const Vocabulary &v = r.v;
    using A = PhotoshopLayerAlignment;
    if (r.has(v.centre) && r.has(v.layer)) {
        if (r.has(v.horizontal))
            return C::alignLayer(A::horizontalCenter);
        if (r.has(v.vertical))
            return C::alignLayer(A::verticalCenter);
        return C::alignLayer(A::center);
    }
    if (r.has(v.align) && r.has(v.layer)) {
        if (r.has(v.left))
            return C::alignLayer(A::left);
        if (r.has(v.right))
            return C::alignLayer(A::right);
        if (r.has(v.top))
            return C::alignLayer(A::top);
        if (r.has(v.bottom))
            return C::alignLayer(A::bottom);
        if (r.has(v.horizontal))
            return C::alignLayer(A::horizontalCenter);
        if (r.has(v.vertical))
            return C::alignLayer(A::verticalCenter);
    }
    return std::nullopt;
}

Reading readText(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.addCreateNew) && r.has(v.text)) {
        std::optional<QString> body = PhotoshopCommandParser::quotedText(r.trimmed);
        if (!body)
            body = PhotoshopCommandParser::trailingText(
                r.trimmed, {QStringLiteral(" saying "), QStringLiteral(" with text "), QStringLiteral(" text ")});
        if (body)
            return C::createTextLayer(*body, PhotoshopCommandParser::textSize(r.trimmed));
    }
    if (r.has(v.editChangeSet) && r.has(v.text)) {
        if (r.has(v.size)) {
            if (const auto size = numberAfter(r.trimmed, u"size"); size || r.first)
                return C::setTextSize(size ? *size : *r.first);
        }
        // A colour request never rewrites the text: a colour that is not one
        // of the named ones ("#ff0000", "purple") yields no command here, and
        // the request goes on to the text assistant.
        if (r.has(v.colorWords)) {
            if (const auto colour = parseColor(r.n))
                return C::setTextColor(*colour);
        } else {
            std::optional<QString> body = PhotoshopCommandParser::quotedText(r.trimmed);
            if (!body)
                body = PhotoshopCommandParser::trailingText(r.trimmed, {QStringLiteral(" to "), QStringLiteral(" as ")});
            if (body)
                return C::editTextLayer(*body);
        }
    }
    return std::nullopt;
}

// Layer effects and the colours of the tools.
Reading readEffectsAndColours(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.dropShadow) || (r.has(v.shadow) && r.has(v.layer)))
        return C(Case::addDropShadow);
    if (r.has(v.stroke) && r.has(v.layerOrText))
        return C::addStroke(parseColor(r.n).value_or(PhotoshopColor::white), r.first);
    if (r.has(v.foreground) && r.has(v.color)) {
        if (auto colour = parseColor(r.n))
            return C::setForegroundColor(*colour);
    }
    if (r.has(v.background) && r.has(v.color)) {
        if (auto colour = parseColor(r.n))
            return C::setBackgroundColor(*colour);
    }
    if (r.has(v.solidColor) && r.has(v.layer)) {
        if (auto colour = parseColor(r.n))
            return C::createSolidColorLayer(*colour);
    }
    return std::nullopt;
}

// New layers and groups.
Reading readNewLayersAndGroups(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.groupsSelection)
        return C::groupSelectedLayers(PhotoshopCommandParser::trailingText(
            r.trimmed, {QStringLiteral(" named "), QStringLiteral(" called "), QStringLiteral(" as ")}));
    if ((r.has(v.create) && r.has(v.group)) || r.has(v.newGroup))
        return C::createGroup(PhotoshopCommandParser::trailingText(r.trimmed, namedCalled()));
    if (r.has(v.createNewAdd) && r.has(v.layer))
        return C::createLayer(PhotoshopCommandParser::trailingText(r.trimmed, namedCalled()));
    return std::nullopt;
}

// The layer stack: order, smart objects, merging.
Reading readStack(const Request &r)
{
    const Vocabulary &v = r.v;
    using D = PhotoshopLayerMoveDirection;
    if (r.has(v.bringSend) && r.has(v.layer)) {
        if (r.has(v.frontTop))
            return C::moveActiveLayer(D::front);
        if (r.has(v.backBottom))
            return C::moveActiveLayer(D::back);
    }
    if (r.has(v.move) && r.has(v.layer)) {
        if (r.has(v.frontTop))
            return C::moveActiveLayer(D::front);
        if (r.has(v.backBottom))
            return C::moveActiveLayer(D::back);
        if (r.has(v.up))
            return C::moveActiveLayer(D::up);
        if (r.has(v.down))
            return C::moveActiveLayer(D::down);
    }
    if (r.has(v.smartObject))
        return C(Case::convertToSmartObject);
    if (r.has(v.mergeVisible))
        return C(Case::mergeVisible);
    if (r.has(v.mergeDown) || (r.has(v.merge) && r.has(v.layer)))
        return C(Case::mergeDown);
    if (r.has(v.flatten))
        return C(Case::flattenImage);
    return std::nullopt;
}

Reading readAdjustments(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.brightnessContrast))
        return C::brightnessContrast(PhotoshopCommandParser::value(QStringLiteral("brightness"), r.trimmed),
                                     PhotoshopCommandParser::value(QStringLiteral("contrast"), r.trimmed));
    if (r.has(v.hueSaturation))
        return C::hueSaturation(PhotoshopCommandParser::value(QStringLiteral("hue"), r.trimmed),
                                PhotoshopCommandParser::value(QStringLiteral("saturation"), r.trimmed),
                                PhotoshopCommandParser::value(QStringLiteral("lightness"), r.trimmed));
    if (r.has(v.exposure))
        return C::exposure(r.first);
    if (r.has(v.vibrance))
        return C::vibrance(r.first);
    if (r.has(v.blackAndWhite))
        return C(Case::blackAndWhite);
    return std::nullopt;
}

// Work on the background behind the subject, and the frame's edges.
Reading readBackground(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.removeBackground))
        return C(Case::removeBackground);
    if (r.has(v.backgroundBlur))
        return C::backgroundBlur(r.first.value_or(18));
    if (r.has(v.backgroundDarken))
        return C(Case::backgroundDarken);
    if (r.has(v.vignette))
        return C(Case::vignette);
    return std::nullopt;
}

Reading readFilters(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.blur))
        return C::gaussianBlur(r.first.value_or(8));
    if (r.has(v.sharpen))
        return C(Case::sharpen);
    if (r.has(v.frequencySeparation))
        return C::frequencySeparation(r.first.value_or(8));
    return std::nullopt;
}

Reading readRetouch(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.dodgeAndBurn))
        return C(Case::dodgeAndBurn);
    if (r.has(v.portraitRetouch))
        return C(Case::portraitRetouch);
    if (r.has(v.skinSmoothing))
        return C::skinSmoothing(r.first.value_or(6));
    if (r.has(v.eyeBrighten))
        return C(Case::eyeBrighten);
    if (r.has(v.teethWhitening))
        return C(Case::teethWhitening);
    if (r.has(v.blemishCleanup))
        return C(Case::blemishCleanup);
    if (r.has(v.shineReduction))
        return C(Case::shineReduction);
    return std::nullopt;
}

// Whole-canvas work: select all, fill, transforms, sizes, crop.
Reading readCanvas(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.selectAll))
        return C(Case::selectAll);
    if (r.has(v.fill)) {
        if (auto fill = parseFill(r.n))
            return C::fill(*fill);
    }
    if (r.has(v.flip)) {
        if (r.has(v.horizontal))
            return C(Case::flipHorizontal);
        if (r.has(v.vertical))
            return C(Case::flipVertical);
    }
    if (r.has(v.rotate) && r.first)
        return C::rotate(*r.first);
    if (r.has(v.scale) && r.first)
        return C::scale(*r.first);
    if (r.has(v.move) && r.has(v.pixel) && r.first && r.second)
        return C::move(*r.first, *r.second);
    if (r.has(v.resizeImage)) {
        const PhotoshopDimensions d = PhotoshopCommandParser::dimensions(r.trimmed);
        if (d.width || d.height)
            return C::resizeImage(d.width, d.height);
    }
    if (r.has(v.resizeCanvas)) {
        const PhotoshopDimensions d = PhotoshopCommandParser::dimensions(r.trimmed);
        if (d.width || d.height)
            return C::resizeCanvas(d.width, d.height);
    }
    if (r.has(v.crop) && r.has(v.selection))
        return C(Case::cropToSelection);
    return std::nullopt;
}

// Export or save in a named format; "save" alone names no format and decides
// nothing.
Reading readExport(const Request &r)
{
    const Vocabulary &v = r.v;
    if (!r.has(v.exportSave))
        return std::nullopt;
    if (r.has(v.webp))
        return C::exportDocument(PhotoshopExportFormat::webp, std::nullopt);
    if (r.has(v.jpgWords))
        return C::exportDocument(PhotoshopExportFormat::jpg, std::nullopt);
    if (r.has(v.png))
        return C::exportDocument(PhotoshopExportFormat::png, std::nullopt);
    if (r.has(v.psd))
        return C::exportDocument(PhotoshopExportFormat::psd, std::nullopt);
    return std::nullopt;
}

// The families behind the context gate, in the order they give way to each
// other: an earlier family's rule wins over a later one's.
constexpr FamilyReader familyReaders[] = {
    readQuestions,
    readNewDocument,
    readLayerList,
    readSelection,
    readMasks,
    readLayerOperations,
    readLayerProperties,
    readText,
    readEffectsAndColours,
    readNewLayersAndGroups,
    readStack,
    readAdjustments,
    readBackground,
    readFilters,
    readRetouch,
    readCanvas,
    readExport,
};

} // namespace

std::optional<PhotoshopCommand> PhotoshopCommandParser::parse(const QString &text)
{
    const Request request(text);
    if (auto command = readHistory(request))
        return command;
    if (!passesContextGate(request))
        return std::nullopt;
    for (FamilyReader read : familyReaders) {
        if (auto command = read(request))
            return command;
    }
    return std::nullopt;
}

const QStringList &PhotoshopCommandParser::vocabularyPhrases()
{
    static const QStringList phrases = [] {
        const auto &all = vocabulary().lex.phrases();
        return QStringList(all.begin(), all.end());
    }();
    return phrases;
}
