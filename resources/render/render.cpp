// kxrender: turns the hand-written SVG pictures into the PNG files the program
// loads from its resources, at 1x and @2x, and writes the .qrc that lists them.
//
//   kxrender MANIFEST SVG_DIR OUT_DIR QRC_NAME
//
// Manifest lines (blank lines and '#' comments are skipped):
//   RESOURCE SOURCE WIDTH HEIGHT [key=value ...]
//       renders SVG_DIR/SOURCE at WIDTH x HEIGHT (and twice that as @2x) into
//       OUT_DIR/RESOURCE; every {{key}} in the SVG text is replaced by value.
//       SOURCE "@huewheel" draws the hue/saturation colour wheel instead.
//   alias RESOURCE EXISTING
//       makes RESOURCE a second name of an already rendered RESOURCE.
//
// An SVG may contain <wordmark text=".." x=".." y=".." width=".." height=".."
// align="left|center" letter="#.." digit="#.." stroke=".."/>: the text is set in
// the stroke letters of SVG_DIR/glyphs.svg, scaled to fit the box.
//
// Anything wrong (missing file, unknown placeholder, bad number or colour, SVG
// markup the renderer complains about or would quietly skip) fails the build
// with a message naming the line.
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QSvgRenderer>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct Glyph {
    double advance = 0;
    QString path;
};

struct Entry {
    QString resource; // path below ":/", e.g. "picture/picture/load.png"
    QString file;     // rendered 1x file (the @2x file sits beside it)
};

QStringList g_svgComplaints;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    // The SVG module reports unsupported or broken markup as warnings; a picture
    // that silently renders wrong is worse than a failed build.
    if (type != QtDebugMsg && type != QtInfoMsg && context.category &&
        QByteArray(context.category).startsWith("qt.svg"))
        g_svgComplaints << msg;
    else if (type != QtDebugMsg && type != QtInfoMsg && !msg.startsWith(QLatin1String("QStandardPaths:")))
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "kxrender: %s\n", qPrintable(what));
    std::exit(1);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    return f.readAll();
}

QHash<QChar, Glyph> loadGlyphs(const QString &path)
{
    QHash<QChar, Glyph> glyphs;
    QXmlStreamReader xml(readAll(path));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("path"))
            continue;
        const auto a = xml.attributes();
        const QString id = a.value(QLatin1String("id")).toString();
        if (!id.startsWith(QLatin1String("glyph-")) || id.size() != 7)
            continue;
        Glyph g;
        bool ok = false;
        g.advance = a.value(QLatin1String("data-advance")).toDouble(&ok);
        g.path = a.value(QLatin1String("d")).toString();
        if (!ok || g.advance <= 0 || g.path.isEmpty())
            fail(QStringLiteral("%1: glyph %2 needs data-advance and d").arg(path, id));
        glyphs.insert(id.at(6), g);
    }
    if (xml.hasError())
        fail(QStringLiteral("%1: %2").arg(path, xml.errorString()));
    return glyphs;
}

// Glyph cells are 20 units high; letters lean forward by this slant.
constexpr double kCapHeight = 20.0;
constexpr double kTracking = 2.6;
constexpr double kSlant = -0.2; // tan of the lean

QString expandWordmarks(const QString &svg, const QHash<QChar, Glyph> &glyphs, const QString &where)
{
    static const QRegularExpression element(QStringLiteral("<wordmark\\b([^>]*)/>"));
    static const QRegularExpression attribute(QStringLiteral("([a-z]+)=\"([^\"]*)\""));
    QString out;
    int last = 0;
    auto it = element.globalMatch(svg);
    while (it.hasNext()) {
        const auto m = it.next();
        out += svg.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();

        QHash<QString, QString> attr;
        auto ai = attribute.globalMatch(m.captured(1));
        while (ai.hasNext()) {
            const auto am = ai.next();
            attr.insert(am.captured(1), am.captured(2));
        }
        const auto number = [&](const char *name, const char *fallback) {
            bool ok = false;
            const double v = attr.value(QLatin1String(name), QLatin1String(fallback)).toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("%1: wordmark %2 is not a number").arg(where, QLatin1String(name)));
            return v;
        };
        const QString text = attr.value(QStringLiteral("text"));
        const double x = number("x", "");
        const double y = number("y", "");
        const double width = number("width", "");
        const double height = number("height", "");
        const double stroke = number("stroke", "3.2");
        const bool centre = attr.value(QStringLiteral("align")) == QLatin1String("center");
        const QString letter = attr.value(QStringLiteral("letter"), QStringLiteral("#d7dde5"));
        const QString digit = attr.value(QStringLiteral("digit"), letter);
        if (text.isEmpty() || width <= 0 || height <= 0)
            fail(QStringLiteral("%1: wordmark needs text, width and height").arg(where));

        double total = 0;
        for (const QChar c : text) {
            if (!glyphs.contains(c))
                fail(QStringLiteral("%1: no glyph for '%2'").arg(where, c));
            total += glyphs.value(c).advance + kTracking;
        }
        total -= kTracking;
        // The lean moves the top of the letters to the right by slant * height.
        const double leanWidth = std::fabs(kSlant) * kCapHeight;
        const double scale = std::min(height / kCapHeight, width / (total + leanWidth));
        const double used = (total + leanWidth) * scale;
        const double left = centre ? x + (width - used) / 2 : x;
        const double top = y + (height - kCapHeight * scale) / 2;

        QString group = QStringLiteral(
                            "<g transform=\"translate(%1 %2) scale(%3) matrix(1 0 %4 1 %5 0)\" "
                            "fill=\"none\" stroke-width=\"%6\" stroke-linejoin=\"miter\" "
                            "stroke-miterlimit=\"4\" stroke-linecap=\"butt\">")
                            .arg(left)
                            .arg(top)
                            .arg(scale)
                            .arg(kSlant)
                            .arg(leanWidth)
                            .arg(stroke);
        double pen = 0;
        for (const QChar c : text) {
            const Glyph &g = glyphs[c];
            group += QStringLiteral("<path transform=\"translate(%1 0)\" stroke=\"%2\" d=\"%3\"/>")
                         .arg(pen)
                         .arg(c.isDigit() ? digit : letter, g.path);
            pen += g.advance + kTracking;
        }
        group += QStringLiteral("</g>");
        out += group;
    }
    out += svg.mid(last);
    return out;
}

