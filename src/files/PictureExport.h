#pragma once

#include <QByteArray>
#include <QObject>

class QImage;

namespace tavilon {

class Plot_Display;
class Prompts;

// File > "Save Picture..." and "Copy Picture": the plot as shown, from what
// it last drew, to a PNG or SVG file or to the clipboard. Neither touches a
// running acquisition.
class PictureExport final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFilter = "PNG Pictures (*.png);;SVG Drawings (*.svg)";
    static constexpr const char* kTitle = "Save Picture";
    // %1 the file, %2 why.
    static constexpr const char* kWriteFailedText = "The picture could not be written to %1.\n\n%2";

    PictureExport(Prompts& prompts, Plot_Display& plot, QObject* parent = nullptr);

    // The save dialog; a name ending in ".svg" (any letter case) gets a
    // vector drawing, any other name ".png" (appended unless present) and the
    // plot's pixels at the screen's pixel ratio. An existing file is replaced
    // only on Yes, and only once the new one is complete.
    void menuSavePicture_Click();
    // The plot's picture onto the clipboard.
    void menuCopyPicture_Click();

    // The file contents: the picture as PNG (its resolution says the pixel
    // ratio, so viewers that read it show the logical size), the vector
    // drawing as SVG of the plot's logical size.
    static QByteArray pngBytes(const QImage& picture);
    static QByteArray svgBytes(Plot_Display& plot);

private:
    Prompts& m_prompts;
    Plot_Display& m_plot;
};

} // namespace tavilon
