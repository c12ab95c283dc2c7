/*
 * Declares the enums for Photoshop document, blend, layer, fill, export and placement values, each
 * paired by KELVOPS_ENUM_INFO with a text name. It also declares the converters to plug-in
 * strings, the forgiving text parsers, and the image-placement options that become a JSON payload
 * for the plug-in. pluginValue and pluginPayload build on these text names, so renaming a
 * blend-mode or placement entry changes what is sent to Photoshop.
 */
#pragma once

#include "enumtraits.h"
#include "photoshopcolors.h"

#include <QJsonObject>
#include <QString>

#include <optional>

enum class PhotoshopDocumentBackground { white, black, transparent };
KELVOPS_ENUM_INFO(PhotoshopDocumentBackground,
                  {PhotoshopDocumentBackground::white, "white"},
                  {PhotoshopDocumentBackground::black, "black"},
                  {PhotoshopDocumentBackground::transparent, "transparent"})

// Raw value and plug-in value are Photoshop's own blend-mode identifiers.
enum class PhotoshopBlendMode {
    // All sixteen modes have an entry both in the enum-info list below and in the parseBlendMode
    // table, in this same order.
    normal, multiply, screen, overlay, softLight, hardLight, colorDodge, colorBurn,
    darken, lighten, difference, exclusion, hue, saturation, color, luminosity
};
// These text names are camelCase ('softLight'), while parseBlendMode accepts the spaced or joined
// lower-case forms that users type.
KELVOPS_ENUM_INFO(PhotoshopBlendMode,
                  {PhotoshopBlendMode::normal, "normal"}, {PhotoshopBlendMode::multiply, "multiply"},
                  {PhotoshopBlendMode::screen, "screen"}, {PhotoshopBlendMode::overlay, "overlay"},
                  {PhotoshopBlendMode::softLight, "softLight"}, {PhotoshopBlendMode::hardLight, "hardLight"},
                  {PhotoshopBlendMode::colorDodge, "colorDodge"}, {PhotoshopBlendMode::colorBurn, "colorBurn"},
                  {PhotoshopBlendMode::darken, "darken"}, {PhotoshopBlendMode::lighten, "lighten"},
                  {PhotoshopBlendMode::difference, "difference"}, {PhotoshopBlendMode::exclusion, "exclusion"},
                  {PhotoshopBlendMode::hue, "hue"}, {PhotoshopBlendMode::saturation, "saturation"},
                  {PhotoshopBlendMode::color, "color"}, {PhotoshopBlendMode::luminosity, "luminosity"})

enum class PhotoshopLayerAlignment { center, horizontalCenter, verticalCenter, left, right, top, bottom };
KELVOPS_ENUM_INFO(PhotoshopLayerAlignment,
                  {PhotoshopLayerAlignment::center, "center"},
                  {PhotoshopLayerAlignment::horizontalCenter, "horizontalCenter"},
                  {PhotoshopLayerAlignment::verticalCenter, "verticalCenter"},
                  {PhotoshopLayerAlignment::left, "left"}, {PhotoshopLayerAlignment::right, "right"},
                  {PhotoshopLayerAlignment::top, "top"}, {PhotoshopLayerAlignment::bottom, "bottom"})

enum class PhotoshopLayerColorLabel { none, red, orange, yellow, green, blue, violet, gray };
// pluginValue sends yellow as 'yellowColor'. The other names double as the words
// parseLayerColorLabel looks for in its fallback pass.
KELVOPS_ENUM_INFO(PhotoshopLayerColorLabel,
                  {PhotoshopLayerColorLabel::none, "none"}, {PhotoshopLayerColorLabel::red, "red"},
                  {PhotoshopLayerColorLabel::orange, "orange"}, {PhotoshopLayerColorLabel::yellow, "yellow"},
                  {PhotoshopLayerColorLabel::green, "green"}, {PhotoshopLayerColorLabel::blue, "blue"},
                  {PhotoshopLayerColorLabel::violet, "violet"}, {PhotoshopLayerColorLabel::gray, "gray"})

enum class PhotoshopLayerMoveDirection { up, down, front, back };
KELVOPS_ENUM_INFO(PhotoshopLayerMoveDirection,
                  {PhotoshopLayerMoveDirection::up, "up"}, {PhotoshopLayerMoveDirection::down, "down"},
                  {PhotoshopLayerMoveDirection::front, "front"}, {PhotoshopLayerMoveDirection::back, "back"})

enum class PhotoshopFill { foreground, background, black, white, gray };
// parseFill does not use these names; it has its own word table, which also maps 'grey' to gray.
KELVOPS_ENUM_INFO(PhotoshopFill,
                  {PhotoshopFill::foreground, "foreground"}, {PhotoshopFill::background, "background"},
                  {PhotoshopFill::black, "black"}, {PhotoshopFill::white, "white"}, {PhotoshopFill::gray, "gray"})

enum class PhotoshopExportFormat { jpg, png, webp, psd };
KELVOPS_ENUM_INFO(PhotoshopExportFormat,
                  {PhotoshopExportFormat::jpg, "jpg"}, {PhotoshopExportFormat::png, "png"},
                  {PhotoshopExportFormat::webp, "webp"}, {PhotoshopExportFormat::psd, "psd"})

enum class PhotoshopImagePlacement { center, topLeft, topRight, bottomLeft, bottomRight };
// pluginPayload sends the text name of the chosen placement as its 'placement' value.
KELVOPS_ENUM_INFO(PhotoshopImagePlacement,
                  {PhotoshopImagePlacement::center, "center"}, {PhotoshopImagePlacement::topLeft, "topLeft"},
                  {PhotoshopImagePlacement::topRight, "topRight"}, {PhotoshopImagePlacement::bottomLeft, "bottomLeft"},
                  {PhotoshopImagePlacement::bottomRight, "bottomRight"})

// Plug-in values and forgiving word recognisers.
QString pluginValue(PhotoshopBlendMode mode);
QString pluginValue(PhotoshopLayerColorLabel label); // "yellowColor" for yellow

// Matches the whole text against one mode name, after lower-casing it and turning '-' and '_' into
// spaces.
std::optional<PhotoshopBlendMode> parseBlendMode(const QString &text);
// Returns the first table word found anywhere in the lower-cased text, or nullopt.
std::optional<PhotoshopFill> parseFill(const QString &text);
std::optional<PhotoshopLayerColorLabel> parseLayerColorLabel(const QString &text);

// Settings for placing an image as a layer; pluginPayload sends only the fields that are set.
struct PhotoshopImagePlacementOptions {
    // Both nullopt and an empty string leave the layer name out of the payload.
    std::optional<QString> layerName;
    PhotoshopImagePlacement placement = PhotoshopImagePlacement::center;
    // Sent under the key 'mode', as the plug-in value of the blend mode.
    std::optional<PhotoshopBlendMode> blendMode;
    std::optional<double> opacity;
    std::optional<double> scalePercent;
    // Sent only when true; false adds no key at all.
    bool moveToBack = false;

    QJsonObject pluginPayload() const;
    // Member-wise comparison of all six fields, the optionals included.
    bool operator==(const PhotoshopImagePlacementOptions &) const = default;
};