QString substitute(QString svg, const QHash<QString, QString> &params, const QString &where)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{([A-Za-z0-9_]+)\\}\\}"));
    QString out;
    int last = 0;
    auto it = placeholder.globalMatch(svg);
    while (it.hasNext()) {
        const auto m = it.next();
        if (!params.contains(m.captured(1)))
            fail(QStringLiteral("%1: no value for {{%2}}").arg(where, m.captured(1)));
        out += svg.mid(last, m.capturedStart() - last) + params.value(m.captured(1));
        last = m.capturedEnd();
    }
    return out + svg.mid(last);
}

// Hue around the circle (red at three o'clock, counter-clockwise), saturation
// from the white centre to the rim, full value. Every pixel inside the rim is a
// pure wheel colour, because the lighting page picks the colour under the pointer.
QImage hueWheel(int size)
{
    constexpr double kPi = 3.14159265358979323846;
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    const double r = size / 2.0;
    const int ss = 4; // supersampling of the rim only
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const double dx = px + 0.5 - r;
            const double dy = r - (py + 0.5);
            const double d = std::hypot(dx, dy);
            if (d > r + 1)
                continue;
            int inside = 0;
            for (int sy = 0; sy < ss; ++sy)
                for (int sx = 0; sx < ss; ++sx) {
                    const double qx = px + (sx + 0.5) / ss - r;
                    const double qy = r - (py + (sy + 0.5) / ss);
                    if (qx * qx + qy * qy <= r * r)
                        ++inside;
                }
            if (inside == 0)
                continue;
            double hue = std::atan2(dy, dx) / (2 * kPi);
            if (hue < 0)
                hue += 1;
            const double sat = std::min(1.0, d / r);
            QColor c = QColor::fromHsvF(std::min(hue, 0.9999), sat, 1.0);
            c.setAlphaF(double(inside) / (ss * ss));
            img.setPixelColor(px, py, c);
        }
    }
    return img;
}

// The SVG module quietly skips what it does not support (clipping, masks,
// filters, CSS) and draws a bad colour as black; refuse those up front.
void lintSvg(const QString &svg, const QString &where)
{
    static const QRegularExpression unsupported(QStringLiteral(
        "<(clipPath|mask|filter|pattern|foreignObject|style|text)\\b|\\b(clip-path|mask|filter|style)=\""));
    static const QRegularExpression colour(QStringLiteral("\\b(fill|stroke|stop-color)=\"([^\"]*)\""));
    static const QRegularExpression goodColour(
        QStringLiteral("^(none|#[0-9a-fA-F]{3}|#[0-9a-fA-F]{6}|url\\(#[A-Za-z0-9_-]+\\))$"));
    const auto bad = unsupported.match(svg);
    if (bad.hasMatch())
        fail(QStringLiteral("%1: '%2' is not drawn by the SVG renderer").arg(where, bad.captured(0)));
    auto it = colour.globalMatch(svg);
    while (it.hasNext()) {
        const auto m = it.next();
        if (!goodColour.match(m.captured(2)).hasMatch())
            fail(QStringLiteral("%1: bad colour %2=\"%3\"").arg(where, m.captured(1), m.captured(2)));
    }
}

QImage renderSvg(const QByteArray &svg, int w, int h, const QString &where)
{
    g_svgComplaints.clear();
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || !g_svgComplaints.isEmpty())
        fail(QStringLiteral("%1: SVG not accepted: %2").arg(where, g_svgComplaints.join(QStringLiteral("; "))));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&p, QRectF(0, 0, w, h));
    p.end();
    if (!g_svgComplaints.isEmpty())
        fail(QStringLiteral("%1: %2").arg(where, g_svgComplaints.join(QStringLiteral("; "))));
    return img;
}

void writePng(const QImage &img, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !img.save(&f, "PNG") || !f.commit())
        fail(QStringLiteral("cannot write %1").arg(path));
}

