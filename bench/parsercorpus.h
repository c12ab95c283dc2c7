/*
 * Builds a list of 12000 request strings from four pools of templates. Each entry fills the
 * template's %1 and %2 markers with a random number and a name, then wraps the text in a random
 * prefix and suffix. A single generator seeded with a constant makes every choice, so the sequence
 * is the same on each call and each run built with the same standard library. The loop cycles
 * through the pools in a fixed rotation of twenty, and it upper-cases every seventh entry,
 * starting with the first.
 */
#pragma once

// A fixed corpus of typed and spoken requests for timing the offline parsers:
// commands built from the parser's own vocabulary, new-document requests with
// the canvas templates, and ordinary chatter that must fall through quickly.
// Deterministic (fixed seed), so runs are comparable.

#include <QString>
#include <QStringList>

#include <random>

// Returns a new list on every call. The pools are statics built once, but the generator is created
// again inside the function, so repeated calls return equal lists.
inline QStringList parserBenchmarkCorpus()
{
    // %1 is replaced by a number, %2 by a name.
    static const QStringList commands = {
        QStringLiteral("undo that"), QStringLiteral("redo"), QStringLiteral("what layers are in this file"),
        QStringLiteral("what layer is active"), QStringLiteral("photoshop status"),
        QStringLiteral("list layers"), QStringLiteral("show the layer list"), QStringLiteral("select subject"),
        QStringLiteral("invert selection"), QStringLiteral("clear selection"), QStringLiteral("copy the selection"),
        QStringLiteral("cut the layer"), QStringLiteral("paste into photoshop"), QStringLiteral("add a clipping mask"),
        QStringLiteral("release the clipping mask"), QStringLiteral("add a layer mask"),
        QStringLiteral("apply the layer mask"), QStringLiteral("duplicate this layer"),
        QStringLiteral("delete the layer"), QStringLiteral("select the layer named %2"),
        QStringLiteral("select layer called \"%2\""), QStringLiteral("unlock the layer"), QStringLiteral("lock layer"),
        QStringLiteral("rasterize the layer"), QStringLiteral("set the active layer opacity to %1%"),
        QStringLiteral("layer opacity %1"), QStringLiteral("set blend mode to multiply"),
        QStringLiteral("change the blend mode to soft light"), QStringLiteral("blend mode color dodge"),
        QStringLiteral("hide the layer"), QStringLiteral("show all layers"), QStringLiteral("solo this layer"),
        QStringLiteral("show the layer"), QStringLiteral("center the layer"),
        QStringLiteral("centre the layer horizontally"), QStringLiteral("align the layer to the left"),
        QStringLiteral("align layer bottom"), QStringLiteral("rename the layer to %2"),
        QStringLiteral("rename layer as '%2'"), QStringLiteral("label the layer red"),
        QStringLiteral("mark layer purple"), QStringLiteral("set layer color to yellow"),
        QStringLiteral("add text \"%2\""), QStringLiteral("add text saying %2 size %1"),
        QStringLiteral("create a text layer with text '%2' at %1pt"), QStringLiteral("set text size to %1"),
        QStringLiteral("change text color to blue"), QStringLiteral("edit text to \"%2\""),
        QStringLiteral("add a drop shadow"), QStringLiteral("add a red stroke to the layer %1px"),
        QStringLiteral("set foreground color to cyan"), QStringLiteral("background color black"),
        QStringLiteral("new solid color layer magenta"), QStringLiteral("group selected layers named %2"),
        QStringLiteral("create a group called %2"), QStringLiteral("create a new layer named %2"),
        QStringLiteral("bring the layer to front"), QStringLiteral("send layer to back"),
        QStringLiteral("move the layer down"), QStringLiteral("move the layer %1px, %1px"),
        QStringLiteral("convert to smart object"), QStringLiteral("merge visible"), QStringLiteral("merge down"),
        QStringLiteral("flatten image"), QStringLiteral("brightness %1 contrast -%1"),
        QStringLiteral("hue %1 saturation -%1 lightness %1"), QStringLiteral("exposure -%1.5"),
        QStringLiteral("vibrance %1"), QStringLiteral("make it black and white"), QStringLiteral("b&w"),
        QStringLiteral("remove background"), QStringLiteral("blur background %1"),
        QStringLiteral("make the background darker"), QStringLiteral("add a vignette"),
        QStringLiteral("gaussian blur %1"), QStringLiteral("sharpen"), QStringLiteral("frequency separation %1"),
        QStringLiteral("dodge and burn"), QStringLiteral("retouch this photo"), QStringLiteral("smooth skin %1"),
        QStringLiteral("brighten eyes"), QStringLiteral("whiten teeth"), QStringLiteral("remove blemishes"),
        QStringLiteral("reduce shine"), QStringLiteral("select all"), QStringLiteral("fill with black"),
        QStringLiteral("flip the layer horizontally"), QStringLiteral("rotate the layer -%1 degrees"),
        QStringLiteral("scale %1%"), QStringLiteral("resize image to %1 x %1"),
        QStringLiteral("resize canvas to %1 tall"), QStringLiteral("crop to selection"),
        QStringLiteral("export as webp"), QStringLiteral("export for web"), QStringLiteral("save as psd"),
        QStringLiteral("set layer opacity to 150"), QStringLiteral("save the layer"),
    };
    // Kinds 12 to 14 of each twenty draw from these templates, which is three entries in twenty.
    static const QStringList documents = {
        QStringLiteral("create a new instagram story"), QStringLiteral("new instagram post"),
        QStringLiteral("new youtube thumbnail"), QStringLiteral("create a youtube banner"),
        QStringLiteral("new facebook cover"), QStringLiteral("new linkedin banner"),
        QStringLiteral("create a 4k canvas"), QStringLiteral("new hd canvas"),
        QStringLiteral("new 8x10 landscape document"), QStringLiteral("new document %1 x %1 named %2"),
        QStringLiteral("create document named \"%2\" %1 dpi"), QStringLiteral("new canvas %1 wide in photoshop"),
        QStringLiteral("new blank canvas, transparent, %1 tall"),
    };
    // Requests in everyday words: no "layer" or "Photoshop", directions,
    // spoken numbers, any colour, several steps.
    static const QStringList everyday = {
        QStringLiteral("flip it"), QStringLiteral("rotate the image a quarter turn clockwise"),
        QStringLiteral("make it a bit brighter"), QStringLiteral("reduce the brightness by %1"),
        QStringLiteral("lower the exposure by minus two"), QStringLiteral("make the colours pop"),
        QStringLiteral("smooth out her skin"), QStringLiteral("whiten his teeth"),
        QStringLiteral("move it %1 pixels to the left"), QStringLiteral("make the canvas %1 by %1"),
        QStringLiteral("resize the photo to %1 pixels wide"), QStringLiteral("make it %1% transparent"),
        QStringLiteral("add a %1 pixel navy stroke"), QStringLiteral("change the font size to %1"),
        QStringLiteral("set my brush color to #1e90ff"), QStringLiteral("go back two steps"),
        QStringLiteral("flip it and make it brighter"), QStringLiteral("type %2 in big letters"),
        QStringLiteral("rename this layer to %2 copy"), QStringLiteral("why does my layer look blurry?"),
        QStringLiteral("select the subject"), QStringLiteral("add some noise"),
    };
    // Kinds 15 to 19 of each twenty draw from these requests, which sit outside the commands
    // above.
    static const QStringList chatter = {
        QStringLiteral("what's the weather like today"), QStringLiteral("tell me a joke"),
        QStringLiteral("how do I make pancakes"), QStringLiteral("who won the game last night"),
        QStringLiteral("play some music"), QStringLiteral("open the browser and search for cats"),
        QStringLiteral("summarise this article for me"), QStringLiteral("what time is it in Tokyo"),
        QStringLiteral("write an email to my boss about the deadline"),
        QStringLiteral("remind me to call mum at five"), QStringLiteral("how far is the moon"),
        QStringLiteral("translate good morning into French"), QStringLiteral("thanks, that looks great"),
        QStringLiteral("can you explain how a camera sensor works"), QStringLiteral("hey kelvo"),
    };
    // Each %2 in a template becomes one of these names, and several of them contain spaces or
    // digits.
    static const QStringList names = {
        QStringLiteral("Sky"), QStringLiteral("Hero Shot"), QStringLiteral("Background copy"), QStringLiteral("Logo"),
        QStringLiteral("Summer Sale"), QStringLiteral("Retouch Base"), QStringLiteral("Layer 7"),
    };
    // The empty QString entry adds no prefix, and the two-space entry leaves leading whitespace
    // before the request.
    static const QStringList prefixes = {QString(), QStringLiteral("please "), QStringLiteral("can you "),
                                         QStringLiteral("Hey Kelvo, "), QStringLiteral("  ")};
    // The empty entry adds nothing, and the others append words or punctuation after the request.
    static const QStringList suffixes = {QString(), QStringLiteral(" please"), QStringLiteral(" now"),
                                         QStringLiteral(", thanks!"), QStringLiteral(".")};

    // The entire corpus depends only on this seed and the order of the draws below, so adding,
    // removing or reordering a draw changes every later entry.
    std::mt19937 rng(5150);
    // Draws a uniform index from 0 to size-1. Every pool passed in here is non-empty, which that
    // range requires.
    const auto pick = [&rng](const QStringList &list) {
        return list.at(int(std::uniform_int_distribution<int>(0, int(list.size()) - 1)(rng)));
    };
    QStringList corpus;
    // 12000 is a multiple of 20, so each kind gets exactly its share: 600 rotations give 4800
    // commands, 2400 everyday requests, 1800 documents and 3000 chatter lines.
    constexpr int size = 12000;
    // Reserving up front avoids reallocating the list while the loop appends 12000 entries.
    corpus.reserve(size);
    for (int i = 0; i < size; ++i) {
        // 8 commands, 4 everyday requests, 3 documents, 5 chatter out of 20
        const int kind = i % 20;
        // Kinds 0 to 7 pick a command, 8 to 11 an everyday request, 12 to 14 a document and 15 to
        // 19 chatter. For example, i = 23 gives kind 3, a command, and i = 36 gives kind 16,
        // chatter.
        const QString &base = kind < 8 ? pick(commands) : kind < 12 ? pick(everyday)
                            : kind < 15                 ? pick(documents)
                                                        : pick(chatter);
        // Copied because base refers to the pool's template, and the replacements below need a
        // string of their own.
        QString text = base;
        // Every %1 in the string receives the same number from 1 to 2000. The number is drawn even
        // when the template has no %1, so each entry uses the same draws. For example, "resize
        // image to %1 x %1" might become "resize image to 640 x 640".
        text.replace(QStringLiteral("%1"), QString::number(std::uniform_int_distribution<int>(1, 2000)(rng)));
        // Likewise, one name is drawn for every entry whether or not %2 appears, and every %2
        // receives that name.
        text.replace(QStringLiteral("%2"), pick(names));
        // Entries 0, 7, 14 and so on are upper-cased before the prefix and suffix are added, so
        // those keep their own case.
        if (i % 7 == 0)
            text = text.toUpper();
        // The entry is prefix, request and suffix joined together, for example "can you " + "flip
        // it" + ", thanks!".
        corpus.append(pick(prefixes) + text + pick(suffixes));
    }
    return corpus;
}
