/*
 * Turns Photoshop enum values into the strings the plug-in expects and reads them back from loose
 * user wording. Each parser lower-cases its input and scans a fixed word table in order, returning
 * the first hit or nullopt. parseBlendMode needs the whole text to be one mode name, while
 * parseFill and parseLayerColorLabel accept the word anywhere in the text.
 */
#include "photoshopvalues.h"

QString pluginValue(PhotoshopBlendMode mode)
{
    return toString(mode);
}

QString pluginValue(PhotoshopLayerColorLabel label)
{
    // Yellow is the one label whose plug-in value differs from its toString name; every other
    // label passes through unchanged.
    return label == PhotoshopLayerColorLabel::yellow ? QStringLiteral("yellowColor") : toString(label);
}

std::optional<PhotoshopBlendMode> parseBlendMode(const QString &text)
{
    QString t = text.toLower();
    // Folding '-' and '_' into spaces turns 'Soft-Light' and 'soft_light' into 'soft light'. The
    // joined forms such as 'softlight' have their own rows, so 'softLight' also matches once
    // lower-cased.
    t.replace(u'-', u' ').replace(u'_', u' ');
    struct Word { const char16_t *word; PhotoshopBlendMode mode; };
    static constexpr Word words[] = {
        {u"normal", PhotoshopBlendMode::normal}, {u"multiply", PhotoshopBlendMode::multiply},
        {u"screen", PhotoshopBlendMode::screen}, {u"overlay", PhotoshopBlendMode::overlay},
        {u"soft light", PhotoshopBlendMode::softLight}, {u"softlight", PhotoshopBlendMode::softLight},
        {u"hard light", PhotoshopBlendMode::hardLight}, {u"hardlight", PhotoshopBlendMode::hardLight},
        {u"color dodge", PhotoshopBlendMode::colorDodge}, {u"colordodge", PhotoshopBlendMode::colorDodge},
        {u"color burn", PhotoshopBlendMode::colorBurn}, {u"colorburn", PhotoshopBlendMode::colorBurn},
        {u"darken", PhotoshopBlendMode::darken}, {u"lighten", PhotoshopBlendMode::lighten},
        {u"difference", PhotoshopBlendMode::difference}, {u"exclusion", PhotoshopBlendMode::exclusion},
        {u"hue", PhotoshopBlendMode::hue}, {u"saturation", PhotoshopBlendMode::saturation},
        {u"color", PhotoshopBlendMode::color}, {u"luminosity", PhotoshopBlendMode::luminosity},
    };
    for (const Word &w : words) {
        // Equality, not containment: 'soft light mode' matches nothing and yields nullopt.
        if (t == QStringView(w.word))
            return w.mode;
    }
    return std::nullopt;
}

std::optional<PhotoshopFill> parseFill(const QString &text)
{
    const QString t = text.toLower();
    struct Rule { const char16_t *word; PhotoshopFill fill; };
    static constexpr Rule rules[] = {
        {u"foreground", PhotoshopFill::foreground}, {u"background", PhotoshopFill::background},
        {u"black", PhotoshopFill::black}, {u"white", PhotoshopFill::white},
        {u"gray", PhotoshopFill::gray}, {u"grey", PhotoshopFill::gray},
    };
    // Substring test in table order, so the first listed word found wins: 'foreground black' gives
    // foreground, and 'blackish' gives black.
    for (const Rule &r : rules) {
        if (t.contains(QStringView(r.word)))
            return r.fill;
    }
    return std::nullopt;
}

std::optional<PhotoshopLayerColorLabel> parseLayerColorLabel(const QString &text)
{
    const QString t = text.toLower();
    struct Rule { const char16_t *word; PhotoshopLayerColorLabel label; };
    static constexpr Rule rules[] = {
        {u"no color", PhotoshopLayerColorLabel::none}, {u"none", PhotoshopLayerColorLabel::none},
        {u"clear", PhotoshopLayerColorLabel::none}, {u"purple", PhotoshopLayerColorLabel::violet},
        {u"violet", PhotoshopLayerColorLabel::violet}, {u"grey", PhotoshopLayerColorLabel::gray},
        {u"gray", PhotoshopLayerColorLabel::gray},
    };
    // The synonyms are checked first, so 'purple' maps to violet and 'grey' to gray before any
    // plain label name is tried.
    for (const Rule &r : rules) {
        if (t.contains(QStringView(r.word)))
            return r.label;
    }
    // Fallback: any label whose toString name occurs in the text, in the order allCases yields
    // them.
    for (PhotoshopLayerColorLabel l : allCases<PhotoshopLayerColorLabel>()) {
        if (t.contains(toString(l)))
            return l;
    }
    return std::nullopt;
}

QJsonObject PhotoshopImagePlacementOptions::pluginPayload() const
{
    QJsonObject o{{QStringLiteral("placement"), toString(placement)}};
    // An empty name is left out just like an absent one.
    if (layerName && !layerName->isEmpty())
        o.insert(QStringLiteral("layerName"), *layerName);
    if (blendMode)
        o.insert(QStringLiteral("mode"), pluginValue(*blendMode));
    if (opacity)
        o.insert(QStringLiteral("opacity"), *opacity);
    if (scalePercent)
        o.insert(QStringLiteral("scalePercent"), *scalePercent);
    // moveToBack is sent only when true. Default options give just {"placement": "center"}.
    if (moveToBack)
        o.insert(QStringLiteral("moveToBack"), true);
    return o;
}
