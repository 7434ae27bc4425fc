// SPDX-License-Identifier: MIT
// Draws the program's SVG icon at the sizes a desktop asks for and writes the pixels as a C++
// header, so the window sets its icon from plain memory: neither Qt's SVG library nor an image
// plugin is loaded when the program starts.
// With --png it writes one PNG of SIDE pixels instead, for the desktop's icon theme.
// Usage: icon_raster ICON.svg OUTPUT.h [NAMESPACE]
//        icon_raster --png SIDE ICON.svg OUTPUT.png
// NAMESPACE (quorvin::icon_pixels unless given) keeps two programs' pixels apart.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace {

QImage Draw(QSvgRenderer& renderer, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    const bool png = argc == 5 && std::string_view(argv[1]) == "--png";
    if (argc != 3 && argc != 4 && !png) {
        std::fprintf(stderr, "usage: icon_raster ICON.svg OUTPUT.h [NAMESPACE]\n"
                             "       icon_raster --png SIDE ICON.svg OUTPUT.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const char* svg = argv[png ? 3 : 1];
    QSvgRenderer renderer(QString::fromLocal8Bit(svg));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "icon_raster: %s is no SVG image\n", svg);
        return 1;
    }
    if (png) {
        const int side = std::atoi(argv[2]);
        if (side <= 0) {
            std::fprintf(stderr, "icon_raster: %s is no size\n", argv[2]);
            return 2;
        }
        return Draw(renderer, side).save(QString::fromLocal8Bit(argv[4]), "PNG") ? 0 : 1;
    }
    const char* space = argc == 4 ? argv[3] : "quorvin::icon_pixels";
    std::ofstream out(argv[2]);
    out << "// Made by icon_raster from the program's SVG icon; premultiplied ARGB, row by row.\n"
           "#pragma once\n\n#include <cstdint>\n\nnamespace "
        << space
        << " {\n\n"
           "struct Image {\n    int side;\n    const std::uint32_t* pixels;\n};\n\n";
    const int sides[] = {16, 24, 32, 48, 64};
    for (const int side : sides) {
        const QImage image = Draw(renderer, side);
        out << "inline constexpr std::uint32_t kSide" << side << "[] = {";
        for (int y = 0; y < side; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < side; ++x) {
                out << ((x + y * side) % 8 == 0 ? "\n    " : " ") << "0x" << std::hex << row[x]
                    << std::dec << "u,";
            }
        }
        out << "\n};\n\n";
    }
    out << "inline constexpr Image kImages[] = {";
    for (const int side : sides) {
        out << "{" << side << ", kSide" << side << "}, ";
    }
    out << "};\n\n} // namespace " << space << "\n";
    return out ? 0 : 1;
}