QString at2x(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QString xmlEscape(QString s)
{
    return s.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('"'), QStringLiteral("&quot;"));
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering needs no screen; the build machine may not have one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(messageHandler);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        fail(QStringLiteral("usage: kxrender MANIFEST SVG_DIR OUT_DIR QRC_NAME"));
    const QString manifest = args.at(1);
    const QString svgDir = args.at(2);
    const QString outDir = QDir(args.at(3)).absolutePath();
    const QString qrcName = args.at(4);

    const QHash<QChar, Glyph> glyphs = loadGlyphs(svgDir + QStringLiteral("/glyphs.svg"));
    QHash<QString, QString> rendered; // resource -> 1x file
    QList<Entry> entries;

    const QStringList lines = QString::fromUtf8(readAll(manifest)).split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("%1:%2").arg(manifest).arg(n + 1);
        // Resource names may hold a blank; such a name is written in double quotes.
        QStringList f;
        static const QRegularExpression token(QStringLiteral("\"([^\"]+)\"|(\\S+)"));
        auto ti = token.globalMatch(line);
        while (ti.hasNext()) {
            const auto tm = ti.next();
            f << (tm.captured(1).isEmpty() ? tm.captured(2) : tm.captured(1));
        }

        if (f.at(0) == QLatin1String("alias")) {
            if (f.size() != 3 || !rendered.contains(f.at(2)))
                fail(QStringLiteral("%1: alias needs a new name and an earlier picture").arg(where));
            if (rendered.contains(f.at(1)))
                fail(QStringLiteral("%1: %2 listed twice").arg(where, f.at(1)));
            rendered.insert(f.at(1), rendered.value(f.at(2)));
            entries << Entry{f.at(1), rendered.value(f.at(2))};
            continue;
        }
        if (f.size() < 4)
            fail(QStringLiteral("%1: expected RESOURCE SOURCE WIDTH HEIGHT").arg(where));
        const QString resource = f.at(0);
        bool okW = false, okH = false;
        const int w = f.at(2).toInt(&okW);
        const int h = f.at(3).toInt(&okH);
        if (!okW || !okH || w <= 0 || h <= 0 || w > 2048 || h > 2048)
            fail(QStringLiteral("%1: bad size").arg(where));
        if (rendered.contains(resource))
            fail(QStringLiteral("%1: %2 listed twice").arg(where, resource));
        if (!resource.endsWith(QLatin1String(".png")) || resource.startsWith(QLatin1Char('/')) ||
            resource.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            fail(QStringLiteral("%1: a resource is a relative path ending in .png").arg(where));
        QHash<QString, QString> params;
        for (int i = 4; i < f.size(); ++i) {
            const int eq = f.at(i).indexOf(QLatin1Char('='));
            if (eq <= 0)
                fail(QStringLiteral("%1: parameter '%2' is not key=value").arg(where, f.at(i)));
            params.insert(f.at(i).left(eq), f.at(i).mid(eq + 1));
        }

        // Files on disk avoid blanks; the resource name keeps them.
        QString file = outDir + QLatin1Char('/') + resource;
        file.replace(QLatin1Char(' '), QLatin1Char('_'));
        QImage one, two;
        if (f.at(1) == QLatin1String("@huewheel")) {
            if (w != h)
                fail(QStringLiteral("%1: the colour wheel is square").arg(where));
            one = hueWheel(w);
            two = hueWheel(2 * w);
        } else {
            const QString src = svgDir + QLatin1Char('/') + f.at(1);
            QString svg = substitute(QString::fromUtf8(readAll(src)), params, where);
            svg = expandWordmarks(svg, glyphs, where);
            lintSvg(svg, where + QStringLiteral(" (") + f.at(1) + QLatin1Char(')'));
            one = renderSvg(svg.toUtf8(), w, h, where + QStringLiteral(" (") + f.at(1) + QLatin1Char(')'));
            two = renderSvg(svg.toUtf8(), 2 * w, 2 * h, where + QStringLiteral(" (") + f.at(1) + QLatin1Char(')'));
        }
        writePng(one, file);
        writePng(two, at2x(file));
        rendered.insert(resource, file);
        entries << Entry{resource, file};
    }

    QString qrc;
    QTextStream ts(&qrc);
    ts << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const Entry &e : entries) {
        ts << "    <file alias=\"" << xmlEscape(e.resource) << "\">" << xmlEscape(e.file) << "</file>\n";
        ts << "    <file alias=\"" << xmlEscape(at2x(e.resource)) << "\">" << xmlEscape(at2x(e.file)) << "</file>\n";
    }
    ts << "</qresource>\n</RCC>\n";
    ts.flush();
    QSaveFile out(outDir + QLatin1Char('/') + qrcName + QStringLiteral(".qrc"));
    if (!out.open(QIODevice::WriteOnly) || out.write(qrc.toUtf8()) < 0 || !out.commit())
        fail(QStringLiteral("cannot write the .qrc into %1").arg(outDir));
    std::fprintf(stderr, "kxrender: %d pictures\n", int(entries.size()));
    return 0;
}
