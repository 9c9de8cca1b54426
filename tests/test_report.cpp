// The vehicle listing, pressed from the main window over real databases, saved as PDF
// and read back with poppler's pdftotext: its lines, its pages and where it puts things.
#include "tests/Fixture.h"
#include "toolkit/Preview.h"
#include "windows/UR_RelatorioCARROS.h"

#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include <cmath>

using ui::Prompt;

namespace {

constexpr double kMMPerPoint = 25.4 / 72;
// Allowed gap between a measured and an expected position. Line::cell also uses it so that a word
// may start up to 0.3 mm left of its column and still count as in it.
constexpr double kTolerance = 0.3; // mm

// Column lefts of the listing, from the left edge of the paper (10 mm margin).
const double kLefts[6] = {10, 10 + 12.70, 10 + 38.10, 10 + 99.48, 10 + 188.38, 10 + 209.55};
const char* const kTitles[6] = {"Prot.", "Dt.Prot.", "Despachante", "Requerente (Cliente)", "Placa", "Tipo de Serviço"};
// Tops in mm from the paper's top edge: the header band at 10, the title band at 23.50, and the
// first detail line at 31.96. Each next line is 5.03 mm lower, so the 33rd line (index 32) stands
// at 31.96 + 32 × 5.03 = 192.92.
const double kHeaderTop = 10, kTitlesTop = 10 + 11.38 + 2.12, kFirstLineTop = 10 + 11.38 + 10.58, kLineHeight = 5.03;

// Starts a tool and returns its standard output. A non-zero exit or a 30-second timeout only logs
// a warning, so the caller still gets whatever output there was, possibly none, and the
// comparisons that follow fail instead.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One word from pdftotext -bbox, with its box turned from points into mm through kMMPerPoint; for
// example, 841.89 pt × 25.4/72 ≈ 297 mm.
struct Word {
    QString text;
    double x0, y0, x1, y1; // mm from the page's top left corner
};

// The words of one printed row. top is the y0 of the word that opened the line, not a mean of all
// its words.
struct Line {
    double top = 0;
    std::vector<Word> words;
    // The words whose left edge lies in column c, joined by spaces.
    QString cell(int c) const
    {
        QStringList parts;
        for (const Word& w : words) {
            // kLefts rises, so the column is the last one whose left the word reaches. A word at
            // x0 = 49 passes 10, 22.70 and 48.10 but not 109.48, so it gets column 2. A word left
            // of 9.7 mm keeps -1 and falls in no column.
            int col = -1;
            for (int i = 0; i < 6; ++i)
                if (w.x0 >= kLefts[i] - kTolerance) col = i;
            if (col == c) parts << w.text;
        }
        return parts.join(u' ');
    }
    // Every word in left-to-right order, joined by single spaces, with no regard to columns.
    QString text() const
    {
        QStringList parts;
        for (const Word& w : words) parts << w.text;
        return parts.join(u' ');
    }
};

// One page's size and its lines. read() sorts the lines by top and each line's words by left edge.
struct Page {
    double width = 0, height = 0; // mm
    std::vector<Line> lines;      // from the top
};

// A PDF read back: its pages as pdftotext lays them out, and its words with their boxes.
struct Pdf {
    // The -layout text of the file, split at form feeds: one entry per page.
    QStringList layoutPages;
    std::vector<Page> pages;
    // The raw pdffonts table. It is only searched for substrings.
    QString fonts;

