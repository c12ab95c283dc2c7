#include "photoshopactioncatalogue.h"

PhotoshopContextNeed photoshopContextNeed(PhotoshopCommandCase kind)
{
    using C = PhotoshopCommandCase;
    switch (kind) {
    case C::createDocument:
    case C::openImage:
    case C::recordUndoSteps:
    case C::getStatus:
        return PhotoshopContextNeed::none;
    case C::editTextLayer:
    case C::setTextSize:
    case C::setTextColor:
        return PhotoshopContextNeed::textLayer;
    case C::cropToSelection:
        return PhotoshopContextNeed::selection;
    default:
        return photoshopCommandInfo(kind).needsLayer ? PhotoshopContextNeed::layer : PhotoshopContextNeed::document;
    }
}
