#pragma once

#include <QJsonObject>
#include <QString>

#include <concepts>
#include <optional>
#include <span>

struct PhotoshopRGB {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const PhotoshopRGB &) const = default;
};

// A colour as the user named it: the RGB value sent to Photoshop and the
// words shown back ("navy", "#1e90ff", "rgb(10, 20, 30)"), so the plug-in's
// reply says the colour the way it was asked for.
struct PhotoshopColor {
    PhotoshopRGB rgb;
    QString name;

    // The colours the app's own presets and help use by name.
    static const PhotoshopColor white, black, red, green, blue, yellow, cyan, magenta;

    bool operator==(const PhotoshopColor &) const = default;
};

// Every colour name that is read, in one table: the CSS colour keywords
// (written with blanks between their words, "light goldenrod yellow", and
// read with or without them), the eight basic ones first.
std::span<const PhotoshopColor> photoshopNamedColors();

// The named colours as cases, so lists of every recognised word (the wake
// grammar's) treat them like the enumerations.
template <typename T>
    requires std::same_as<T, PhotoshopColor>
std::span<const PhotoshopColor> allCases()
{
    return photoshopNamedColors();
}

QString toString(const PhotoshopColor &color); // the name
PhotoshopRGB rgb(const PhotoshopColor &color);
QJsonObject pluginPayload(const PhotoshopColor &color); // {"red","green","blue"} as integers

// The leftmost colour written anywhere in the text: "#1e90ff" or "#19f",
// "rgb(10, 20, 30)", or a colour name as whole words ("light grey",
// "lightgrey", "navy blue"). Channels above 255 are read as 255.
std::optional<PhotoshopColor> parseColor(const QString &text);

inline const PhotoshopColor PhotoshopColor::white{{255, 255, 255}, QStringLiteral("white")};
inline const PhotoshopColor PhotoshopColor::black{{0, 0, 0}, QStringLiteral("black")};
inline const PhotoshopColor PhotoshopColor::red{{255, 0, 0}, QStringLiteral("red")};
inline const PhotoshopColor PhotoshopColor::green{{0, 255, 0}, QStringLiteral("green")};
inline const PhotoshopColor PhotoshopColor::blue{{0, 0, 255}, QStringLiteral("blue")};
inline const PhotoshopColor PhotoshopColor::yellow{{255, 255, 0}, QStringLiteral("yellow")};
inline const PhotoshopColor PhotoshopColor::cyan{{0, 255, 255}, QStringLiteral("cyan")};
inline const PhotoshopColor PhotoshopColor::magenta{{255, 0, 255}, QStringLiteral("magenta")};
