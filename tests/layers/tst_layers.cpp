// The folders are layers: each folder includes only folders below it, and no
// two files reach each other through includes. Read from the include lines of
// the source tree, so a new upward include fails here, not in review.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {
// Bottom first. A folder may include folders of a lower rank only; folders of
// one rank do not include each other. A folder missing here fails the test, so
// a new folder gets its place in the picture (docs/architecture.md) first.
const QHash<QString, int> &layerRanks()
{
    static const QHash<QString, int> ranks = {
        {QStringLiteral("platform"), 0},                                                                    //
        {QStringLiteral("model"), 1},                                                                       //
        {QStringLiteral("transport"), 2}, {QStringLiteral("emulator"), 2},  {QStringLiteral("storage"), 3}, //
        {QStringLiteral("protocol"), 4},  {QStringLiteral("analytics"), 4},                                 //
        {QStringLiteral("device"), 5},    {QStringLiteral("cloud"), 5},     {QStringLiteral("update"), 5},  //
        {QStringLiteral("widgets"), 6},                                                                     //
        {QStringLiteral("pages"), 7},                                                                       //
        {QStringLiteral("app"), 8},       {QStringLiteral("cli"), 8},       {QStringLiteral("service"), 8},
        {QStringLiteral("kxratbagd"), 8},
    };
    return ranks;
}

// Build tools, tests, benchmarks and fuzz targets sit outside the layers: they may use any of them.
const QStringList kOutside = {QStringLiteral("tests"), QStringLiteral("bench"),     QStringLiteral("udev"),
                              QStringLiteral("lang"),  QStringLiteral("resources"), QStringLiteral("build"),
                              QStringLiteral("docs"),  QStringLiteral("fuzz"),      QStringLiteral(".git")};

struct Include {
    QString from; // "protocol/familya/usbdriver520.h"
    QString to;   // "transport/familyatransport.h"
    int line;
};

QString sourceRoot() { return QStringLiteral(KX_SOURCE_DIR); }

QVector<Include> projectIncludes(QStringList *folders)
{
    QVector<Include> out;
    static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    const QDir root(sourceRoot());
    for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (kOutside.contains(folder) || folder.startsWith(QLatin1String("build")))
            continue;
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        bool hasSources = false;
        while (it.hasNext()) {
            const QString path = it.next();
            hasSources = true;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString rel = root.relativeFilePath(path);
            int n = 0;
            while (!f.atEnd()) {
                ++n;
                const auto m = includeLine.match(QString::fromUtf8(f.readLine()));
                // Only project paths ("folder/file.h"); moc files and local names are not layers.
                if (m.hasMatch() && m.captured(1).contains(QLatin1Char('/')))
                    out.append({rel, m.captured(1), n});
            }
        }
        if (hasSources)
            folders->append(folder);
    }
    return out;
}

QString folderOf(const QString &path) { return path.section(QLatin1Char('/'), 0, 0); }
// A header and its source are one unit: "platform/hid.h" and "platform/hid.cpp" -> "platform/hid".
QString unitOf(const QString &path) { return path.left(path.lastIndexOf(QLatin1Char('.'))); }
} // namespace

class TestLayers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyFolderHasALayer();
    void includesPointOnlyDown();
    void noIncludeCycles();
};

void TestLayers::everyFolderHasALayer()
{
    QStringList folders;
    projectIncludes(&folders);
    QVERIFY(!folders.isEmpty());
    for (const QString &folder : std::as_const(folders))
        QVERIFY2(layerRanks().contains(folder), qPrintable(folder + QStringLiteral("/ has no layer")));
}

void TestLayers::includesPointOnlyDown()
{
    QStringList folders;
    QStringList faults;
    for (const Include &i : projectIncludes(&folders)) {
        const QString from = folderOf(i.from);
        const QString to = folderOf(i.to);
        if (from == to)
            continue;
        if (!QFileInfo::exists(QDir(sourceRoot()).filePath(i.to))) {
            faults << QStringLiteral("%1:%2 includes a missing file %3").arg(i.from).arg(i.line).arg(i.to);
            continue;
        }
        if (layerRanks().value(to, 1000) >= layerRanks().value(from, -1))
            faults << QStringLiteral("%1:%2 includes %3 (not below %4/)").arg(i.from).arg(i.line).arg(i.to, from);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestLayers::noIncludeCycles()
{
    QStringList folders;
    QHash<QString, QSet<QString>> edges;
    for (const Include &i : projectIncludes(&folders))
        if (unitOf(i.from) != unitOf(i.to))
            edges[unitOf(i.from)].insert(unitOf(i.to));

    // Depth-first search; a unit met again while still on the path closes a cycle.
    QHash<QString, int> state; // 1 on the path, 2 done
    QStringList path;
    QStringList cycles;
    std::function<void(const QString &)> visit = [&](const QString &unit) {
        state[unit] = 1;
        path << unit;
        for (const QString &next : edges.value(unit)) {
            if (state.value(next) == 1)
                cycles << (path.mid(path.indexOf(next)) << next).join(QStringLiteral(" -> "));
            else if (state.value(next) == 0)
                visit(next);
        }
        path.removeLast();
        state[unit] = 2;
    };
    QStringList units = edges.keys();
    units.sort();
    for (const QString &unit : std::as_const(units))
        if (state.value(unit) == 0)
            visit(unit);
    QVERIFY2(cycles.isEmpty(), qPrintable(cycles.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLayers)
#include "tst_layers.moc"
