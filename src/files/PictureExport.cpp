/*
 * Encodes the plot in memory as PNG or SVG and writes it to a file the user names, or puts its
 * image on the clipboard. Saving settles the name, makes sure it may be written and only then
 * encodes. Both encoders report failure as an empty array, which the save command turns into a
 * message. The plot and the prompts are held by reference and must outlive this object.
 */
#include "files/PictureExport.h"

#include "display/Plot_Display.h"
#include "files/DataExport.h"
#include "platform/FileNames.h"
#include "platform/Prompts.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cmath>

namespace tavilon {

namespace {

constexpr QLatin1StringView kPng(".png");
constexpr QLatin1StringView kSvg(".svg");
// The resolution of a picture at pixel ratio 1, in dots per metre (96 dpi).
constexpr double kDotsPerMetre = 96 / 0.0254;

} // namespace

PictureExport::PictureExport(Prompts& prompts, Plot_Display& plot, QObject* parent)
    : QObject(parent)
    , m_prompts(prompts)
    , m_plot(plot)
{
}

QByteArray PictureExport::pngBytes(const QImage& picture)
{
    QImage out = picture;
    // Ratio 1 gives 3779.5, rounded to 3780 dots per metre; ratio 2 gives 7559.
    const int dotsPerMetre = static_cast<int>(std::lround(kDotsPerMetre * picture.devicePixelRatio()));
    out.setDotsPerMeterX(dotsPerMetre);
    out.setDotsPerMeterY(dotsPerMetre);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!out.save(&buffer, "PNG"))
        return {};
    return bytes;
}

QByteArray PictureExport::svgBytes(Plot_Display& plot)
{
    const QSize size = plot.renderer().surfaceSize();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96); // a logical pixel is a CSS pixel
    svg.setTitle(QStringLiteral("Tavilon II plot"));
    {
        // The generator writes the document when the painter ends, so the painter has its own
        // block and is gone before the bytes are returned.
        QPainter painter;
        if (!painter.begin(&svg))
            return {};
        plot.paintPicture(painter);
    }
    return bytes;
}

void PictureExport::menuSavePicture_Click()
{
    QString name = m_prompts.saveFile(QString::fromLatin1(kTitle), QString::fromLatin1(kFilter));
    if (name.isEmpty())
        return; // cancelled: nothing is written
    const bool svg = name.endsWith(kSvg, Qt::CaseInsensitive);
    if (!svg)
        name = withExtension(name, kPng);
    // Comes after the extension is settled, so the check concerns the file really written: "plot"
    // is checked as "plot.png".
    if (!mayWrite(m_prompts, name))
        return;

    const QByteArray bytes = svg ? svgBytes(m_plot) : pngBytes(m_plot.picture());
    const QString why = bytes.isEmpty() ? QStringLiteral("The picture could not be encoded.") : writeFileWhole(name, bytes);
    // Both arguments are filled in at once, so a "%2" inside the file name is not replaced by the
    // reason.
    if (!why.isEmpty())
        m_prompts.message(QString::fromLatin1(kWriteFailedText).arg(name, why), QString::fromLatin1(kTitle),
                          Prompts::Buttons::Ok, Prompts::Icon::Warning);
}

void PictureExport::menuCopyPicture_Click()
{
    QGuiApplication::clipboard()->setImage(m_plot.picture());
}

} // namespace tavilon
