// SPDX-License-Identifier: MIT
// Draws the program's SVG icon at the sizes a desktop asks for and writes the pixels as a C++
// header, so the window sets its icon from plain memory: neither Qt's SVG library nor an image
// plugin is loaded when the program starts.
// Usage: icon_raster ICON.svg OUTPUT.h
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_raster ICON.svg OUTPUT.h\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "icon_raster: %s is no SVG image\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2]);
    out << "// Made by icon_raster from the program's SVG icon; premultiplied ARGB, row by row.\n"
           "#pragma once\n\n#include <cstdint>\n\nnamespace quorvin::icon_pixels {\n\n"
           "struct Image {\n    int side;\n    const std::uint32_t* pixels;\n};\n\n";
    const int sides[] = {16, 24, 32, 48, 64};
    for (const int side : sides) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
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
    out << "};\n\n} // namespace quorvin::icon_pixels\n";
    return out ? 0 : 1;
}