    // Runs pdftotext in layout mode, then pdffonts, then pdftotext in bbox mode, all on the same
    // file. Only the bbox XML feeds pages; the other two outputs are kept as text.
    static Pdf read(const QString& path)
    {
        Pdf pdf;
        pdf.layoutPages = run("pdftotext", {"-layout", path, "-"}).split(u'\f');
        // pdftotext ends every page with a form feed, so the split leaves an empty tail. Dropping
        // it makes the count equal the page count.
        if (!pdf.layoutPages.isEmpty() && pdf.layoutPages.last().trimmed().isEmpty()) pdf.layoutPages.removeLast();
        pdf.fonts = run("pdffonts", {path});
        const QString xml = run("pdftotext", {"-bbox", path, "-"});
        // Static, so each pattern is compiled once for all reads. The patterns expect the
        // attributes in exactly the order written here.
        static const QRegularExpression pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
        static const QRegularExpression wordRe(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
        // Splitting at the closing tag gives one chunk per page plus a tail. The tail holds no
        // page tag, so the continue below skips it.
        for (const QString& chunk : xml.split(QStringLiteral("</page>"))) {
            const auto pm = pageRe.match(chunk);
            if (!pm.hasMatch()) continue;
            Page page;
            page.width = pm.captured(1).toDouble() * kMMPerPoint;
            page.height = pm.captured(2).toDouble() * kMMPerPoint;
            for (auto it = wordRe.globalMatch(chunk); it.hasNext();) {
                const auto m = it.next();
                QString t = m.captured(5);
                // Undoes the XML escapes. &amp; goes last, so an escaped "&amp;lt;" becomes the
                // literal "&lt;" and not "<".
                t.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&apos;", "'").replace("&amp;", "&");
                const Word w{t, m.captured(1).toDouble() * kMMPerPoint, m.captured(2).toDouble() * kMMPerPoint,
                             m.captured(3).toDouble() * kMMPerPoint, m.captured(4).toDouble() * kMMPerPoint};
                // A word joins the first line whose top lies within 1 mm of its own y0; otherwise
                // it opens a new line with its y0 as top. Rows stand 5.03 mm apart, so words of
                // different rows never merge.
                auto line = std::find_if(page.lines.begin(), page.lines.end(),
                                         [&](const Line& l) { return std::abs(l.top - w.y0) < 1; });
                if (line == page.lines.end()) {
                    page.lines.push_back({w.y0, {}});
                    line = page.lines.end() - 1;
                }
                line->words.push_back(w);
            }
            // Lines arise in the order pdftotext emits words. Sorting makes lines[0] and lines[1]
            // the header and title bands, and makes cell() and text() read left to right.
            std::sort(page.lines.begin(), page.lines.end(), [](const Line& a, const Line& b) { return a.top < b.top; });
            for (Line& l : page.lines)
                std::sort(l.words.begin(), l.words.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
            pdf.pages.push_back(std::move(page));
        }
        return pdf;
    }
    // The detail lines of a page: below the two header bands.
    std::vector<Line> details(int page) const
    {
        // Keeps the lines whose top is below kFirstLineTop - 1 = 30.96 mm, which leaves out the
        // bands at 10 and 23.50. at() throws for a page that does not exist.
        std::vector<Line> r;
        for (const Line& l : pages.at(size_t(page)).lines)
            if (l.top > kFirstLineTop - 1) r.push_back(l);
        return r;
    }
    // Column c of every detail line on every page, in page order, with an empty string where a
    // line has no word there. Comparing it with datasetColumn therefore checks both content and
    // row order across page breaks.
    QStringList column(int c) const
    {
        QStringList r;
        for (size_t p = 0; p < pages.size(); ++p)
            for (const Line& l : details(int(p))) r << l.cell(c);
        return r;
    }
};

// The two header bands as they must stand at the top of every page.
void checkHeaders(const Page& page)
{
    // QVERIFY returns from this function on failure, so the indexing below never runs on a page
    // with fewer than two lines.
    QVERIFY(page.lines.size() >= 2);
    const Line& header = page.lines[0];
    // The header band must read exactly this one text and start at the 10 mm margin.
    QCOMPARE(header.text(), "corvanta");
    QVERIFY2(std::abs(header.words[0].x0 - 10) < kTolerance, qPrintable(QString::number(header.words[0].x0)));
    QVERIFY2(std::abs(header.top - kHeaderTop) < kTolerance, qPrintable(QString::number(header.top)));
    const Line& titles = page.lines[1];
    QVERIFY2(std::abs(titles.top - kTitlesTop) < kTolerance, qPrintable(QString::number(titles.top)));
    // Each title must fill exactly its own column; a title spilling past its column would change
    // two cells at once.
    for (int c = 0; c < 6; ++c) QCOMPARE(titles.cell(c), QString::fromUtf8(kTitles[c]));
}

// What the database holds for a column, in the order the dataset holds its rows.
QStringList datasetColumn(db::Dataset& ds, const char* field)
{
    QStringList r;
    // The field is looked up once; its index then serves every row, read from 0 to recordCount() -
    // 1.
    const int f = ds.fieldByName(field)->index();
    for (int i = 0; i < ds.recordCount(); ++i) r << ds.valueAt(i, f).asText();
    return r;
}

} // namespace

// Each test builds its own database and program through start(). The PDFs it saves land in that
// program's folder.
class TestReport : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;
    QString folder; // of the program last started: the PDFs go there

