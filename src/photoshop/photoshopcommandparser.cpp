#include "photoshopcommandparser.h"

#include "photoshopactioncatalogue.h"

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
    static constexpr int maxPhrases = 1024;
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

    List undo = lex.list({u"undo", u"undid", u"go back a step", u"step back", u"take that back",
                          u"revert the last"});
    // "go back" is an undo only with steps ("go back two steps"); alone it is
    // as likely about a web page or an app.
    List goBack = lex.list({u"go back"});
    List stepWords = lex.list({u"step", u"time", u"change", u"edit", u"thing"});
    List twice = lex.list({u"twice"});
    List redo = lex.list({u"redo"});

    // A question asks for an answer, never for an edit ("why is it blurry?",
    // "how do I add a mask?"): questions go to the text assistant.
    List questionPhrases = lex.list({u"how do i", u"how can i", u"how to ", u"how would i", u"how should i",
                                     u"what is a", u"what is the difference", u"what does", u"what's a",
                                     u"whats a", u"is there a way", u"tell me how", u"tell me why",
                                     u"explain", u"difference between", u"what happens", u"should i"});
    // First words that open a question; a request opens with a verb or a
    // "can you"/"please".
    List questionStarts = lex.list({u"why", u"how", u"what", u"whats", u"which", u"when", u"where", u"who",
                                    u"whose", u"does", u"did", u"is", u"are", u"was", u"were", u"isnt",
                                    u"arent", u"doesnt", u"should", u"explain", u"can i", u"could i",
                                    u"do i", u"do you", u"do we"});
    // First words of a remark about the picture rather than a request ("I
    // love the blur", "it's fine now"); such a sentence is an edit only with
    // one of the request words.
    List remarkStarts = lex.list({u"i", u"im", u"ive", u"we", u"my", u"our", u"its", u"thats", u"theres",
                                  u"they", u"he", u"she", u"this is", u"that is", u"it is", u"it looks",
                                  u"it was", u"yesterday", u"anyway"});
    List requestCues = lex.list({u"please", u"want", u"need", u"like to", u"d like", u"wish", u"should be",
                                 u"could you", u"can you", u"would you", u"let's", u"lets ", u"have to",
                                 u"too ", u"try "});
    // Things of the desktop, not of a picture: a sentence about them is no
    // edit even when it holds an edit word ("move the window 100 px left").
    List desktopObjects = lex.list({u"window", u"browser", u"tab", u"desktop", u"folder", u"email", u"e mail",
                                    u"inbox", u"message", u"field", u"button", u"volume", u"music", u"song",
                                    u"playlist", u"spotify", u"wifi", u"bluetooth", u"mouse", u"cursor",
                                    u"keyboard", u"password", u"website", u"url", u"link", u"safari",
                                    u"chrome", u"firefox", u"finder", u"terminal", u"notification",
                                    u"search bar", u"search box", u"address bar", u"app", u"weather",
                                    u"calendar", u"meeting", u"joke"});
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
    // Everyday words for pictures and edits: KelvoPS only edits images, so an
    // edit needs no "layer" or "Photoshop" to be one. These open the gate
    // only; each rule still needs its own words.
    List everyday = lex.list({
        u"image", u"photo", u"picture", u"pic", u"canvas", u"face", u"teeth", u"tooth", u"eyes", u"skin",
        u"colors", u"colours", u"colour", u"color", u"rotate", u"flip", u"mirror", u"hide", u"unhide", u"centre",
        u"deselect", u"unselect", u"duplicate", u"pixel", u"px", u"font", u"outline", u"transparent",
        u"see through", u"opaque", u"bright", u"dark", u"dim", u"light", u"saturate", u"saturation", u"grayscale", u"greyscale",
        u"monochrome", u"invert", u"noise", u"grain", u"shine", u"shiny", u"oily", u"blemish", u"spots", u"acne",
        u"pimple", u"sharper", u"crisp", u"resize", u"png", u"jpg", u"jpeg", u"webp", u"psd", u"subject",
        u"degree", u"upside down", u"feather", u"words", u"letters", u"caption", u"title", u"headline",
        u"vivid", u"colorful", u"colourful", u"muted", u"pop", u"exposure", u"soften", u"smooth", u"whiten",
        u"whiter", u"blend", u"bigger", u"smaller", u"half", u"double", u"square", u"aspect", u"connected",
        u"plugin", u"plug in", u"auto tone", u"auto contrast", u"auto color", u"auto colour", u"auto level",
        u"undo", u"type ", u"write ", u"font", u"shadow", u"background", u"group", u"foreground", u"opacity",
        u"fade", u"punch",
    });
    // Things of a picture and words only image editing uses: what a desktop
    // command never takes as its object.
    List pictureNouns = lex.list({u"image", u"photo", u"picture", u"pic", u"canvas", u"subject", u"face",
                                  u"teeth", u"skin", u"eyes", u"foreground", u"font", u"transparent", u"opacity",
                                  u"grayscale", u"greyscale", u"monochrome", u"blemish", u"vignette", u"deselect",
                                  u"unselect", u"px", u"pixel", u"pixels"});
    // Stands for the picture or layer being edited: "hide it", "copy that".
    List pronoun = lex.list({u"it", u"this", u"that", u"them", u"everything", u"her", u"his", u"him"});

    List whatLayers = lex.list({u"what layers"});
    List status = lex.list({u"status", u"what layer", u"active document"});
    // "is Photoshop connected", "is the plug-in running".
    List connectionWords = lex.list({u"connected", u"connection", u"running", u"online", u"working"});
    List connectionTargets = lex.list({u"photoshop", u"plugin", u"plug in", u"bridge"});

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
    List selectSubject = lex.list({u"select subject", u"select the subject", u"select the main subject",
                                   u"select the person", u"grab the subject", u"pick out the subject",
                                   u"select the model", u"select her", u"select him"});
    List invertSelection = lex.list({u"invert selection", u"inverse selection", u"invert the selection",
                                     u"select inverse", u"select the inverse", u"reverse the selection"});
    List deselect = lex.list({u"deselect", u"clear selection", u"unselect", u"select none",
                              u"clear the selection", u"drop the selection", u"get rid of the selection",
                              u"remove the selection", u"cancel the selection", u"lose the selection"});
    List clearPixels = lex.list({u"delete the selection", u"erase the selection", u"delete the selected",
                                 u"erase the selected", u"clear the selected", u"delete what's selected",
                                 u"delete whats selected", u"clear selected pixels", u"delete selected pixels"});
    List featherWords = lex.list({u"feather"});
    List expandWords = lex.list({u"expand the selection", u"grow the selection", u"expand selection",
                                 u"grow selection"});
    List contractWords = lex.list({u"contract the selection", u"shrink the selection", u"contract selection",
                                   u"shrink selection"});
    List duplicatePhrases = lex.list({u"make a copy of", u"a copy of this", u"a copy of the", u"copy of the layer"});
    List cutOut = lex.list({u"cut out"});
    List renamePhrases = lex.list({u"rename", u"call this layer", u"call the layer", u"name this layer",
                                   u"name the layer", u"layer name to", u"change the name"});
    List copy = lex.list({u"copy"});
    List cut = lex.list({u"cut"});
    List paste = lex.list({u"paste"});
    List copyCutTargets = lex.list({u"selection", u"layer", u"photoshop", u"selected"});
    // A layer named by its place in the stack is not the active one: the
    // edit would land on the wrong layer, so such requests are not read.
    List otherLayer = lex.list({u"top layer", u"bottom layer", u"layer below", u"layer above", u"next layer",
                                u"previous layer", u"other layer", u"first layer", u"last layer",
                                u"layer underneath", u"layer beneath", u"lower layer", u"upper layer"});
    // Layers people name by what they hold: "bring the text to the front".
    List layerObjects = lex.list({u"text", u"title", u"headline", u"caption", u"logo"});
    List theseLayers = lex.list({u"these layers", u"those layers", u"the selected layers"});
    List deleteWords = lex.list({u"delete", u"remove", u"get rid of", u"trash"});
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
    List blendModeWords = lex.list({u"blend mode", u"blending", u"blend it", u"blend the"});
    // Mode names no sentence uses for anything else, read without "blend":
    // "set the layer to multiply".
    List plainBlendModes = lex.list({u"multiply", u"screen", u"overlay", u"soft light", u"hard light",
                                     u"color dodge", u"color burn", u"difference", u"exclusion", u"luminosity"});
    List setTo = lex.list({u"set", u"change", u"switch", u"make", u"put", u"turn"});
    // "50% transparent" is 50% opacity; "see-through" alone is half.
    List transparentWords = lex.list({u"transparent", u"see through", u"translucent"});
    List opaqueWords = lex.list({u"opaque"});
    List halfWords = lex.list({u"half", u"semi", u"partly", u"partially", u"a bit", u"slightly", u"see through"});
    List fullyWords = lex.list({u"fully", u"completely", u"totally", u"entirely"});
    List invisible = lex.list({u"invisible"});
    List fade = lex.list({u"fade"});
    List visibleWords = lex.list({u"visible"});
    List centrePronoun = lex.list({u"center it", u"center this", u"center that", u"centre it", u"centre this",
                                   u"centre that", u"in the middle of the canvas", u"center on the canvas"});
    List hide = lex.list({u"hide", u"turn off"});
    List unhide = lex.list({u"unhide"});
    List showAll = lex.list({u"show all layers", u"unhide all layers", u"reveal all layers", u"show all the layers",
                             u"unhide all the layers", u"show every layer", u"unhide everything"});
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
    // What people call the text of a text layer.
    List textWords = lex.list({u"text", u"font", u"lettering", u"words", u"letters", u"type", u"title",
                               u"headline", u"caption"});
    // "type Summer Sale", "write Grand Opening", "put the words ... on it".
    List writeStarts = lex.list({u"type", u"write", u"put the words", u"add the words", u"add the word",
                                 u"put the word", u"add a caption", u"add a title", u"add a headline",
                                 u"add a heading", u"add the title", u"add the caption", u"add the headline",
                                 u"add a subtitle", u"add the subtitle", u"add the heading"});
    List intoField = lex.list({u"into", u"field", u"box", u"bar", u"terminal", u"document", u"email"});
    List pointUnits = lex.list({u"pt", u"point"});
    List bigLetters = lex.list({u"big letters", u"large letters", u"huge letters", u"big text", u"large text"});
    List smallLetters = lex.list({u"small letters", u"small text", u"tiny letters"});
    List editChangeSet = lex.list({u"edit", u"change", u"set", u"make"});
    List size = lex.list({u"size"});
    List color = lex.list({u"color"});
    List colorWords = lex.list({u"color", u"colour"});

    // Effects, colours, groups, arrangement.
    List dropShadow = lex.list({u"drop shadow"});
    List shadow = lex.list({u"shadow"});
    List stroke = lex.list({u"stroke", u"outline", u"border"});
    List strokeVerbs = lex.list({u"add", u"give", u"put", u"apply", u"draw", u"create", u"make"});
    List brushColor = lex.list({u"brush color", u"brush colour", u"paint color", u"paint colour",
                                u"primary color", u"primary colour", u"foreground colour"});
    List secondaryColor = lex.list({u"secondary color", u"secondary colour", u"background colour"});
    List colorFillLayer = lex.list({u"color fill layer", u"colour fill layer", u"solid colour", u"fill layer"});
    List layerOrText = lex.list({u"layer", u"text"});
    List foreground = lex.list({u"foreground"});
    List background = lex.list({u"background"});
    List solidColor = lex.list({u"solid color"});
    List group = lex.list({u"group"});
    List selected = lex.list({u"selected"});
    List groupSelectedPhrases = lex.list({u"group selected layers", u"group selection", u"group these",
                                          u"group those", u"group them", u"group the layers", u"group layers"});
    List create = lex.list({u"create"});
    List newGroup = lex.list({u"new group"});
    List layerAsTarget = lex.list({u"to the layer", u"to this layer", u"to the active layer", u"on the layer",
                                   u"on this layer", u"to that layer", u"to my layer"});
    List newLayerWords = lex.list({u"new layer", u"blank layer", u"empty layer", u"another layer",
                                   u"a layer named", u"a layer called"});
    // How a part of a request opens when it asks for an edit: such a part
    // that cannot be read makes the whole request one for the assistant.
    List editOpenings = lex.list({u"make", u"add", u"give", u"turn", u"set", u"change", u"put", u"apply",
                                  u"create", u"remove", u"move", u"rotate", u"flip", u"crop", u"resize", u"blur",
                                  u"sharpen", u"fix", u"do", u"then", u"also", u"and"});
    List createNewAdd = lex.list({u"create", u"new", u"add"});
    List bringSend = lex.list({u"bring", u"send", u"put"});
    List frontTop = lex.list({u"front", u"top"});
    List backBottom = lex.list({u"back", u"bottom"});
    // One step in the stack: "bring it forward", "send it backward".
    List forward = lex.list({u"forward", u"up one"});
    List backward = lex.list({u"backward", u"down one"});
    List up = lex.list({u"up"});
    List down = lex.list({u"down"});
    List move = lex.list({u"move"});
    // Moving by an offset: "nudge it 20 pixels left". Not "slide": the spoken
    // command model learns these words, and with it "a new layer called Sky"
    // was heard as "... called slide".
    List offsetVerbs = lex.list({u"move", u"nudge", u"shift", u"push", u"drag", u"offset"});
    List smartObject = lex.list({u"smart object"});
    List mergeVisible = lex.list({u"merge visible", u"merge all", u"merge everything", u"combine all",
                                  u"into one layer", u"combine the layers", u"combine layers",
                                  u"merge every"});
    List mergeDown = lex.list({u"merge down", u"merge it down", u"merge with the layer below",
                               u"merge into the layer below"});
    List merge = lex.list({u"merge"});
    List flatten = lex.list({u"flatten"});

    // Adjustments and retouching.
    List brightnessContrast = lex.list({u"brightness", u"contrast"});
    List hueSaturation = lex.list({u"hue", u"saturation"});
    List exposure = lex.list({u"exposure"});
    List vibrance = lex.list({u"vibrance"});
    List blackAndWhite = lex.list({u"black and white", u"black & white", u"b&w", u"monochrome"});
    List lightness = lex.list({u"lightness"});
    List halfStop = lex.list({u"half a stop", u"half stop"});
    List punch = lex.list({u"punch", u"punchier"});

    // Direction: which way an adjustment goes. A strong word decides on its
    // own; "more", "up" and "down" only when no strong word is said ("reduce
    // it a bit more" lowers).
    List increaseWords = lex.list({u"increase", u"raise", u"boost", u"higher", u"bump up", u"bump it up",
                                   u"turn up", u"turn it up", u"crank up", u"pump up", u"stronger", u"intensify",
                                   u"plus", u"too dark", u"too low", u"too weak", u"too dull", u"too flat",
                                   u"punch up", u"brighter", u"brighten", u"lighter", u"warmer", u"enhance",
                                   u"more saturated"});
    List decreaseWords = lex.list({u"reduce", u"lower", u"decrease", u"less", u"darker", u"dim", u"cooler",
                                   u"tone down", u"tone it down", u"turn down", u"turn it down", u"bring down",
                                   u"bring it down", u"weaker", u"minus", u"negative", u"too bright",
                                   u"too strong", u"too much", u"too high", u"too saturated", u"knock down",
                                   u"pull back", u"take down", u"cut back", u"cut down", u"dial back",
                                   u"dial down", u"desaturate", u"mute", u"darken", u"subtler", u"softer",
                                   u"drop the", u"drop it", u"take some", u"take out", u"take away"});
    List weakIncrease = lex.list({u"more", u" up", u"add"});
    List weakDecrease = lex.list({u" down"});
    // How much, when no number is said.
    List aLittle = lex.list({u"a bit", u"a little", u"slightly", u"a touch", u"a tad", u"somewhat", u"subtle"});
    List aLot = lex.list({u"a lot", u"much", u"way ", u"really", u"very", u"significantly", u"strongly"});
    // Brightness said without the word: "make it brighter", "too dark".
    List toneUp = lex.list({u"brighter", u"brighten", u"lighter", u"lighten it", u"lighten the", u"lighten up",
                            u"lighten this",
                            u"too dark", u"more light", u"less dark"});
    List toneDown = lex.list({u"darker", u"darken", u"dim", u"dimmer", u"too bright", u"less bright"});
    List toneTargets = lex.list({u"eyes", u"teeth", u"background", u"edges", u"text", u"font", u"shadow",
                                 u"vignette", u"skin", u"color"});
    List saturationWords = lex.list({u"saturation", u"saturated", u"saturate", u"colorful", u"colourful", u"muted", u"mute the", u"vivid"});
    List vibranceWords = lex.list({u"vibrance", u"pop", u"vivid"});
    List desaturateWords = lex.list({u"desaturate", u"grayscale", u"greyscale", u"gray scale", u"grey scale",
                                     u"remove the color", u"remove the colour", u"remove all color",
                                     u"remove all colour", u"drain the color"});
    List invertWords = lex.list({u"invert", u"negative"});
    List invertTargets = lex.list({u"color", u"colour", u"image", u"photo", u"picture", u"layer", u"it",
                                   u"invert"});
    List autoTone = lex.list({u"auto tone", u"autotone", u"auto level", u"auto fix", u"auto enhance",
                              u"fix it automatically", u"fix the colors automatically"});
    List autoContrast = lex.list({u"auto contrast", u"autocontrast"});
    List autoColor = lex.list({u"auto color", u"auto colour", u"autocolor", u"auto white balance"});
    List noiseWords = lex.list({u"noise", u"grain"});
    List motionBlur = lex.list({u"motion blur"});
    // Taking something away rather than adding it: "reduce the noise",
    // "remove the blur" ask for no blur and no noise.
    List removal = lex.list({u"remove", u"reduce", u"less", u"get rid", u"denoise", u"unblur", u"deblur",
                             u"clean up the noise", u"fix the blur", u"not so", u"too blurry", u"too grainy",
                             u"too noisy", u"undo"});
    List removeBackground = lex.list({u"remove background", u"remove the background", u"cut out background",
                                      u"cut out the person", u"cut out the subject", u"cut her out", u"cut him out",
                                      u"cut out the background", u"mask out background", u"mask the subject",
                                      u"take out the background", u"get rid of the background",
                                      u"delete the background", u"erase the background", u"remove bg",
                                      u"knock out the background", u"background transparent",
                                      u"lose the background", u"drop the background"});
    List backgroundBlur = lex.list({u"blur background", u"blur the background", u"background blur",
                                    u"soften background", u"soften the background", u"blur out the background",
                                    u"blurry background", u"background blurry", u"background blurrier",
                                    u"blur behind"});
    List backgroundDarken = lex.list({u"darken background", u"darken the background", u"make background darker",
                                      u"make the background darker", u"darker background", u"dim the background",
                                      u"background a bit darker", u"background darker"});
    List vignette = lex.list({u"vignette", u"darken edges", u"darken the edges", u"edge burn"});
    List blur = lex.list({u"gaussian blur", u"blur"});
    List sharpen = lex.list({u"sharpen", u"sharper", u"crisper", u"crisp it up", u"make it crisp"});
    List softenPicture = lex.list({u"soften"});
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
    // The same retouches in everyday words: a verb and a part of the face in
    // one sentence ("smooth out her skin", "make his teeth whiter").
    List smoothVerbs = lex.list({u"smooth", u"soften", u"softer", u"even out", u"airbrush"});
    List skinWords = lex.list({u"skin", u"complexion"});
    List whitenVerbs = lex.list({u"whiten", u"whiter", u"brighten", u"brighter", u"clean"});
    List teethWords = lex.list({u"teeth", u"tooth", u"smile"});
    List eyeVerbs = lex.list({u"brighten", u"brighter", u"pop", u"enhance", u"sparkle", u"light up"});
    List eyeWords = lex.list({u"eyes", u"eye"});
    List blemishWords = lex.list({u"blemish", u"pimple", u"spots", u"acne", u"zit", u"spot"});
    List blemishVerbs = lex.list({u"remove", u"clean", u"fix", u"get rid", u"hide", u"heal", u"erase",
                                  u"take out", u"cover"});
    List shineWords = lex.list({u"shine", u"shiny", u"oily", u"greasy"});
    List shineVerbs = lex.list({u"reduce", u"remove", u"less", u"get rid", u"tone down", u"fix", u"take",
                                u"matte", u"calm"});
    List retouchWord = lex.list({u"retouch"});
    List portraitWords = lex.list({u"face", u"portrait", u"photo", u"her", u"him", u"picture", u"image"});

    // Canvas, transforms, output.
    List selectAll = lex.list({u"select all", u"select everything", u"select the whole", u"select the entire"});
    List fill = lex.list({u"fill"});
    List flip = lex.list({u"flip", u"mirror"});
    List upsideDown = lex.list({u"upside down"});
    List rotate = lex.list({u"rotate"});
    // "turn it 45 degrees": "turn" is a rotation only with an angle.
    List turn = lex.list({u"turn", u"spin", u"tilt"});
    List degreeWords = lex.list({u"degree", u"deg"});
    List quarterTurn = lex.list({u"quarter turn", u"quarter of a turn", u"a quarter"});
    List halfTurn = lex.list({u"half turn", u"half a turn", u"half way round", u"halfway round"});
    List clockwise = lex.list({u"clockwise", u"right"});
    List counterClockwise = lex.list({u"counterclockwise", u"counter clockwise", u"anticlockwise",
                                      u"anti clockwise", u"left"});
    // The whole picture, not one layer: rotating it turns the canvas.
    List wholePicture = lex.list({u"image", u"canvas", u"photo", u"picture", u"document", u"whole"});
    List halfSize = lex.list({u"half the size", u"half size", u"halve", u"half as big", u"half as large"});
    List doubleSize = lex.list({u"double the size", u"double size", u"twice as big", u"twice as large",
                                u"double it"});
    List bigger = lex.list({u"bigger", u"larger", u"enlarge"});
    List smaller = lex.list({u"smaller", u"shrink"});
    List resizeVerbs = lex.list({u"resize", u"make", u"change", u"set", u"scale"});
    List sizeUnits = lex.list({u"px", u"pixel", u"wide", u"tall", u"width", u"height", u" x "});
    List canvasVerbs = lex.list({u"make", u"change", u"set", u"resize", u"extend", u"enlarge", u"expand",
                                 u"grow"});
    List scale = lex.list({u"scale"});
    List pixel = lex.list({u"pixel", u"px"});
    List resizeImage = lex.list({u"resize image", u"image size"});
    List resizeCanvas = lex.list({u"resize canvas", u"canvas size"});
    List crop = lex.list({u"crop"});
    List squareCrop = lex.list({u"square", u"1:1"});
    List makeSquare = lex.list({u"make it square", u"make the image square", u"make the photo square"});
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
        // Short words that are parts of many others: "it" in "with", "her"
        // in "where", "right" in "bright", "top" in "desktop", "app" in "apply".
        {lex.id(u"it"), Boundary::word}, {lex.id(u"this"), Boundary::word}, {lex.id(u"that"), Boundary::word},
        {lex.id(u"them"), Boundary::word}, {lex.id(u"her"), Boundary::word}, {lex.id(u"his"), Boundary::word},
        {lex.id(u"him"), Boundary::word}, {lex.id(u"right"), Boundary::wordStart},
        {lex.id(u"left"), Boundary::wordStart}, {lex.id(u"top"), Boundary::wordStart},
        {lex.id(u"up"), Boundary::word}, {lex.id(u"down"), Boundary::word}, {lex.id(u"more"), Boundary::word},
        {lex.id(u"less"), Boundary::wordStart}, {lex.id(u"lower"), Boundary::wordStart},
        {lex.id(u"dim"), Boundary::word}, {lex.id(u"plus"), Boundary::word}, {lex.id(u"pop"), Boundary::word},
        {lex.id(u"mute"), Boundary::wordStart}, {lex.id(u"spot"), Boundary::word},
        {lex.id(u"spots"), Boundary::word}, {lex.id(u"turn"), Boundary::wordStart},
        {lex.id(u"app"), Boundary::word}, {lex.id(u"tab"), Boundary::word}, {lex.id(u"link"), Boundary::word},
        {lex.id(u"url"), Boundary::word}, {lex.id(u"field"), Boundary::wordStart},
        {lex.id(u"song"), Boundary::wordStart}, {lex.id(u"mouse"), Boundary::word},
        {lex.id(u"window"), Boundary::wordStart}, {lex.id(u"message"), Boundary::wordStart},
        {lex.id(u"pic"), Boundary::wordStart}, {lex.id(u"type"), Boundary::word},
        {lex.id(u"eye"), Boundary::wordStart}, {lex.id(u"zit"), Boundary::wordStart},
        {lex.id(u"deg"), Boundary::word}, {lex.id(u"smile"), Boundary::word},
        // "remove" holds "move", "background" holds "back".
        {lex.id(u"move"), Boundary::wordStart}, {lex.id(u"back"), Boundary::word},
        // "clockwise" holds "lock", "monochrome" holds "chrome".
        {lex.id(u"lock"), Boundary::wordStart}, {lex.id(u"chrome"), Boundary::word},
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
// escapes a quote or a backslash inside. Read by hand, in one pass per
// quote, as the pattern
//   "((?:[^"\\]++|\\[\s\S])++)"|(?<![\p{L}\p{N}])'((?:[^'\\]++|\\[\s\S])++)'(?![\p{L}\p{N}])
// would: leftmost first, at least one character inside.
struct Quoted {
    qsizetype start = -1; // the opening quote
    qsizetype end = -1;   // just past the closing quote
};

