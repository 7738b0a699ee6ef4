#pragma once
// Icons as paired devices receive them: TIFF data of an image fitted into a
// square. Theme icons are looked up by name only (never through a path made
// of a peer's text); where no theme has one, or no GUI application runs, a
// plain drawn image stands in, so that a device always has something to show.
// Main thread (Qt's icon theme).

#include "platform/foundation/Data.h"

#include <QImage>

#include <string>

namespace corvix {

// TIFF bytes of `image` fitted into `side` x `side` (proportions kept, never
// enlarged), or drawn at exactly that size when `forceSize`; empty for a null
// image or when TIFF cannot be written here.
platform::Data remoteIconTIFF(const QImage& image, int side, bool forceSize = false);

// The theme's icon `name` at `side` pixels; a null image when there is none
// or no GUI application runs.
QImage themeIconImage(const std::string& name, int side);

// The stand-ins: a drive, a computer, a folder, a document.
enum class StandInIcon { drive, computer, folder, document };
QImage standInIconImage(StandInIcon kind, int side);

}  // namespace corvix
