// Draws the window's and the tray's images into a folder:
//   lume_make_images app/resources/Images
// The PNG files it writes are checked in next to it; run it again only to
// change a picture. Run with QT_QPA_PLATFORM=offscreen on a machine with a
// CJK font (the logo holds Chinese text).
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace {

// These RGB values are the same as the ready, warning, error and offline colours in
// mainwindow.cpp's typeLook, so a status dot matches the colour of its table text.
const QColor kBlue(0, 131, 206);
const QColor kTurquoise(28, 193, 184);
const QColor kYellow(255, 206, 10);
const QColor kRed(233, 58, 58);
const QColor kGray(154, 154, 154);
const QColor kDark(50, 51, 60);

// ARGB32 keeps an alpha channel, so the default transparent fill survives, and grayed() can read
// each scanline as a row of QRgb values.
QImage canvas(int w, int h, QColor fill = Qt::transparent)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(fill);
    return img;
}

// Text antialiasing matters only for logo(); background() skips this helper because it fills only
// axis-aligned rectangles.
void start(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
}

QImage appIcon()
{
    QImage img = canvas(1024, 1024);
    QPainter p(&img);
    start(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    // The blue tile is inset 32 px on each side of the 1024 square, so its rounded corners stay
    // inside the canvas.
    p.drawRoundedRect(QRectF(32, 32, 960, 960), 200, 200);
    // The monitor: a light screen on a stand.
    p.setBrush(QColor(236, 244, 250));
    p.drawRoundedRect(QRectF(192, 232, 640, 440), 48, 48);
    // The neck runs from y 672 to 768 and the base starts at 760, so the two overlap by 8 px and
    // no gap shows between them.
    p.drawRect(QRectF(472, 672, 80, 96));
    p.drawRoundedRect(QRectF(352, 760, 320, 48), 24, 24);
    p.setBrush(QColor(255, 255, 255));
    // The white screen sits 40 px inside the light frame on every side: 232 − 192, 792 against
    // 832, and 632 against 672.
    p.drawRoundedRect(QRectF(232, 272, 560, 360), 24, 24);
    // The pulse line across the screen.
    QPainterPath pulse;
    // The line starts and ends 30 px inside the white screen (262 and 762 against 232 and 792);
    // the round caps of the 36 px pen reach 18 px past each end.
    pulse.moveTo(262, 470);
    pulse.lineTo(400, 470);
    pulse.lineTo(450, 360);
    pulse.lineTo(520, 580);
    pulse.lineTo(575, 410);
    pulse.lineTo(615, 470);
    pulse.lineTo(762, 470);
    QPen pen(kTurquoise, 36, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(pulse);
    return img;
}

QImage grayed(const QImage& src)
{
    // Each pixel keeps its alpha and takes qGray of its colour as red, green and blue, so the
    // icon's shape and transparency stay as they were.
    QImage img = src.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return img;
}

QImage logo()
{
    // The logo has a white background rather than a transparent one. The Latin name fills the left
    // 80 px, and the Chinese name fills x 84 to 184.
    QImage img = canvas(186, 32, Qt::white);
    QPainter p(&img);
    start(p);
    QFont brand(QStringLiteral("DejaVu Sans"));
    brand.setPixelSize(20);
    brand.setBold(true);
    brand.setItalic(true);
    p.setFont(brand);
    p.setPen(QColor(210, 30, 40));
    p.drawText(QRectF(4, 0, 80, 32), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Marlix"));
    QFont name(QStringLiteral("WenQuanYi Micro Hei"));
    name.setPixelSize(14);
    p.setFont(name);
    p.setPen(QColor(30, 30, 34));
    p.drawText(QRectF(84, 0, 100, 32), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromUtf8("打印状态监视器"));
    return img;
}

QImage background()
{
    QImage img = canvas(600, 400, QColor(242, 244, 245));
    QPainter p(&img);
    // A soft shadow under the top band, then the band itself.
    QLinearGradient shadow(0, 48, 0, 56);
    shadow.setColorAt(0, QColor(0, 0, 0, 40));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRect(0, 48, 600, 8), shadow);
    p.fillRect(QRect(0, 0, 600, 48), QColor(252, 253, 255));
    return img;
}

QImage closeCross()
{
    // The two strokes run from 3.5 to 12.5 on each axis, so the cross is centred in the 16 px
    // square.
    QImage img = canvas(16, 16);
    QPainter p(&img);
    start(p);
    p.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    return img;
}

QImage dot(QColor colour)
{
    QImage img = canvas(8, 8);
    QPainter p(&img);
    start(p);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // A 7 px circle placed at 0.5 ends at 7.5, so its antialiased edge stays inside the 8 px
    // image.
    p.drawEllipse(QRectF(0.5, 0.5, 7, 7));
    return img;
}

QImage check()
{
    QImage img = canvas(18, 18);
    QPainter p(&img);
    start(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kTurquoise);
    p.drawRoundedRect(QRectF(0.5, 0.5, 17, 17), 4, 4);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(4.5, 9.5), QPointF(7.5, 12.5), QPointF(13.5, 5.5)}));
    return img;
}

QImage triangle(int w, int h, QColor fill, QColor mark)
{
    QImage img = canvas(w, h);
    QPainter p(&img);
    start(p);
    QPainterPath tri;
    // The apex is at the top centre and the base runs along the bottom row. The half-pixel insets
    // keep the 1 px outline inside the image.
    tri.moveTo(w / 2.0, 0.5);
    tri.lineTo(w - 0.5, h - 0.5);
    tri.lineTo(0.5, h - 0.5);
    tri.closeSubpath();
    p.setPen(QPen(fill, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(tri);
    // The exclamation mark: a bar and a dot.
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    const double cx = w / 2.0;
    // The bar spans 30% to 68% of the height and the dot starts at 74%. For example, with h 18 the
    // bar runs from y 5.4 to 12.24 and the dot from 13.32 to 15.52.
    p.drawRoundedRect(QRectF(cx - 1, h * 0.30, 2, h * 0.38), 1, 1);
    p.drawEllipse(QRectF(cx - 1.1, h * 0.74, 2.2, 2.2));
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    // The application object exists before anything is drawn, because text drawing needs it; a
    // wrong argument count then exits with 2.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The colour icon is drawn once, and its gray copy is made from that same image.
    const QImage app_icon = appIcon();
    // The names are the ":/Images/…" files that the window loads. Each "1" file is an 8 px dot for
    // the printer table, and each "2" file is the larger mark for the status frame.
    const struct {
        const char* name;
        QImage image;
    } images[] = {
        {"app.png", app_icon},
        {"app_gray.png", grayed(app_icon)},
        {"logo.png", logo()},
        {"background.png", background()},
        {"close.png", closeCross()},
        {"ready1.png", dot(kTurquoise)},
        {"ready2.png", check()},
        {"warning1.png", dot(kYellow)},
        {"warning2.png", triangle(17, 15, kYellow, Qt::black)},
        {"error1.png", dot(kRed)},
        {"error2.png", triangle(18, 18, kRed, Qt::white)},
        {"offline1.png", dot(kGray)},
        {"offline2.png", triangle(18, 18, kGray, Qt::white)},
    };
    // Each file is tried even after a failed one, and the exit status is 1 if any file could not
    // be written.
    int status = 0;
    for (const auto& i : images) {
        const QString path = out.filePath(QString::fromLatin1(i.name));
        if (!i.image.save(path, "PNG")) {
            fprintf(stderr, "cannot write %s\n", qPrintable(path));
            status = 1;
        }
    }
    return status;
}