    // Replaces db first, so the previous test database goes away. fixture gets the database path
    // before ProgramRun opens it, so its changes are there from the first read. Only INICIARABERTO
    // varies; the other two options are always T.
    std::unique_ptr<ProgramRun> start(int vehicles, bool openAtStart = true, const std::function<void(const QString&)>& fixture = {})
    {
        db = std::make_unique<TestDb>(vehicles);
        if (fixture) fixture(db->path());
        auto p = std::make_unique<ProgramRun>(
            Config(db->folder()).options({openAtStart ? "INICIARABERTO=T" : "INICIARABERTO=F", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"}));
        folder = p->folder();
        return p;
    }
    // The name is appended straight to folder, with nothing put between them.
    QString pdfPath(const QString& name) const { return folder + name; }

    // Presses Relatório and saves the preview's report through its Save button.
    Pdf pressAndSave(ProgramRun& p, const QString& name = QStringLiteral("listagem.pdf"))
    {
        const QString path = pdfPath(name);
        // The handlers answer windows in the order they appear. The first answers the preview,
        // whose Save button opens the file dialog; the second answers that dialog. The preview is
        // rejected only after Save returns, that is, after the file has been written.
        ScriptedPrompter script;
        QString caption;
        script
            .thenWindow([&](QDialog* d) {
                caption = d->windowTitle();
                auto* w = qobject_cast<report::PreviewWindow*>(d);
                QVERIFY(w);
                w->SaveButton->click();
                d->reject();
            })
            .thenWindow([&](QDialog* d) {
                auto* fd = qobject_cast<QFileDialog*>(d);
                QVERIFY(fd);
                fd->selectFile(path);
                static_cast<QDialog*>(fd)->done(QDialog::Accepted);
            });
        // Returns once the scripted windows have been dealt with.
        p.w().BitBtn8->click();
        // QCOMPARE returns from the function it is in on failure, and this function returns a Pdf.
        // The lambda gives those checks a void function to return from.
        [&] {
            QCOMPARE(script.pending(), 0);
            QCOMPARE(caption, QStringLiteral("corvanta - Relatório"));
        }();
        // The file is read even when the checks above failed; a missing file yields a Pdf without
        // pages.
        return Pdf::read(path);
    }

private slots:
    // Runs before every test function, so each one starts with setEnding(false).
    void init() { ui::setEnding(false); }

    // Where the bands and columns stand, measured in the PDF itself; the PDF's fonts.
    void layoutOfAFullPage()
    {
        // 34 vehicles fill the 33 lines of page 0 with one left over, so the first page is a full
        // one.
        auto p = start(34);
        const Pdf pdf = pressAndSave(*p);
        QCOMPARE(int(pdf.pages.size()), 2);
        const Page& page = pdf.pages[0];
        // A4 landscape: 297 × 210 mm.
        QVERIFY(std::abs(page.width - 297) < kTolerance && std::abs(page.height - 210) < kTolerance);
        checkHeaders(page);
        const auto lines = pdf.details(0);
        QCOMPARE(int(lines.size()), 33);
        for (size_t i = 0; i < lines.size(); ++i) {
            const double want = kFirstLineTop + double(i) * kLineHeight;
            QVERIFY2(std::abs(lines[i].top - want) < kTolerance,
                     qPrintable(QString("line %1 at %2 mm, not %3").arg(i).arg(lines[i].top).arg(want)));
        }
        // Every title and every cell of the first line starts at its column's left.
        for (int c = 0; c < 6; ++c) {
            // Checks both the title band and the first detail line. Since words are sorted by x0,
            // the first word at or right of the column's left minus 1 mm is that column's first
            // word.
            for (const Line* l : {&page.lines[1], &lines[0]}) {
                const auto w = std::find_if(l->words.begin(), l->words.end(),
                                            [&](const Word& w) { return w.x0 >= kLefts[c] - 1; });
                QVERIFY(w != l->words.end());
                QVERIFY2(std::abs(w->x0 - kLefts[c]) < kTolerance,
                         qPrintable(QString("column %1 at %2 mm, not %3").arg(c).arg(w->x0).arg(kLefts[c])));
            }
        }
        QVERIFY2(pdf.fonts.contains("LiberationSans") || pdf.fonts.contains("Arial"), qPrintable(pdf.fonts));
    }

    // 34 vehicles: 33 lines and one, both header bands on each page, in protocol order;
    // afterwards the grid stands on its last row.
    void twoPagesOf34()
    {
        auto p = start(34);
        TDM& dm = p->dm();
        QCOMPARE(dm.IB_CARROS.currentRow(), 0);
        const Pdf pdf = pressAndSave(*p);
        QCOMPARE(int(pdf.pages.size()), 2);
        // The layout text must also split into exactly two pages.
        QCOMPARE(pdf.layoutPages.size(), 2);
        for (const Page& page : pdf.pages) checkHeaders(page);
        QCOMPARE(int(pdf.details(0).size()), 33);
        QCOMPARE(int(pdf.details(1).size()), 1);
        QCOMPARE(pdf.details(1)[0].cell(0), "34");
        QCOMPARE(pdf.column(0), datasetColumn(dm.IB_CARROS, "PROTOCOLO"));
        QCOMPARE(pdf.column(3), datasetColumn(dm.IB_CARROS, "NOME"));
        QCOMPARE(pdf.column(4), datasetColumn(dm.IB_CARROS, "PLACA"));
        QCOMPARE(pdf.column(1), datasetColumn(dm.IB_CARROS, "DATA_PROTOCOLO"));
        // The text layout reads the same lines, in the same order.
        const QStringList first = pdf.layoutPages[0].split(u'\n', Qt::SkipEmptyParts);
        // Page 0 holds the header, the titles and 33 lines, so 35 non-empty lines. first[2] is
        // protocol 1 and first[34] is protocol 33.
        QVERIFY(first.size() >= 35);
        QCOMPARE(first[0].trimmed(), "corvanta");
        QVERIFY(first[1].contains("Prot.") && first[1].contains(QStringLiteral("Tipo de Serviço")));
        QVERIFY(first[2].trimmed().startsWith("1 "));
        QVERIFY(first[34].trimmed().startsWith("33 "));
        // On the second page, the line after both bands holds protocol 34.
        QVERIFY(pdf.layoutPages[1].split(u'\n', Qt::SkipEmptyParts)[2].trimmed().startsWith("34 "));

        QCOMPARE(dm.IB_CARROS.currentRow(), 33);
        QCOMPARE(p->w().DBGrid1->currentIndex().row(), 33);
    }

    // The listing follows the grid's query: its restriction and its order.
    void followsTheGridsQuery_data()
    {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("sortedBy"); // field whose texts must run in descending order; empty: none
        // The parameter takes a LIKE pattern; "J%" keeps the names that begin with J.
        QTest::newRow("search on NOME") << QStringList{"Select * from CARROS", "Where NOME LIKE   :pNOME1", "ORDER BY PROTOCOLO"}
                                        << "pNOME1" << "J%" << QString();
        QTest::newRow("search then NOME descending")
            << QStringList{"Select * from CARROS", "Where NOME LIKE   :pNOME1", "ORDER BY NOME desc "} << "pNOME1" << "M%"
            << "NOME";
        QTest::newRow("PLACA descending") << QStringList{"Select * from CARROS", "ORDER BY PLACA desc "} << QString()
                                          << QString() << "PLACA";
    }
    void followsTheGridsQuery()
    {
        QFETCH(QStringList, sql);
        QFETCH(QString, param);
        QFETCH(QString, value);
        QFETCH(QString, sortedBy);
        auto p = start(40);
        TDM& dm = p->dm();
        // The query is replaced only while the dataset is closed and then reopened, so the grid
        // already holds the restricted, reordered rows before the press.
        dm.IB_CARROS.close();
        dm.IB_CARROS.setSelectSQL(sql);
        if (!param.isEmpty()) dm.IB_CARROS.setParamText(param, value);
        dm.IB_CARROS.open();
        const int rows = dm.IB_CARROS.recordCount();
        QVERIFY(rows > 1);
        // Only a row with a parameter must drop some of the 40 vehicles.
        if (!param.isEmpty()) QVERIFY(rows < 40);
        const Pdf pdf = pressAndSave(*p);
        QCOMPARE(pdf.column(0), datasetColumn(dm.IB_CARROS, "PROTOCOLO"));
        QCOMPARE(pdf.column(3), datasetColumn(dm.IB_CARROS, "NOME"));
        if (!sortedBy.isEmpty()) {
            // NOME is read from column 3; any other value selects PLACA in column 4.
            const QStringList texts = pdf.column(sortedBy == u"NOME" ? 3 : 4);
            // Requiring different ends keeps the descending check below from passing trivially on
            // equal texts. QString's > compares UTF-16 code units.
            QVERIFY(texts.first() != texts.last());
            QVERIFY(texts.first() > texts.last());
        }
        // The report walks the dataset and leaves it on the last listed row.
        QCOMPARE(dm.IB_CARROS.currentRow(), rows - 1);
    }

    // Nothing to list: one page with both header bands and a single line with blank cells.
    void emptyReport_data()
    {
        QTest::addColumn<int>("vehicles");
        QTest::addColumn<bool>("openAtStart");
        QTest::addColumn<bool>("emptyFilter");
        QTest::addColumn<bool>("openAfter");
        // Three ways to list nothing: the dataset never opened (and it must stay closed), a date
        // filter with no match, and a database with no vehicles.
        QTest::newRow("never opened") << 5 << false << false << false;
        QTest::newRow("filter without result") << 5 << true << true << true;
        QTest::newRow("no vehicles") << 0 << true << false << true;
    }
    void emptyReport()
    {
        QFETCH(int, vehicles);
        QFETCH(bool, openAtStart);
        QFETCH(bool, emptyFilter);
        QFETCH(bool, openAfter);
        auto p = start(vehicles, openAtStart);
        TDM& dm = p->dm();
        if (emptyFilter) {
            dm.IB_CARROS.close();
            dm.IB_CARROS.setSelectSQL({"Select * from CARROS", "Where DATA_PROTOCOLO >=    :pNome1",
                                       "and   DATA_PROTOCOLO <=    :pNome2", "order by PROTOCOLO"});
            dm.IB_CARROS.setParamText("pNome1", "01/01/1990");
            dm.IB_CARROS.setParamText("pNome2", "31/12/1990");
            dm.IB_CARROS.open();
            QCOMPARE(dm.IB_CARROS.recordCount(), 0);
        }
        // The button stays enabled even with nothing to list.
        QVERIFY(p->w().BitBtn8->isEnabled());
        const Pdf pdf = pressAndSave(*p);
        QCOMPARE(int(pdf.pages.size()), 1);
        checkHeaders(pdf.pages[0]);
        QCOMPARE(int(pdf.pages[0].lines.size()), 2); // the detail line prints nothing
        QCOMPARE(dm.IB_CARROS.isOpen(), openAfter);   // the report opens nothing
    }

    // With the office register closed every Despachante cell is blank, and it stays closed.
    void officesClosed()
    {
        auto p = start(4);
        TDM& dm = p->dm();
        dm.IB_DESPACHANTES.close();
        const Pdf pdf = pressAndSave(*p);
        // Four empty strings, one for each vehicle's line. A line with no word in a column still
        // yields an entry.
        QCOMPARE(pdf.column(2), QStringList(4, QString()));
        QCOMPARE(pdf.column(0), (QStringList{"1", "2", "3", "4"}));
        QVERIFY(!dm.IB_DESPACHANTES.isOpen());
    }

    // Cells of single vehicles: the fixture touches one vehicle each; the rest stay as made.
    void cells_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected"); // exact text of the cell
        QTest::addColumn<QString>("cutFrom");  // or: a text the cell must be a cut beginning of
        // Each row names the protocol whose vehicle the fixture below changes, and the column to
        // read.
        QTest::newRow("no protocol date") << 2 << 1 << QString() << QString();
        QTest::newRow("office code matching none") << 3 << 2 << QString() << QString();
        QTest::newRow("no office code") << 4 << 2 << QString() << QString();
        QTest::newRow("empty office code") << 5 << 2 << QString() << QString();
        QTest::newRow("office looked up by its code") << 6 << 2 << QStringLiteral("DESPACHANTE PAULISTA") << QString();
        QTest::newRow("long owner cut before Placa") << 7 << 3 << QString() << QString(62, u'W');
        QTest::newRow("plate beside a long owner") << 7 << 4 << QStringLiteral("ABC1D23") << QString();
        QTest::newRow("long office name cut") << 8 << 2 << QString() << QStringLiteral("MMMMMMMMMM MMMMMMMMMM MMMMMMMMMM");
        QTest::newRow("long service cut at the margin") << 9 << 5 << QString() << QString(40, u'W');
    }
    void cells()
    {
        QFETCH(int, protocol);
        QFETCH(int, column);
        QFETCH(QString, expected);
        QFETCH(QString, cutFrom);
        // Static, so the PDF is made once, on the first data row, and every later row reads its
        // own vehicle from it.
        static std::optional<Pdf> shared;
        static QStringList untouched;
        if (!shared) {
            auto p = start(10, true, [](const QString& path) {
                execOnOtherConnection(path, "update CARROS set DATA_PROTOCOLO = null where PROTOCOLO = 2");
                execOnOtherConnection(path, "update CARROS set ESCRITORIO = '999' where PROTOCOLO = 3");
                execOnOtherConnection(path, "update CARROS set ESCRITORIO = null where PROTOCOLO = 4");
                execOnOtherConnection(path, "update CARROS set ESCRITORIO = '' where PROTOCOLO = 5");
                execOnOtherConnection(path, "update CARROS set ESCRITORIO = '115' where PROTOCOLO = 6");
                execOnOtherConnection(path, "update CARROS set NOME = '" + QString(62, u'W') +
                                                "', PLACA = 'ABC1D23' where PROTOCOLO = 7");
                execOnOtherConnection(path, "update DESPACHANTES set DESPACHANTE = 'MMMMMMMMMM MMMMMMMMMM MMMMMMMMMM' "
                                            "where CODIGO = '122'");
                execOnOtherConnection(path, "update CARROS set ESCRITORIO = '122' where PROTOCOLO = 8");
                execOnOtherConnection(path, "update CARROS set TIPOSERVICO = '" + QString(40, u'W') + "' where PROTOCOLO = 9");
                // Runs last, so protocol 2 also gets office 101 on top of its null date.
                execOnOtherConnection(path, "update CARROS set ESCRITORIO = '101' where PROTOCOLO in (1, 2)");
            });
            shared = pressAndSave(*p);
        }
        const auto lines = shared->details(0);
        QCOMPARE(int(lines.size()), 10);
        // The lines follow protocol order, so protocol n is line n - 1; the cell(0) check confirms
        // the match.
        const Line& line = lines[size_t(protocol - 1)];
        QCOMPARE(line.cell(0), QString::number(protocol));
        if (cutFrom.isEmpty()) {
            QCOMPARE(line.cell(column), expected);
        } else {
            const QString cell = line.cell(column);
            // A cut cell is non-empty, shorter than the full text and a beginning of it; for
            // example, fewer than the 62 W's.
            QVERIFY2(!cell.isEmpty() && cell.size() < cutFrom.size() && cutFrom.startsWith(cell), qPrintable(cell));
            // The right bound is the next column's left, or 297 - 10 = 287 mm at the right margin
            // for the last column.
            const double end = column < 5 ? kLefts[column + 1] : 297 - 10;
            for (const Word& w : line.words)
                if (w.x0 >= kLefts[column] - kTolerance && w.x0 < end - kTolerance) QVERIFY2(w.x1 <= end, qPrintable(QString::number(w.x1)));
        }
        // The vehicle's other cells stay in their columns.
        QVERIFY(!line.cell(3).isEmpty());
        QVERIFY(!line.cell(4).isEmpty());
    }

    // The dotted lines of the two header bands, seen in a picture of the PDF at 10 pixels a millimetre.
    void dottedLines()
    {
        auto p = start(3);
        pressAndSave(*p);
        const QString base = pdfPath("page");
        // 254 dpi is 254 / 25.4 = 10 pixels per mm. Only page 1 is drawn, in grey. -singlefile
        // drops the page number from the name, so the picture is base + ".pgm".
        run("pdftoppm", {"-r", "254", "-gray", "-f", "1", "-l", "1", "-singlefile", pdfPath("listagem.pdf"), base});
        QImage img(base + ".pgm");
        QVERIFY(!img.isNull());
        // 297 mm at 10 px/mm is 2970 pixels, with ±1 allowed for rounding.
        QVERIFY(std::abs(img.width() - 2970) <= 1);
        // Counts the runs of neighbouring dark pixels (grey below 128) along row y and records the
        // first and last dark x. last is written only on dark pixels, so the caller sets it
        // beforehand.
        auto darkRuns = [&](int y, int* first, int* last) {
            int runs = 0;
            bool dark = false;
            *first = -1;
            for (int x = 0; x < img.width(); ++x) {
                const bool d = qGray(img.pixel(x, y)) < 128;
                if (d && !dark) {
                    ++runs;
                    if (*first < 0) *first = x;
                }
                if (d) *last = x;
                dark = d;
            }
            return runs;
        };
        // The dotted lines at 18.60 and 28.92 mm, that is, pixel rows 186 and 289.
        for (double mm : {10 + 8.60, 10 + 11.38 + 7.54}) {
            int best = 0, first = -1, last = -1;
            // Scans five rows, ±0.2 mm, and keeps the row with the most runs, since rounding can
            // move the line by a pixel.
            for (int y = int(mm * 10) - 2; y <= int(mm * 10) + 2; ++y) {
                int f = 0, l = 0;
                const int n = darkRuns(y, &f, &l);
                if (n > best) {
                    best = n;
                    first = f;
                    last = l;
                }
            }
            QVERIFY2(best > 200, qPrintable(QString("%1 dots at %2 mm").arg(best).arg(mm))); // dots, not a solid line
            // The first dot must sit near x = 100 (the 10 mm margin) and the last near 2870 (10 mm
            // from the right edge).
            QVERIFY2(std::abs(first - 100) <= 3 && std::abs(last - 2870) <= 6, qPrintable(QString("%1..%2").arg(first).arg(last)));
        }
    }

    // Paging and zooming in the preview; only one preview at a time; closing ends the handler.
    void previewPagesAndZooms()
    {
        auto p = start(34);
        ScriptedPrompter script;
        int shownPages = -1;
        QString rendered;
        script.thenWindow([&](QDialog* d) {
            auto* w = qobject_cast<report::PreviewWindow*>(d);
            QVERIFY(w);
            QCOMPARE(w->document().pageCount(), 2);
            // The count label reads "de 2" while the page numbers start at 1. On page 0, only the
            // forward buttons are enabled.
            QCOMPARE(w->PageCount->text(), "de 2");
            QCOMPARE(w->currentPage(), 0);
            QVERIFY(!w->First->isEnabled() && !w->Prior->isEnabled() && w->Next->isEnabled() && w->Last->isEnabled());
            w->Next->click();
            QCOMPARE(w->currentPage(), 1);
            QCOMPARE(w->PageBox->value(), 2);
            QVERIFY(!w->Next->isEnabled() && w->Prior->isEnabled());
            // A page past the end leaves the view on the last page.
            w->setPage(99);
            QCOMPARE(w->currentPage(), 1);
            // PageBox counts from 1 while currentPage counts from 0, so 1 means page 0.
            w->PageBox->setValue(1);
            QCOMPARE(w->currentPage(), 0);
            const double z = w->zoom();
            w->ZoomIn->click();
            // Each ZoomIn multiplies the zoom by 1.25 and clears the fit mode; FitPage then sets a
            // smaller zoom.
            QVERIFY(std::abs(w->zoom() - z * 1.25) < 1e-9);
            QCOMPARE(w->fit(), report::PreviewWindow::Fit::None);
            w->FitPage->click();
            QCOMPARE(w->fit(), report::PreviewWindow::Fit::Page);
            QVERIFY(w->zoom() < z * 1.25);
            // A second press while the preview is open starts nothing.
            p->w().BitBtn8->click();
            // On screen, the page is drawn when it is shown.
            QSignalSpy spy(w, &report::PreviewWindow::pageShown);
            w->show();
            // Waits up to 5 s for pageShown, or accepts a signal already sent during show().
            QVERIFY(spy.wait(5000) || spy.count() > 0);
            shownPages = spy.last().at(0).toInt();
            const QImage shot = w->view()->grab().toImage();
            int dark = 0;
            // Samples every second pixel both ways; more than 50 samples darker than 60 count as
            // ink.
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2) dark += qGray(shot.pixel(x, y)) < 60 ? 1 : 0;
            rendered = dark > 50 ? "ink" : "blank";
            w->CloseButton->click();
        });
        p->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QCOMPARE(shownPages, 0);
        QCOMPARE(rendered, "ink");
        // Once closed, the report no longer counts as previewing.
        QVERIFY(!report::previewing(p->program().FR_RelatorioCARROS->QuickRep1));
        // Closed: the next press opens a new preview.
        script.thenWindow([](QDialog* d) { d->reject(); });
        p->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
    }

    // The print dialog starts as the report wants it; what the user chooses there is printed.
    void printsThroughTheDialog_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QStringList>("firstLines"); // first protocol of each printed page
        // from and to at 0 keep the dialog's own range; page numbers start at 1. Two collated
        // copies of two pages print 1, 34, 1, 34.
        QTest::newRow("all pages") << 0 << 0 << 1 << QStringList{"1", "34"};
        QTest::newRow("second page") << 2 << 2 << 1 << QStringList{"34"};
        QTest::newRow("two copies") << 0 << 0 << 2 << QStringList{"1", "34", "1", "34"};
    }
    void printsThroughTheDialog()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, copies);
        QFETCH(QStringList, firstLines);
        auto p = start(34);
        const QString path = pdfPath("impresso.pdf");
        ScriptedPrompter script;
        QString defaults;
        script
            .thenWindow([&](QDialog* d) {
                // Print opens the print dialog while the preview is still open; the second handler
                // answers it.
                qobject_cast<report::PreviewWindow*>(d)->PrintButton->click();
                d->reject();
            })
            .thenWindow([&](QDialog* d) {
                auto* pd = qobject_cast<QPrintDialog*>(d);
                QVERIFY(pd);
                QPrinter* pr = pd->printer();
                // Sums up the printer as the dialog received it, before any change below.
                defaults = QString("%1 %2 %3 %4 %5")
                               .arg(pr->pageLayout().orientation() == QPageLayout::Landscape ? "landscape" : "portrait")
                               .arg(pr->pageLayout().pageSize().id() == QPageSize::A4 ? "A4" : "other")
                               .arg(pr->copyCount())
                               .arg(pr->printRange() == QPrinter::AllPages ? "all" : "some")
                               .arg(pr->duplex() == QPrinter::DuplexNone ? "simplex" : "duplex");
                // Printing goes to a PDF file, so the printed pages can be read back like a saved
                // one.
                pr->setOutputFormat(QPrinter::PdfFormat);
                pr->setOutputFileName(path);
                if (from > 0) {
                    pr->setPrintRange(QPrinter::PageRange);
                    pr->setFromTo(from, to);
                }
                pr->setCopyCount(copies);
                pr->setCollateCopies(true);
                pd->done(QDialog::Accepted);
            });
        p->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QCOMPARE(defaults, "landscape A4 1 all simplex");
        const Pdf pdf = Pdf::read(path);
        QStringList got;
        for (size_t i = 0; i < pdf.pages.size(); ++i) {
            checkHeaders(pdf.pages[i]);
            // The first protocol of each printed page, in print order.
            got << pdf.details(int(i)).at(0).cell(0);
        }
        QCOMPARE(got, firstLines);
        QVERIFY(std::abs(pdf.pages[0].width - 297) < kTolerance);
    }

    // Saving over an existing file asks first; "Não" leaves the file as it was.
    void savingOverAFile_data()
    {
        // The answer given to the Confirm prompt: 1 for Sim, 0 for Não.
        QTest::addColumn<int>("answer");
        QTest::newRow("Sim") << 1;
        QTest::newRow("Não") << 0;
    }
    void savingOverAFile()
    {
        QFETCH(int, answer);
        auto p = start(2);
        const QString path = pdfPath("existente.pdf");
        // The file starts out with non-PDF text. Only after Sim does it begin with the "%PDF"
        // header.
        spit(path, "old");
        ScriptedPrompter script;
        script
            .thenWindow([&](QDialog* d) {
                qobject_cast<report::PreviewWindow*>(d)->SaveButton->click();
                d->reject();
            })
            .thenWindow([&](QDialog* d) {
                auto* fd = qobject_cast<QFileDialog*>(d);
                fd->selectFile(path);
                static_cast<QDialog*>(fd)->done(QDialog::Accepted);
            })
            .then(Prompt::Confirm, answer);
        p->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        // The question must name the file it would overwrite.
        QVERIFY(script.shown.last().text.contains("existente.pdf"));
        QCOMPARE(slurp(path).startsWith("%PDF"), answer == 1);
    }

    // A file that cannot be written is reported, not taken for saved.
    void savingWhereNothingCanBeWritten()
    {
        auto p = start(2);
        // A folder that does not exist, so writing fails. The Error prompt must name the file, and
        // no file may appear.
        const QString path = pdfPath("no/such/folder/x.pdf");
        ScriptedPrompter script;
        script
            .thenWindow([&](QDialog* d) {
                qobject_cast<report::PreviewWindow*>(d)->SaveButton->click();
                d->reject();
            })
            .thenWindow([&](QDialog* d) {
                auto* fd = qobject_cast<QFileDialog*>(d);
                fd->selectFile(path);
                static_cast<QDialog*>(fd)->done(QDialog::Accepted);
            })
            .then(Prompt::Error);
        p->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY(script.shown.last().text.contains("x.pdf"));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestReport)
#include "test_report.moc"
