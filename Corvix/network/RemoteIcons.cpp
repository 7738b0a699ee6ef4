/*
 * Turns icon images into TIFF data for a device's reply and supplies the images, from the desktop
 * theme or painted by hand. The file services try themeIconImage first, fall back to
 * standInIconImage when it returns a null image, and pass the outcome to remoteIconTIFF, which
 * answers a null image with empty data.
 */
#include "Corvix/network/RemoteIcons.h"

#include "Corvix/sidebar/SidebarNode.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

namespace corvix {

platform::Data remoteIconTIFF(const QImage& image, int side, bool forceSize) {
    if (image.isNull() || side <= 0) return {};
    // LZW, which every TIFF reader takes: icons are mostly transparent, and a
    // reply of sixty of them stays well inside what a device reads at once.
    return imageTIFF(fittedIcon(image, side, forceSize), TIFFCompression::lzw);
}

QImage themeIconImage(const std::string& name, int side) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
    const QIcon icon = QIcon::fromTheme(QString::fromStdString(name));
    if (icon.isNull()) return {};
    return icon.pixmap(side, side).toImage();
}

QImage standInIconImage(StandInIcon kind, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so whatever the shapes leave uncovered must be
    // cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Integer division: a side of 64 gives a pen 2 wide, while 16 gives 0 and is raised to 1.
    painter.setPen(QPen(QColor(70, 70, 80), std::max(1, side / 32)));
    const qreal s = side;
    switch (kind) {
        case StandInIcon::drive:
            painter.setBrush(QColor(190, 190, 200));
            painter.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.4), s * 0.06, s * 0.06);
            painter.setBrush(QColor(90, 200, 90));
            painter.drawEllipse(QPointF(s * 0.8, s * 0.5), s * 0.04, s * 0.04);
            break;
        case StandInIcon::computer:
            painter.setBrush(QColor(60, 110, 170));
            painter.drawRoundedRect(QRectF(s * 0.1, s * 0.12, s * 0.8, s * 0.55), s * 0.04, s * 0.04);
            painter.setBrush(QColor(190, 190, 200));
            painter.drawRect(QRectF(s * 0.4, s * 0.67, s * 0.2, s * 0.12));
            painter.drawRoundedRect(QRectF(s * 0.25, s * 0.79, s * 0.5, s * 0.07), s * 0.02, s * 0.02);
            break;
        case StandInIcon::folder:
            painter.setBrush(QColor(110, 160, 220));
            // The tab goes first so that the body covers its lower half: at side 64 it spans 12.8
            // to 23.04 down, and the body starts at 17.92.
            painter.drawRoundedRect(QRectF(s * 0.08, s * 0.2, s * 0.38, s * 0.16), s * 0.04, s * 0.04);
            painter.drawRoundedRect(QRectF(s * 0.08, s * 0.28, s * 0.84, s * 0.56), s * 0.05, s * 0.05);
            break;
        case StandInIcon::document:
            painter.setBrush(QColor(245, 245, 245));
            painter.drawRect(QRectF(s * 0.2, s * 0.08, s * 0.6, s * 0.84));
            break;
    }
    return image;
}

}  // namespace corvix