Quoted nextQuoted(QStringView t, qsizetype from)
{
    for (qsizetype i = from; i < t.size(); ++i) {
        const QChar q = t[i];
        if (q != u'"' && q != u'\'')
            continue;
        if (q == u'\'' && i > 0 && t[i - 1].isLetterOrNumber())
            continue;
        qsizetype j = i + 1;
        while (j < t.size() && t[j] != q) {
            // An escape takes the next character whatever it is; a lone
            // backslash at the end is the end of the text.
            if (t[j] == u'\\') {
                if (j + 1 >= t.size()) {
                    j = t.size();
                    break;
                }
                ++j;
            }
            ++j;
        }
        if (j >= t.size() || j == i + 1)
            continue; // unclosed, or nothing inside
        if (q == u'\'' && j + 1 < t.size() && t[j + 1].isLetterOrNumber())
            continue;
        return {i, j + 1};
    }
    return {};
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
    const Quoted q = nextQuoted(text, 0);
    if (q.start < 0)
        return std::nullopt;
    return unescapeQuoted(QStringView(text).sliced(q.start + 1, q.end - q.start - 2));
}

QString PhotoshopCommandParser::commandPart(const QString &text)
{
    QString out;
    Quoted q = nextQuoted(text, 0);
    if (q.start < 0) {
        out = text;
    } else {
        qsizetype kept = 0;
        while (q.start >= 0) {
            out += QStringView(text).sliced(kept, q.start - kept);
            out += u' ';
            kept = q.end;
            q = nextQuoted(text, kept);
        }
        out += QStringView(text).sliced(kept);
    }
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

bool PhotoshopCommandParser::namesPictureVocabulary(const QString &text)
{
    if (namesPhotoshopOperation(text))
        return true;
    const Vocabulary &v = vocabulary();
    const QString n = normalized(commandPart(text));
    const Hits h = scanText(n);
    for (const auto id : v.pictureNouns.ids) {
        if (h.test(id) && boundedIndexOf(n, v.lex.phrase(id), Boundary::word) >= 0)
            return true;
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

// Photoshop keeps 50 history states unless told otherwise; more undos than
// that step back past what it has.
constexpr int maxUndoSteps = 50;

// Spoken numbers, as the wake path and some typists write them.
struct NumberWord {
    const char16_t *word;
    int value;
    bool tens;
};
constexpr NumberWord numberWords[] = {
    {u"zero", 0, false},      {u"one", 1, false},      {u"two", 2, false},       {u"three", 3, false},
    {u"four", 4, false},      {u"five", 5, false},     {u"six", 6, false},       {u"seven", 7, false},
    {u"eight", 8, false},     {u"nine", 9, false},     {u"ten", 10, false},      {u"eleven", 11, false},
    {u"twelve", 12, false},   {u"thirteen", 13, false}, {u"fourteen", 14, false}, {u"fifteen", 15, false},
    {u"sixteen", 16, false},  {u"seventeen", 17, false}, {u"eighteen", 18, false}, {u"nineteen", 19, false},
    {u"twenty", 20, true},    {u"thirty", 30, true},   {u"forty", 40, true},     {u"fifty", 50, true},
    {u"sixty", 60, true},     {u"seventy", 70, true},  {u"eighty", 80, true},    {u"ninety", 90, true},
};

std::optional<NumberWord> numberWordAt(QStringView word)
{
    // Most words are no numbers: their length or first letter tells.
    if (word.size() < 3 || word.size() > 9)
        return std::nullopt;
    const char16_t first = word[0].toLower().unicode();
    if (first != u'z' && first != u'o' && first != u't' && first != u'f' && first != u's' && first != u'e'
        && first != u'n')
        return std::nullopt;
    for (const NumberWord &w : numberWords) {
        const QStringView candidate(w.word);
        if (candidate.size() == word.size() && word.compare(candidate, Qt::CaseInsensitive) == 0)
            return w;
    }
    return std::nullopt;
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The text with its numbers in digits, for reading values only: "minus
// fifteen" is "-15", "twenty five" is "25", "one hundred" is "100"; "one"
// alone stays a word ("a new one") unless a unit follows. Colours written as
// values ("#1e90ff", "rgb(1, 2, 3)") are blanked, since their digits are no
// amounts. Everything else keeps its place.
QString numericText(const QString &text)
{
    // Nothing to change is the common case: the text itself, not a copy.
    {
        const QStringView t(text);
        bool change = false;
        for (qsizetype i = 0; i < t.size() && !change; ++i) {
            const QChar c = t[i];
            if (c == u'#' || ((c == u'r' || c == u'R') && t.sliced(i).startsWith(u"rgb", Qt::CaseInsensitive))) {
                change = true;
            } else if (isLetter(c) && (i == 0 || !isLetter(t[i - 1]))) {
                qsizetype e = i;
                while (e < t.size() && isLetter(t[e]))
                    ++e;
                const QStringView word = t.sliced(i, e - i);
                change = numberWordAt(word) || word.compare(u"minus", Qt::CaseInsensitive) == 0
                    || word.compare(u"negative", Qt::CaseInsensitive) == 0;
                i = e - 1;
            }
        }
        if (!change)
            return text;
    }
    QString out;
    out.reserve(text.size());
    const QStringView t(text);
    qsizetype i = 0;
    bool pendingMinus = false;
    auto wordAt = [&](qsizetype from, qsizetype *end) {
        qsizetype e = from;
        while (e < t.size() && isLetter(t[e]))
            ++e;
        *end = e;
        return t.sliced(from, e - from);
    };
    auto skipGap = [&](qsizetype from) {
        while (from < t.size() && (t[from] == u' ' || t[from] == u'-'))
            ++from;
        return from;
    };
    static const QStringList units = {QStringLiteral("px"),     QStringLiteral("pixel"),  QStringLiteral("pixels"),
                                      QStringLiteral("percent"), QStringLiteral("degree"), QStringLiteral("degrees"),
                                      QStringLiteral("point"),  QStringLiteral("points"), QStringLiteral("pt"),
                                      QStringLiteral("step"),   QStringLiteral("steps"),  QStringLiteral("time"),
                                      QStringLiteral("times"),  QStringLiteral("stop"),   QStringLiteral("stops")};
    while (i < t.size()) {
        const QChar c = t[i];
        // Colour values.
        if (c == u'#' && (i == 0 || !t[i - 1].isLetterOrNumber())) {
            qsizetype e = i + 1;
            while (e < t.size() && (t[e].isDigit() || (t[e].toLower() >= u'a' && t[e].toLower() <= u'f')))
                ++e;
            if ((e - i - 1 == 3 || e - i - 1 == 6) && (e >= t.size() || !t[e].isLetterOrNumber())) {
                out += QString(e - i, u' ');
                i = e;
                continue;
            }
        }
        if ((c == u'r' || c == u'R') && (i == 0 || !isLetter(t[i - 1])) && t.sliced(i).startsWith(u"rgb", Qt::CaseInsensitive)) {
            const qsizetype close = t.indexOf(u')', i);
            const qsizetype open = t.indexOf(u'(', i);
            if (open > 0 && close > open && open - i <= 4 && close - open <= 20) {
                out += QString(close + 1 - i, u' ');
                i = close + 1;
                continue;
            }
        }
        if (!isLetter(c) || (i > 0 && isLetter(t[i - 1]))) {
            if (pendingMinus && isAsciiDigit(c)) {
                out += u'-';
                pendingMinus = false;
            }
            // Up to the next word, '#' or 'r' in one piece.
            qsizetype e = i + 1;
            while (e < t.size() && !isLetter(t[e]) && t[e] != u'#' && !(pendingMinus && isAsciiDigit(t[e])))
                ++e;
            out += t.sliced(i, e - i);
            i = e;
            continue;
        }
        qsizetype end = 0;
        const QStringView word = wordAt(i, &end);
        if (word.compare(u"minus", Qt::CaseInsensitive) == 0 || word.compare(u"negative", Qt::CaseInsensitive) == 0) {
            const qsizetype next = skipGap(end);
            qsizetype nextEnd = 0;
            if (next < t.size() && (isAsciiDigit(t[next]) || numberWordAt(wordAt(next, &nextEnd)))) {
                // The word goes; the sign joins the number that follows.
                out += QString(next - i, u' ');
                pendingMinus = true;
                i = next;
                continue;
            }
        }
        std::optional<NumberWord> w = numberWordAt(word);
        if (!w) {
            out += word;
            i = end;
            continue;
        }
        // A run of number words: "twenty five", "one hundred and twenty".
        double total = 0;
        double current = w->value;
        qsizetype runEnd = end;
        bool compound = false;
        bool lastTens = w->tens;
        while (true) {
            qsizetype next = skipGap(runEnd);
            qsizetype nextEnd = 0;
            QStringView nextWord = next < t.size() ? wordAt(next, &nextEnd) : QStringView();
            if (nextWord.compare(u"and", Qt::CaseInsensitive) == 0 && compound) {
                const qsizetype after = skipGap(nextEnd);
                qsizetype afterEnd = 0;
                if (after < t.size() && numberWordAt(wordAt(after, &afterEnd))) {
                    next = after;
                    nextWord = wordAt(after, &nextEnd);
                }
            }
            if (nextWord.compare(u"hundred", Qt::CaseInsensitive) == 0) {
                current = (current == 0 ? 1 : current) * 100;
            } else if (nextWord.compare(u"thousand", Qt::CaseInsensitive) == 0) {
                total += (current == 0 ? 1 : current) * 1000;
                current = 0;
            } else if (auto more = numberWordAt(nextWord); more && lastTens && !more->tens && more->value < 10) {
                current += more->value;
                lastTens = false;
            } else if (auto more = numberWordAt(nextWord); more && compound && !more->tens && more->value < 100
                       && std::fmod(current, 100) == 0) {
                current += more->value;
                lastTens = more->tens;
            } else {
                break;
            }
            compound = true;
            runEnd = nextEnd;
        }
        total += current;
        if (!compound && w->value == 1) {
            // "one" alone is a number only before a unit: "one step", "1 px".
            qsizetype unitEnd = 0;
            const qsizetype next = skipGap(end);
            const QString unit = next < t.size() ? wordAt(next, &unitEnd).toString().toLower() : QString();
            if (!units.contains(unit)) {
                out += word;
                i = end;
                continue;
            }
        }
        if (pendingMinus) {
            out += u'-';
            pendingMinus = false;
        }
        out += QString::number(total, 'g', 12);
        // Keep the length of the text after the run: later reads use positions.
        i = runEnd;
    }
    return out;
}

// One request as every rule sees it.
struct Request {
    const Vocabulary &v;
    // The text as typed, trimmed: names and quoted text are read here.
    QString trimmed;
    // The same with spoken numbers in digits and colour values blanked:
    // numbers are read here.
    QString numeric;
    // Normalised, without names and quotes: keywords are looked for here only,
    // so "a new layer called Shadows" asks for a layer, not for a shadow.
    QString n;
    Hits h;
    // The first two numbers, a layer's own number left out when there are
    // others; `amount` is the first number that is not a layer's own.
    std::optional<double> first;
    std::optional<double> second;
    std::optional<double> amount;
    // "group selected layers named X" contains "select" too; it is a group
    // request, which both the layer and the group family must know.
    bool groupsSelection = false;
    // "it", "this", "that" as words: the thing being edited.
    bool pronoun = false;
    // Names or quoted text were taken out of `n`.
    bool cut = false;

    explicit Request(const QString &text)
        : v(vocabulary())
        , trimmed(text.trimmed())
        , numeric(numericText(trimmed))
    {
        const QString part = PhotoshopCommandParser::commandPart(trimmed);
        cut = part.size() != trimmed.size();
        n = PhotoshopCommandParser::normalized(part);
        h = scanText(n);
        const QList<double> numbers = valueNumbers(numeric, 2);
        first = numberAt(numbers, 0);
        second = numberAt(numbers, 1);
        const QList<double> amounts = valueNumbers(numeric, 1, 0, false);
        amount = numberAt(amounts, 0);
        groupsSelection = (has(v.group) && (has(v.selected) || has(v.theseLayers))) || has(v.groupSelectedPhrases);
        pronoun = has(v.pronoun);
    }

    bool has(const List &l) const { return h.has(l); }
    // The layer or the thing being talked about.
    bool object() const { return pronoun || has(v.layer) || has(v.layerObjects); }
    // Does the text open with one of the phrases (as whole words)?
    bool startsWith(const List &l) const
    {
        for (auto id : l.ids) {
            if (!h.test(id))
                continue;
            const QString phrase = v.lex.phrase(id);
            const QString trimmedPhrase = phrase.trimmed();
            if (n.startsWith(trimmedPhrase)
                && (n.size() == trimmedPhrase.size() || !isWordChar(n[trimmedPhrase.size()])))
                return true;
        }
        return false;
    }
};

using Reading = std::optional<PhotoshopCommand>;
using FamilyReader = Reading (*)(const Request &);

// The first word of normalised text with its apostrophes dropped ("it's" is
// "its"), and the two first words.
QString openingWords(const QString &n, int count)
{
    QString out;
    int words = 0;
    qsizetype i = 0;
    while (i < n.size() && !n[i].isLetterOrNumber())
        ++i;
    // The opening phrases are short; a longer first word is none of them.
    constexpr qsizetype longest = 24;
    while (i < n.size() && words < count && out.size() <= longest) {
        const QChar c = n[i];
        if (c.isLetterOrNumber()) {
            out += c;
        } else if (c == u'\'' || c == u'\u2019') {
            // dropped
        } else {
            ++words;
            if (words < count)
                out += u' ';
            while (i + 1 < n.size() && !n[i + 1].isLetterOrNumber())
                ++i;
        }
        ++i;
    }
    return out.trimmed();
}

bool opensWith(const Vocabulary &v, const List &l, const QString &n)
{
    const QString one = openingWords(n, 1);
    const QString two = openingWords(n, 2);
    for (auto id : l.ids) {
        const QString phrase = v.lex.phrase(id).trimmed();
        if (phrase == one || phrase == two)
            return true;
    }
    return false;
}

// A question wants an answer ("why does my layer look blurry?", "what is a
// clipping mask?"), never an edit.
bool isQuestion(const Request &r)
{
    if (r.has(r.v.questionPhrases))
        return true;
    return opensWith(r.v, r.v.questionStarts, r.n);
}

// A remark about the picture ("I love how the blur turned out") holds edit
// words but asks for nothing.
bool isRemark(const Request &r)
{
    return opensWith(r.v, r.v.remarkStarts, r.n) && !r.has(r.v.requestCues);
}

enum class Direction { none, up, down, conflict };

Direction directionFrom(const Hits &h)
{
    const Vocabulary &v = vocabulary();
    const bool up = h.has(v.increaseWords);
    const bool down = h.has(v.decreaseWords);
    if (up && down)
        return Direction::conflict;
    if (up)
        return Direction::up;
    if (down)
        return Direction::down;
    const bool weakUp = h.has(v.weakIncrease);
    const bool weakDown = h.has(v.weakDecrease);
    if (weakUp && weakDown)
        return Direction::conflict;
    if (weakUp)
        return Direction::up;
    if (weakDown)
        return Direction::down;
    return Direction::none;
}

// The clause of normalised text around `at`: between the separators
// (" and ", ",", ";", " but ", " then ") on either side.
QStringView clauseAround(QStringView n, qsizetype at)
{
    static constexpr QStringView separators[] = {u" and ", u",", u";", u" but ", u" then ", u" while "};
    qsizetype start = 0;
    qsizetype end = n.size();
    for (QStringView sep : separators) {
        const qsizetype before = n.lastIndexOf(sep, at);
        if (before >= 0 && before + sep.size() > start && before < at)
            start = before + sep.size();
        const qsizetype after = n.indexOf(sep, at);
        if (after >= 0 && after < end)
            end = after;
    }
    return n.sliced(start, end - start);
}

// Which way the part of the request about `keyword` goes: its own clause
// first, the whole request when the clause says nothing.
Direction directionFor(const Request &r, QStringView keyword)
{
    const qsizetype at = r.n.indexOf(keyword);
    if (at >= 0) {
        const QStringView clause = clauseAround(r.n, at);
        if (clause.size() < r.n.size()) {
            const Direction d = directionFrom(scanText(clause));
            if (d != Direction::none)
                return d;
        }
    }
    return directionFrom(r.h);
}

// How far an adjustment goes when no number is said, by how much was asked.
double defaultStep(const Request &r, double small, double normal, double large)
{
    if (r.has(r.v.aLittle))
        return small;
    if (r.has(r.v.aLot))
        return large;
    return normal;
}

struct Amount {
    std::optional<double> value;
    bool refused = false; // contradictory: no edit at all
};

// A value with the sign its words give: "reduce the brightness by 20" is
// -20, "too dark" raises. A written minus stays; a minus with a word that
// raises is a contradiction.
Amount signedAmount(std::optional<double> value, Direction d, std::optional<double> step)
{
    if (d == Direction::conflict)
        return {std::nullopt, true};
    if (!value) {
        if (d == Direction::none || !step)
            return {};
        return {d == Direction::down ? -*step : *step, false};
    }
    if (d == Direction::down && *value > 0)
        return {-*value, false};
    if (d == Direction::up && *value < 0)
        return {std::nullopt, true};
    return {value, false};
}

// The defaults of the actions that have one in the catalogue.
double catalogueDefault(QStringView action, double fallback)
{
    if (const PhotoshopAction *row = findPhotoshopAction(action); row && row->defaultValue)
        return *row->defaultValue;
    return fallback;
}

// Undo and redo are read before anything else, even without a Photoshop word.
// How many steps: "undo three times", "go back two steps", "undo twice".
std::optional<int> undoSteps(const Request &r)
{
    const Vocabulary &v = r.v;
    const bool goesBack = r.has(v.goBack) && (r.has(v.stepWords) || r.amount || r.has(v.twice));
    if (!r.has(v.undo) && !goesBack)
        return std::nullopt;
    if (r.has(v.twice))
        return 2;
    if (r.amount && r.has(v.stepWords) && *r.amount >= 1 && *r.amount == std::floor(*r.amount))
        return int(std::min(*r.amount, 1000.0));
    if (r.amount && (r.n.contains(u"last") || r.n.contains(u"back")) && *r.amount >= 1
        && *r.amount == std::floor(*r.amount))
        return int(std::min(*r.amount, 1000.0));
    return 1;
}

Reading readHistory(const Request &r)
{
    if (const auto steps = undoSteps(r)) {
        // Several steps are several commands: see PhotoshopCommandParser::parseSteps.
        if (*steps == 1)
            return C(Case::undo);
        return std::nullopt;
    }
    if (r.has(r.v.redo))
        return C(Case::redo);
    return std::nullopt;
}

// The gate looks at the whole text (a layer's name may be the only Photoshop
// word); a request the document rule reads as a new document is about
// Photoshop even when it names no other Photoshop word ("new square canvas 500").
// Everyday words for pictures open it too; a sentence about the desktop
// ("move the window 100 px left") does not pass on them.
bool passesContextGate(const Request &r)
{
    if (isDocumentRequestFrom(r.h) || r.has(r.v.context))
        return true;
    if (r.cut) {
        // A layer's name may be the only Photoshop word.
        const Hits whole = scanText(PhotoshopCommandParser::normalized(r.trimmed));
        if (whole.has(r.v.context))
            return true;
    }
    if (r.has(r.v.desktopObjects))
        return false;
    if (r.has(r.v.everyday) || r.has(r.v.pictureNouns) || r.pronoun)
        return true;
    // The phrases of single rules name their edit whole ("select the person").
    for (const List *l : {&r.v.selectSubject, &r.v.selectAll, &r.v.invertSelection, &r.v.deselect,
                          &r.v.clearPixels, &r.v.expandWords, &r.v.contractWords, &r.v.removeBackground,
                          &r.v.backgroundBlur, &r.v.backgroundDarken, &r.v.skinSmoothing, &r.v.eyeBrighten,
                          &r.v.teethWhitening, &r.v.blemishCleanup, &r.v.shineReduction, &r.v.portraitRetouch,
                          &r.v.mergeVisible, &r.v.mergeDown, &r.v.duplicatePhrases, &r.v.autoTone,
                          &r.v.autoContrast, &r.v.autoColor, &r.v.motionBlur, &r.v.noiseWords, &r.v.halfSize,
                          &r.v.doubleSize, &r.v.quarterTurn, &r.v.halfTurn, &r.v.makeSquare,
                          &r.v.plainBlendModes, &r.v.toneUp, &r.v.toneDown, &r.v.groupSelectedPhrases,
                          &r.v.writeStarts, &r.v.stroke}) {
        if (r.has(*l))
            return true;
    }
    return false;
}

// Questions about the open file come before the new-document rule: "what
// layers are in the new document" asks, it creates nothing.
Reading readQuestions(const Request &r)
{
    if (r.has(r.v.whatLayers))
        return C(Case::listLayers);
    if (r.has(r.v.status))
        return C(Case::getStatus);
    if (r.has(r.v.connectionWords) && r.has(r.v.connectionTargets))
        return C(Case::getStatus);
    return std::nullopt;
}

Reading readNewDocument(const Request &r)
{
    // "resize to 1920 x 1080" sizes the open document; only "new" makes one.
    const bool resizes = r.n.startsWith(u"resize") || r.has(r.v.resizeImage) || r.has(r.v.resizeCanvas);
    if (resizes && !isDocumentRequestFrom(r.h))
        return std::nullopt;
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

// A rename names the new name after "to" or "as", and that name may hold any
// word ("rename this layer to background copy"), so it is read first.
Reading readRename(const Request &r)
{
    const Vocabulary &v = r.v;
    if (!r.has(v.renamePhrases) || r.groupsSelection)
        return std::nullopt;
    const bool aboutLayer = r.object() || r.n.startsWith(u"rename");
    if (!aboutLayer)
        return std::nullopt;
    // "call this layer Sky", "name the layer Sky": the name follows the layer.
    if (auto name = PhotoshopCommandParser::trailingText(r.trimmed, {QStringLiteral(" to "), QStringLiteral(" as ")}))
        return C::renameActiveLayer(*name);
    // "rename the layer Header", "call this layer Sky".
    if (!r.n.contains(u" to ") && !r.n.contains(u" as ")) {
        if (auto name = PhotoshopCommandParser::trailingText(r.trimmed, {QStringLiteral(" layer ")}))
            return C::renameActiveLayer(*name);
    }
    return std::nullopt;
}

// Selections and the clipboard.
Reading readSelection(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.selectSubject))
        return C(Case::selectSubject);
    if (r.has(v.invertSelection) || (r.has(v.invertWords) && r.has(v.selection)))
        return C(Case::invertSelection);
    if (r.has(v.clearPixels))
        return C(Case::clearSelectedPixels);
    if (r.has(v.deselect))
        return C(Case::deselect);
    if (r.has(v.featherWords))
        return C::featherSelection(r.amount.value_or(catalogueDefault(u"ps_feather_selection", 5)));
    if (r.has(v.expandWords))
        return C::expandSelection(r.amount.value_or(catalogueDefault(u"ps_expand_selection", 5)));
    if (r.has(v.contractWords))
        return C::contractSelection(r.amount.value_or(catalogueDefault(u"ps_contract_selection", 5)));
    // "make a copy of this layer" is a duplicate, and "select layer
    // Background copy" picks a layer by its name.
    const bool namesLayer = r.has(v.select) && r.has(v.layer);
    if (!r.has(v.duplicatePhrases) && !namesLayer) {
        if (r.has(v.copy) && !r.has(v.layer) && (r.has(v.copyCutTargets) || r.pronoun))
            return C(Case::copySelection);
        if (r.has(v.cut) && !r.has(v.cutOut) && (r.has(v.copyCutTargets) || r.pronoun))
            return C(Case::cutSelection);
    }
    if (r.has(v.paste))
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

// The object of a delete is the thing being edited when it is only a
// pronoun: "delete it", "get rid of this".
bool onlyPronounObject(const Request &r)
{
    static const QStringList endings = {QStringLiteral(" it"), QStringLiteral(" this"), QStringLiteral(" that"),
                                        QStringLiteral(" it please"), QStringLiteral(" this please")};
    QString t = r.n;
    while (!t.isEmpty() && !t.back().isLetterOrNumber())
        t.chop(1);
    for (const QString &e : endings) {
        if (t.endsWith(e))
            return true;
    }
    return false;
}

// Whole layers: duplicate, delete, pick by name, lock, rasterize.
Reading readLayerOperations(const Request &r)
{
    const Vocabulary &v = r.v;
    // "copy this layer" copies the layer, not pixels: a duplicate.
    const bool copiesLayer = r.has(v.copy) && r.has(v.layer) && !r.has(v.selection) && !r.has(v.select);
    if ((r.has(v.duplicate) && (r.object() || r.n.startsWith(u"duplicate"))) || r.has(v.duplicatePhrases)
        || copiesLayer)
        return C(Case::duplicateActiveLayer);
    // "remove the layer mask" is about the mask: the layer stays.
    if (r.has(v.deleteWords) && (r.has(v.layer) || onlyPronounObject(r)) && !mentionsMask(r.n))
        return C(Case::deleteActiveLayer);
    if (r.has(v.select) && r.has(v.layer) && !r.groupsSelection) {
        if (auto name = PhotoshopCommandParser::trailingText(
                r.trimmed, {QStringLiteral(" named "), QStringLiteral(" called "), QStringLiteral(" layer ")}))
            return C::selectLayer(*name);
    }
    if (r.has(v.unlock) && r.object())
        return C(Case::unlockLayer);
    if (r.has(v.lock) && r.object())
        return C(Case::lockLayer);
    if (r.has(v.rasterize) && r.object())
        return C(Case::rasterizeLayer);
    return std::nullopt;
}

Reading readAlignment(const Request &r);

// "50% transparent" is 50% opacity; "half transparent" and "see-through"
// are half; "fully transparent" is none. A change "by" an amount needs the
// current opacity, which the parser does not know: no command.
Reading readTransparency(const Request &r)
{
    const Vocabulary &v = r.v;
    const bool transparent = r.has(v.transparentWords);
    const bool opaque = r.has(v.opaqueWords);
    if (!transparent && !opaque)
        return std::nullopt;
    // "make the background transparent" takes the background away.
    if (r.has(v.background) && !r.has(v.layer))
        return std::nullopt;
    if (r.amount && r.numeric.contains(u'%'))
        return C::setLayerOpacity(transparent ? 100 - *r.amount : *r.amount);
    if (r.amount && !r.numeric.contains(u" by "))
        return C::setLayerOpacity(transparent ? 100 - *r.amount : *r.amount);
    if (transparent && r.has(v.fullyWords))
        return C::setLayerOpacity(0);
    if (opaque && r.has(v.fullyWords))
        return C::setLayerOpacity(100);
    if (transparent && (r.has(v.halfWords) || r.object()))
        return C::setLayerOpacity(50);
    return std::nullopt;
}

// The active layer's own properties: opacity, blend mode, visibility,
// position on the canvas, name and colour label.
Reading readLayerProperties(const Request &r)
{
    const Vocabulary &v = r.v;
    // The number after "opacity" is the opacity; out of range it is brought
    // to 0 or 100, and the command says so. "lower the opacity by 20" asks
    // for a change from a value the parser does not know.
    if (r.has(v.opacity)) {
        const Direction d = directionFrom(r.h);
        if (d != Direction::none && r.numeric.contains(u" by "))
            return std::nullopt;
        if (const auto opacity = numberAfter(r.numeric, u"opacity"); opacity || r.first)
            return C::setLayerOpacity(opacity ? *opacity : *r.first);
    }
    if (auto seeThrough = readTransparency(r))
        return seeThrough;
    // "fade this layer to 20 percent".
    if (r.has(v.fade) && r.object() && r.amount && !r.numeric.contains(u" by "))
        return C::setLayerOpacity(*r.amount);
    if (r.has(v.blendModeWords)) {
        if (auto mode = blendModeFrom(r.h))
            return C::setBlendMode(*mode);
    }
    if (r.has(v.plainBlendModes) && r.has(v.setTo) && (r.object() || r.n.contains(u" mode"))) {
        if (auto mode = blendModeFrom(r.h))
            return C::setBlendMode(*mode);
    }
    // "unhide all layers" belongs to the next rule, not to hiding.
    if (r.has(v.hide) && r.object() && !r.has(v.unhide) && !r.has(v.showAll))
        return C::setLayerVisibility(false);
    if (r.has(v.invisible) && r.object())
        return C::setLayerVisibility(false);
    if (r.has(v.showAll))
        return C(Case::showAllLayers);
    if (r.has(v.solo) && r.has(v.layer))
        return C(Case::soloActiveLayer);
    if ((r.has(v.show) || r.has(v.unhide)) && r.object())
        return C::setLayerVisibility(true);
    if (r.has(v.visibleWords) && r.object() && r.has(v.setTo))
        return C::setLayerVisibility(true);
    if (auto aligned = readAlignment(r))
        return aligned;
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
    const bool centres = r.has(v.centre)
        && (r.has(v.layer) || r.has(v.centrePronoun) || r.n.startsWith(u"center ") || r.n.startsWith(u"centre "));
    if (centres) {
        if (r.has(v.horizontal))
            return C::alignLayer(A::horizontalCenter);
        if (r.has(v.vertical))
            return C::alignLayer(A::verticalCenter);
        return C::alignLayer(A::center);
    }
    if (r.has(v.align) && r.object()) {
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
        if (r.has(v.centre))
            return C::alignLayer(A::center);
    }
    return std::nullopt;
}

// The first number written directly before one of the units ("36 pt",
// "48 point", "3px").
std::optional<double> numberBeforeUnit(QStringView t, std::initializer_list<QStringView> units)
{
    std::optional<double> found;
    walkNumbers(t, 0, [&](const NumberFound &f) {
        qsizetype k = f.end;
        while (k < t.size() && t[k] == u' ')
            ++k;
        for (QStringView unit : units) {
            if (t.sliced(k).startsWith(unit, Qt::CaseInsensitive)) {
                found = f.value;
                return false;
            }
        }
        return true;
    });
    return found;
}

// The words to write, from "type Summer Sale in big letters" or "put the
// words Happy Birthday on it": what follows the opening, without the
// placement at the end. "write a post about cats" is no text on a picture:
// after "type" or "write" the words must be quoted, or placed, or the
// sentence must name the picture.
std::optional<QString> wordsToWrite(const Request &r)
{
    if (auto quoted = PhotoshopCommandParser::quotedText(r.trimmed))
        return quoted;
    bool placed = r.has(r.v.context) || r.has(r.v.wholePicture) || r.has(r.v.bigLetters) || r.has(r.v.smallLetters);
    static const QStringList markers = {QStringLiteral(" that says "), QStringLiteral(" which says "),
                                        QStringLiteral(" saying "), QStringLiteral(" that reads "),
                                        QStringLiteral(" reading "), QStringLiteral(" with the words "),
                                        QStringLiteral(" the words "), QStringLiteral(" the word "),
                                        QStringLiteral(": ")};
    QString body;
    for (const QString &m : markers) {
        const qsizetype at = r.trimmed.indexOf(m, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            body = r.trimmed.mid(at + m.size());
            break;
        }
    }
    if (!body.isEmpty())
        placed = true;
    if (body.isEmpty()) {
        // What follows the opening: "type X", "add a title X". A title or a
        // caption is text on the picture whatever it says.
        const QString lower = r.trimmed.toLower();
        for (auto id : r.v.writeStarts.ids) {
            const QString phrase = r.v.lex.phrase(id);
            if (lower.startsWith(phrase + u' ')) {
                body = r.trimmed.mid(phrase.size() + 1);
                if (phrase != u"type" && phrase != u"write")
                    placed = true;
                break;
            }
        }
    }
    static const QStringList placements = {
        QStringLiteral(" in big letters"), QStringLiteral(" in large letters"), QStringLiteral(" in huge letters"),
        QStringLiteral(" in small letters"), QStringLiteral(" in the middle"), QStringLiteral(" in the center"),
        QStringLiteral(" in the centre"), QStringLiteral(" at the top"), QStringLiteral(" at the bottom"),
        QStringLiteral(" on it"), QStringLiteral(" on this"), QStringLiteral(" on the image"),
        QStringLiteral(" on the photo"), QStringLiteral(" on the picture"), QStringLiteral(" on the canvas"),
        QStringLiteral(" on top"), QStringLiteral(" across"), QStringLiteral(" in bold"),
        QStringLiteral(" in white"), QStringLiteral(" in black"), QStringLiteral(" at "), QStringLiteral(" size ")};
    for (const QString &p : placements) {
        const qsizetype at = body.indexOf(p, 0, Qt::CaseInsensitive);
        if (at > 0) {
            body.truncate(at);
            placed = true;
        }
    }
    if (!placed)
        return std::nullopt;
    static const QString trimSet = QStringLiteral(" .,!?\n\t\"'");
    while (!body.isEmpty() && trimSet.contains(body.front()))
        body.remove(0, 1);
    while (!body.isEmpty() && trimSet.contains(body.back()))
        body.chop(1);
    if (body.isEmpty())
        return std::nullopt;
    return body;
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
            return C::createTextLayer(*body, PhotoshopCommandParser::textSize(r.numeric));
    }
    // "type Summer Sale", "write Sale on it", "add a caption saying Hi": new
    // text. Typing "into" a field or box is a desktop request.
    if (r.startsWith(v.writeStarts) && !r.has(v.intoField)) {
        if (auto body = wordsToWrite(r)) {
            std::optional<double> size = PhotoshopCommandParser::textSize(r.numeric);
            if (!size && r.has(v.bigLetters))
                size = 72;
            if (!size && r.has(v.smallLetters))
                size = 18;
            return C::createTextLayer(*body, size);
        }
    }
    const bool aboutText = r.has(v.textWords);
    if (aboutText && (r.has(v.editChangeSet) || r.has(v.size) || r.has(v.colorWords))) {
        // The size of the type: "font size 36", "make the text 48 point".
        if (r.has(v.size) || r.has(v.pointUnits)) {
            const auto size = numberAfter(r.numeric, u"size");
            const auto points = numberBeforeUnit(r.numeric, {u"pt", u"point"});
            if (size || points || (r.has(v.size) && r.first))
                return C::setTextSize(size ? *size : points ? *points : *r.first);
        }
        // A colour request never rewrites the text; an unknown colour yields
        // no command here, and the request goes on to the text assistant.
        if (r.has(v.colorWords)) {
            if (const auto colour = parseColor(r.n))
                return C::setTextColor(*colour);
            return std::nullopt;
        }
        if (r.has(v.text) && r.has(v.editChangeSet)) {
            std::optional<QString> body = PhotoshopCommandParser::quotedText(r.trimmed);
            if (!body)
                body = PhotoshopCommandParser::trailingText(r.trimmed, {QStringLiteral(" to "), QStringLiteral(" as ")});
            if (body) {
                // "change the text to red": a colour, not new words.
                if (!PhotoshopCommandParser::quotedText(r.trimmed)) {
                    if (const auto colour = parseColor(*body); colour && colour->name.size() >= body->trimmed().size() - 1)
                        return C::setTextColor(*colour);
                }
                return C::editTextLayer(*body);
            }
        }
        // "make the text navy": a colour named with the text.
        if (r.has(v.editChangeSet) && !r.has(v.size)) {
            if (const auto colour = parseColor(r.n))
                return C::setTextColor(*colour);
        }
    }
    // "set it to 36 pt" with no other word for text.
    if (r.object() && r.has(v.editChangeSet) && r.has(v.pointUnits)) {
        if (const auto points = numberBeforeUnit(r.numeric, {u"pt", u"point"}))
            return C::setTextSize(*points);
    }
    return std::nullopt;
}

// Layer effects and the colours of the tools.
Reading readEffectsAndColours(const Request &r)
{
    const Vocabulary &v = r.v;
    // "shadows" are the dark tones, not an effect.
    const bool shadowEffect = r.has(v.shadow) && !r.n.contains(u"shadows");
    if (r.has(v.dropShadow) || (shadowEffect && (r.has(v.layer) || r.has(v.strokeVerbs))))
        return C(Case::addDropShadow);
    if (r.has(v.stroke) && (r.has(v.layerOrText) || r.pronoun || r.has(v.strokeVerbs))) {
        std::optional<double> width = numberBeforeUnit(r.numeric, {u"px", u"pixel", u"pt", u"point"});
        if (!width)
            width = r.first;
        return C::addStroke(parseColor(r.n).value_or(PhotoshopColor::white), width);
    }
    if (r.has(v.foreground) || r.has(v.brushColor)) {
        if (auto colour = parseColor(r.n))
            return C::setForegroundColor(*colour);
    }
    if ((r.has(v.background) && r.has(v.color)) || r.has(v.secondaryColor)) {
        if (auto colour = parseColor(r.n))
            return C::setBackgroundColor(*colour);
    }
    if ((r.has(v.solidColor) && r.has(v.layer)) || r.has(v.colorFillLayer)) {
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
    if (((r.has(v.create) || r.has(v.createMakeAdd)) && r.has(v.group)) || r.has(v.newGroup))
        return C::createGroup(PhotoshopCommandParser::trailingText(r.trimmed, namedCalled()));
    // "add some noise to the layer": the layer is where something goes.
    const bool layerIsTarget = r.has(v.layerAsTarget) && !r.has(v.newLayerWords);
    if (r.has(v.createNewAdd) && r.has(v.layer) && !layerIsTarget)
        return C::createLayer(PhotoshopCommandParser::trailingText(r.trimmed, namedCalled()));
    return std::nullopt;
}

struct Offset {
    double x = 0;
    double y = 0;
    bool found = false;
    bool conflict = false;
};

// "100 pixels to the right", "left by 20", "20 px left and 10 up": each
// direction takes the number next to it. Photoshop's y grows downwards.
Offset offsetFrom(const Request &r)
{
    Offset o;
    const QStringView t(r.numeric);
    std::optional<double> pendingNumber;
    int pendingAxis = -1;
    double pendingSign = 0;
    bool seen[4] = {false, false, false, false};
    auto assign = [&](int axis, double sign, double value) {
        const int slot = axis * 2 + (sign > 0 ? 1 : 0);
        const int opposite = axis * 2 + (sign > 0 ? 0 : 1);
        if (seen[opposite])
            o.conflict = true;
        seen[slot] = true;
        (axis == 0 ? o.x : o.y) += sign * std::fabs(value);
        o.found = true;
    };
    qsizetype i = 0;
    while (i < t.size()) {
        if (isAsciiDigit(t[i]) || (t[i] == u'-' && i + 1 < t.size() && isAsciiDigit(t[i + 1]))) {
            const qsizetype end = numberEnd(t, i);
            const NumberFound f{toNumber(t.sliced(i, end - i)).value_or(0), i, end};
            if (!namesALayer(t, f)) {
                if (pendingAxis >= 0) {
                    assign(pendingAxis, pendingSign, f.value);
                    pendingAxis = -1;
                } else {
                    pendingNumber = f.value;
                }
            }
            i = end;
            continue;
        }
        if (!isLetter(t[i]) || (i > 0 && isLetter(t[i - 1]))) {
            ++i;
            continue;
        }
        qsizetype e = i;
        while (e < t.size() && isLetter(t[e]))
            ++e;
        const QStringView word = t.sliced(i, e - i);
        int axis = -1;
        double sign = 0;
        if (word.compare(u"left", Qt::CaseInsensitive) == 0) {
            axis = 0;
            sign = -1;
        } else if (word.compare(u"right", Qt::CaseInsensitive) == 0) {
            axis = 0;
            sign = 1;
        } else if (word.compare(u"up", Qt::CaseInsensitive) == 0 || word.compare(u"upwards", Qt::CaseInsensitive) == 0) {
            axis = 1;
            sign = -1;
        } else if (word.compare(u"down", Qt::CaseInsensitive) == 0 || word.compare(u"downwards", Qt::CaseInsensitive) == 0) {
            axis = 1;
            sign = 1;
        } else if (word.compare(u"and", Qt::CaseInsensitive) == 0) {
            pendingNumber.reset();
        }
        if (axis >= 0) {
            if (pendingNumber) {
                assign(axis, sign, *pendingNumber);
                pendingNumber.reset();
            } else {
                pendingAxis = axis;
                pendingSign = sign;
            }
        }
        i = e;
    }
    return o;
}

// The layer stack: order, smart objects, merging.
Reading readStack(const Request &r)
{
    const Vocabulary &v = r.v;
    using D = PhotoshopLayerMoveDirection;
    // A move by an amount is a move on the canvas, not in the stack.
    const bool byAmount = r.amount.has_value();
    if (r.has(v.bringSend) && r.object() && !byAmount) {
        if (r.has(v.forward))
            return C::moveActiveLayer(D::up);
        if (r.has(v.backward))
            return C::moveActiveLayer(D::down);
        if (r.has(v.frontTop))
            return C::moveActiveLayer(D::front);
        if (r.has(v.backBottom))
            return C::moveActiveLayer(D::back);
    }
    if (r.has(v.move) && r.object() && !byAmount) {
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

// A keyword's value with its sign: the number after it, else the request's
// only amount when only this keyword is named.
Amount keywordAmount(const Request &r, QStringView keyword, bool onlyKeyword, std::optional<double> step)
{
    std::optional<double> value = PhotoshopCommandParser::value(keyword.toString(), r.numeric);
    if (!value && onlyKeyword)
        value = r.amount;
    return signedAmount(value, directionFor(r, keyword), step);
}

Reading readAdjustments(const Request &r)
{
    const Vocabulary &v = r.v;
    // Invert and the automatic corrections name themselves.
    if (r.has(v.autoContrast))
        return C(Case::autoContrast);
    if (r.has(v.autoColor))
        return C(Case::autoColor);
    if (r.has(v.autoTone))
        return C(Case::autoTone);
    if (r.has(v.invertWords) && r.has(v.invertTargets) && !r.has(v.selection))
        return C(Case::invertColors);
    const bool brightness = r.n.contains(u"brightness");
    // "more punch", "punchier": contrast in everyday words.
    const bool contrast = r.n.contains(u"contrast") || r.has(v.punch);
    if (brightness || contrast) {
        const double step = defaultStep(r, 10, 20, 40);
        const bool named = r.first.has_value() || directionFrom(r.h) != Direction::none;
        Amount b, c;
        if (brightness)
            b = keywordAmount(r, u"brightness", !contrast, named ? std::optional(step) : std::nullopt);
        if (contrast)
            c = keywordAmount(r, u"contrast", !brightness, named ? std::optional(step) : std::nullopt);
        if (b.refused || c.refused)
            return std::nullopt;
        return C::brightnessContrast(b.value, c.value);
    }
    // "desaturate" alone is Photoshop's Desaturate; "desaturate by 30" or "a
    // bit" lowers the saturation instead.
    if (r.has(v.desaturateWords) && !r.amount && !r.has(v.aLittle) && !r.has(v.aLot))
        return C(Case::desaturate);
    const bool hue = r.has(v.hueSaturation) && r.n.contains(u"hue");
    const bool saturation = r.has(v.saturationWords) || r.has(v.desaturateWords);
    if (hue || saturation || r.has(v.lightness)) {
        const double step = defaultStep(r, 10, 20, 40);
        const int named = int(hue) + int(saturation) + int(r.has(v.lightness));
        Amount hu, sa, li;
        if (hue)
            hu = keywordAmount(r, u"hue", named == 1, std::nullopt);
        if (saturation)
            sa = keywordAmount(r, u"saturat", named == 1, step);
        if (r.has(v.lightness))
            li = keywordAmount(r, u"lightness", named == 1, std::nullopt);
        if (hu.refused || sa.refused || li.refused)
            return std::nullopt;
        return C::hueSaturation(hu.value, sa.value, li.value);
    }
    if (r.has(v.exposure)) {
        // Exposure is counted in stops: "half a stop" is 0.5.
        std::optional<double> stops = r.first;
        if (!stops && r.has(v.halfStop))
            stops = 0.5;
        const Amount a = signedAmount(stops, directionFor(r, u"exposure"), defaultStep(r, 0.25, 0.5, 1));
        if (a.refused)
            return std::nullopt;
        return C::exposure(a.value);
    }
    if (r.has(v.vibrance) || (r.has(v.vibranceWords) && r.has(v.colorWords))) {
        const Amount a = signedAmount(r.first, directionFrom(r.h), defaultStep(r, 10, 20, 40));
        if (a.refused)
            return std::nullopt;
        // "make the colours pop": more, unless a word says less.
        if (!a.value && !r.has(v.vibrance))
            return C::vibrance(defaultStep(r, 10, 20, 40));
        return C::vibrance(a.value);
    }
    if (r.has(v.blackAndWhite))
        return C(Case::blackAndWhite);
    return std::nullopt;
}

// Work on the background behind the subject, and the frame's edges.
Reading readBackground(const Request &r)
{
    const Vocabulary &v = r.v;
    // "remove the white background", "erase the busy background": any
    // background taken away, unless the Background layer itself is meant.
    if (r.has(v.removeBackground)
        || (r.has(v.deleteWords) && r.n.contains(u"background") && !r.has(v.layer) && !r.has(v.color)))
        return C(Case::removeBackground);
    if (r.has(v.backgroundBlur))
        return C::backgroundBlur(r.amount.value_or(18));
    if (r.has(v.backgroundDarken))
        return C(Case::backgroundDarken);
    if (r.has(v.vignette))
        return C(Case::vignette);
    return std::nullopt;
}

Reading readFilters(const Request &r)
{
    const Vocabulary &v = r.v;
    // Taking blur or noise away is no filter that adds them.
    const bool removes = r.has(v.removal) || directionFrom(r.h) == Direction::down;
    if (r.has(v.motionBlur) && !removes) {
        const auto angle = numberBeforeUnit(r.numeric, {u"degree", u"deg", u"\u00B0"});
        std::optional<double> distance = numberBeforeUnit(r.numeric, {u"px", u"pixel"});
        if (!distance && !angle)
            distance = r.amount;
        return C::motionBlur(distance.value_or(catalogueDefault(u"ps_motion_blur", 20)), angle.value_or(0));
    }
    if (r.has(v.noiseWords)) {
        if (removes)
            return std::nullopt;
        return C::addNoise(r.amount.value_or(catalogueDefault(u"ps_add_noise", 10)));
    }
    if (r.has(v.blur)) {
        if (removes)
            return std::nullopt;
        return C::gaussianBlur(r.first.value_or(defaultStep(r, 3, 8, 15)));
    }
    if (r.has(v.sharpen)) {
        if (removes && !r.n.contains(u"sharpen"))
            return std::nullopt;
        return C(Case::sharpen);
    }
    if (r.has(v.frequencySeparation))
        return C::frequencySeparation(r.first.value_or(8));
    // "soften the picture": a light blur; softened skin is a retouch.
    if (r.has(v.softenPicture) && !r.has(v.skinWords) && (r.has(v.wholePicture) || r.object()))
        return C::gaussianBlur(r.amount.value_or(defaultStep(r, 2, 4, 8)));
    return std::nullopt;
}

Reading readRetouch(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.dodgeAndBurn))
        return C(Case::dodgeAndBurn);
    if (r.has(v.portraitRetouch) || (r.has(v.retouchWord) && r.has(v.portraitWords)))
        return C(Case::portraitRetouch);
    if (r.has(v.skinSmoothing) || (r.has(v.smoothVerbs) && r.has(v.skinWords)))
        return C::skinSmoothing(r.amount.value_or(6));
    if (r.has(v.eyeBrighten) || (r.has(v.eyeVerbs) && r.has(v.eyeWords)))
        return C(Case::eyeBrighten);
    if (r.has(v.teethWhitening) || (r.has(v.whitenVerbs) && r.has(v.teethWords)))
        return C(Case::teethWhitening);
    if (r.has(v.blemishCleanup) || (r.has(v.blemishWords) && r.has(v.blemishVerbs)))
        return C(Case::blemishCleanup);
    if (r.has(v.shineReduction) || (r.has(v.shineWords) && r.has(v.shineVerbs)))
        return C(Case::shineReduction);
    return std::nullopt;
}

// Brightness said without the word: "make it a bit brighter", "too dark",
// "dim it by 10". Read after the families that brighten one thing (eyes,
// teeth) or darken the background.
Reading readTone(const Request &r)
{
    const Vocabulary &v = r.v;
    const bool up = r.has(v.toneUp);
    const bool down = r.has(v.toneDown);
    if (!up && !down)
        return std::nullopt;
    if (r.has(v.toneTargets))
        return std::nullopt;
    if (up && down)
        return std::nullopt;
    const Amount a = signedAmount(r.amount, up ? Direction::up : Direction::down, defaultStep(r, 10, 20, 40));
    if (a.refused)
        return std::nullopt;
    return C::brightnessContrast(a.value, std::nullopt);
}

// Degrees of a turn: the number, a quarter or a half; clockwise unless a
// word says otherwise. "rotate left 90 degrees right" says both: no turn.
struct Turn {
    std::optional<double> degrees;
    bool conflict = false;
};

Turn turnFrom(const Request &r)
{
    const Vocabulary &v = r.v;
    Turn t;
    const bool counter = r.has(v.counterClockwise);
    // "counterclockwise" holds "clockwise"; only a clockwise word of its own counts.
    const bool clockwise = r.has(v.right) || QString(r.n).remove(QStringLiteral("counterclockwise"))
                                                  .remove(QStringLiteral("counter clockwise"))
                                                  .remove(QStringLiteral("anticlockwise"))
                                                  .remove(QStringLiteral("anti clockwise"))
                                                  .contains(u"clockwise");
    if (counter && clockwise) {
        t.conflict = true;
        return t;
    }
    std::optional<double> degrees = r.amount ? r.amount : r.first;
    if (!degrees && r.has(v.quarterTurn))
        degrees = 90;
    if (!degrees && (r.has(v.halfTurn) || r.has(v.upsideDown)))
        degrees = 180;
    if (degrees && counter)
        degrees = -std::fabs(*degrees);
    t.degrees = degrees;
    return t;
}

// Whole-canvas work: select all, fill, transforms, sizes, crop.
Reading readCanvas(const Request &r)
{
    const Vocabulary &v = r.v;
    if (r.has(v.selectAll))
        return C(Case::selectAll);
    if (r.has(v.fill) && !r.has(v.colorFillLayer)) {
        if (auto fill = parseFill(r.n))
            return C::fill(*fill);
    }
    const bool quarterTurns = r.amount && std::fmod(std::fabs(*r.amount), 90.0) == 0 && *r.amount != 0;
    const bool turns = r.has(v.rotate)
        || (r.has(v.turn) && (r.has(v.degreeWords) || r.numeric.contains(u'\u00B0') || r.has(v.quarterTurn)
                              || r.has(v.halfTurn) || r.has(v.upsideDown) || quarterTurns));
    if (r.has(v.flip) && !turns) {
        const bool h = r.has(v.horizontal);
        const bool vert = r.has(v.vertical) || r.has(v.upsideDown);
        if (h && vert)
            return std::nullopt;
        if (vert)
            return C(Case::flipVertical);
        return C(Case::flipHorizontal);
    }
    if (turns) {
        const Turn t = turnFrom(r);
        if (t.conflict || !t.degrees)
            return std::nullopt;
        if (r.has(v.wholePicture) && !r.has(v.layer))
            return C::rotateCanvas(*t.degrees);
        return C::rotate(*t.degrees);
    }
    const bool wholeImage = r.has(v.wholePicture) && !r.has(v.layer);
    // Sizes by a factor: a layer scales; the image or canvas has no size in
    // percent here (it would need the document's size), so no command.
    std::optional<double> percent;
    if (r.has(v.halfSize))
        percent = 50;
    else if (r.has(v.doubleSize))
        percent = 200;
    else if (r.amount && r.numeric.contains(u'%') && (r.has(v.bigger) || r.has(v.smaller)))
        percent = r.has(v.bigger) ? 100 + *r.amount : 100 - *r.amount;
    else if (r.has(v.scale) && r.first && !r.has(v.sizeUnits))
        percent = *r.first;
    else if (r.has(v.resizeVerbs) && r.amount && r.numeric.contains(u'%') && !r.has(v.sizeUnits))
        percent = *r.amount;
    if (percent) {
        if (wholeImage && !r.has(v.scale))
            return std::nullopt;
        return C::scale(*percent);
    }
    if (r.has(v.offsetVerbs)) {
        const Offset o = offsetFrom(r);
        if (o.conflict)
            return std::nullopt;
        if (o.found)
            return C::move(o.x, o.y);
        // "move it a bit to the left", "nudge it up": a small step.
        if (!r.amount && (r.has(v.aLittle) || r.n.contains(u"nudge"))) {
            const double step = 10;
            if (r.has(v.left) != r.has(v.right) && !r.has(v.up) && !r.has(v.down))
                return C::move(r.has(v.left) ? -step : step, 0);
            if (r.has(v.up) != r.has(v.down) && !r.has(v.left) && !r.has(v.right))
                return C::move(0, r.has(v.up) ? -step : step);
        }
        if (r.has(v.move) && r.has(v.pixel) && r.first && r.second)
            return C::move(*r.first, *r.second);
    }
    const bool canvasSize = r.has(v.resizeCanvas) || (r.has(v.canvas) && (r.has(v.canvasVerbs) || r.second));
    if (canvasSize) {
        const PhotoshopDimensions d = PhotoshopCommandParser::dimensions(r.numeric);
        if (d.width || d.height)
            return C::resizeCanvas(d.width, d.height);
    }
    const bool imageSize = r.has(v.resizeImage)
        || ((r.n.startsWith(u"resize ") || (r.has(v.resizeVerbs) && (r.has(v.wholePicture) || r.pronoun)))
            && (r.has(v.sizeUnits) || r.second) && !r.has(v.layer) && !r.has(v.textWords));
    if (imageSize) {
        const PhotoshopDimensions d = PhotoshopCommandParser::dimensions(r.numeric);
        if (d.width || d.height)
            return C::resizeImage(d.width, d.height);
    }
    if (r.has(v.crop) || r.has(v.makeSquare)) {
        if (r.has(v.squareCrop))
            return C::cropToAspectRatio(1, 1);
        const auto ratio = PhotoshopCommandParser::allNumbers(r.numeric);
        if (ratio.size() >= 2 && ratio[0] > 0 && ratio[1] > 0)
            return C::cropToAspectRatio(ratio[0], ratio[1]);
        if (!r.first && (r.has(v.selection) || r.pronoun || r.has(v.wholePicture)))
            return C(Case::cropToSelection);
    }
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
    readRename,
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
    readTone,
    readCanvas,
    readExport,
};

std::optional<PhotoshopCommand> parseRequest(const Request &request)
{
    // A question may ask about the open file ("what layers are there?",
    // "is Photoshop connected?"); any other question is for the assistant.
    if (isQuestion(request)) {
        if (passesContextGate(request))
            return readQuestions(request);
        return std::nullopt;
    }
    if (auto command = readHistory(request))
        return command;
    if (undoSteps(request))
        return std::nullopt;
    if (!passesContextGate(request) || isRemark(request) || request.has(request.v.otherLayer))
        return std::nullopt;
    for (FamilyReader read : familyReaders) {
        if (auto command = read(request))
            return command;
    }
    return std::nullopt;
}

// Where a request splits into steps: " and ", " then ", ",", ";" outside the
// names and quotes, but not inside a phrase such as "black and white".
constexpr qsizetype maxSteps = 6;

// The text in lower case with quoted stretches blanked (same length) and cut
// at the first name marker: where the steps of a request may be split.
QString stepText(const QString &trimmed)
{
    QString out = trimmed.toLower();
    // A few letters grow when lower-cased ("İ"); positions must stay those
    // of the text as typed, so such a request is read as one step.
    if (out.size() != trimmed.size())
        return QString();
    for (Quoted q = nextQuoted(trimmed, 0); q.start >= 0; q = nextQuoted(trimmed, q.end)) {
        for (qsizetype k = q.start; k < q.end; ++k)
            out[k] = u' ';
    }
    qsizetype cut = -1;
    for (const char16_t *marker : {u" called ", u" named ", u" saying ", u" with text ", u" that says ",
                                   u" the words "}) {
        const qsizetype at = out.indexOf(QStringView(marker));
        if (at >= 0 && (cut < 0 || at < cut))
            cut = at;
    }
    if (cut >= 0)
        out.truncate(cut);
    return out;
}

QList<qsizetype> stepBoundaries(const QString &commandText, QList<qsizetype> *lengths)
{
    static constexpr QStringView separators[] = {u", and then ", u" and then ", u", then ", u" then ", u" and ",
                                                 u", ", u"; "};
    static constexpr QStringView joined[] = {u"black and white", u"dodge and burn", u"cut and paste",
                                             u"copy and paste", u"black & white"};
    QList<qsizetype> at;
    const QString &lower = commandText; // lower case already
    qsizetype i = 0;
    while (i < lower.size()) {
        // Every separator starts with ',', ';' or a blank before "a" or "t".
        const QChar c = lower[i];
        if (c != u',' && c != u';'
            && !(c == u' ' && i + 1 < lower.size() && (lower[i + 1] == u'a' || lower[i + 1] == u't'))) {
            ++i;
            continue;
        }
        bool matched = false;
        for (QStringView sep : separators) {
            if (QStringView(lower).sliced(i).startsWith(sep)) {
                bool inside = false;
                for (QStringView phrase : joined) {
                    for (qsizetype start = std::max<qsizetype>(0, i - phrase.size()); start <= i && !inside; ++start) {
                        if (QStringView(lower).sliced(start).startsWith(phrase)
                            && start + phrase.size() >= i + sep.size())
                            inside = true;
                    }
                }
                if (!inside) {
                    at.append(i);
                    lengths->append(sep.size());
                    i += sep.size();
                    matched = true;
                    // More steps than anyone says in one sentence: not a list of steps.
                    if (at.size() > maxSteps)
                        return at;
                }
                break;
            }
        }
        if (!matched)
            ++i;
    }
    return at;
}

} // namespace

std::optional<PhotoshopCommand> PhotoshopCommandParser::parse(const QString &text)
{
    return parseRequest(Request(text));
}

QList<PhotoshopCommand> PhotoshopCommandParser::parseSteps(const QString &text)
{
    const Request request(text);
    // Several undos: one command each, in order.
    if (!isQuestion(request)) {
        if (const auto steps = undoSteps(request); steps && *steps > 1) {
            QList<PhotoshopCommand> out;
            const int count = std::min(*steps, maxUndoSteps);
            for (int k = 0; k < count; ++k)
                out.append(C(Case::undo));
            if (*steps > maxUndoSteps)
                out.front().rangeNotes << QStringLiteral("Undo %1 steps is more than Photoshop keeps; used %2.")
                                              .arg(*steps)
                                              .arg(maxUndoSteps);
            return out;
        }
    }
    // Two or more requests in one sentence, each read on its own; all of them
    // or none ("flip it and make it brighter").
    QList<qsizetype> lengths;
    // `n` is lower case already, and a cut name holds no steps.
    const bool mayHaveSteps = request.n.contains(u',') || request.n.contains(u';') || request.n.contains(u" and ")
        || request.n.contains(u" then ");
    const QList<qsizetype> at = mayHaveSteps ? stepBoundaries(stepText(request.trimmed), &lengths) : QList<qsizetype>();
    if (!at.isEmpty() && at.size() <= maxSteps && !isQuestion(request)) {
        QList<PhotoshopCommand> steps;
        qsizetype from = 0;
        bool all = true;
        bool unreadEdit = false;
        for (qsizetype k = 0; k <= at.size(); ++k) {
            const qsizetype end = k < at.size() ? at[k] : request.trimmed.size();
            const QString clause = request.trimmed.mid(from, end - from);
            if (k < at.size())
                from = at[k] + lengths[k];
            if (clause.trimmed().isEmpty())
                continue;
            const Request part(clause);
            const auto command = parseRequest(part);
            if (command) {
                steps.append(*command);
            } else {
                all = false;
                // "flip it and make it look vintage": doing only the flip
                // would leave out what was asked; the assistant gets it all.
                if (opensWith(part.v, part.v.editOpenings, part.n))
                    unreadEdit = true;
            }
        }
        if (all && steps.size() >= 2)
            return steps;
        if (unreadEdit && !steps.isEmpty())
            return {};
    }
    if (auto single = parseRequest(request))
        return {*single};
    // A fill in a colour of its own: that colour becomes the foreground, then
    // the foreground fills ("fill it with navy").
    if (!isQuestion(request) && passesContextGate(request) && request.has(request.v.fill)
        && !request.has(request.v.colorFillLayer)) {
        if (const auto colour = parseColor(request.n))
            return {C::setForegroundColor(*colour), C::fill(PhotoshopFill::foreground)};
    }
    return {};
}

const QStringList &PhotoshopCommandParser::vocabularyPhrases()
{
    static const QStringList phrases = [] {
        const auto &all = vocabulary().lex.phrases();
        QStringList out;
        for (const QString &p : all)
            out.append(p.trimmed());
        return out;
    }();
    return phrases;
}
