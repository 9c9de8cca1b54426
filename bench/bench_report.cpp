// qx-bench-report DATABASE...: the vehicle listing of each database (made by qx-mkdb) written
// to PDF, with its time and the process's peak memory, beside Qt's own PDF writer drawing the
// same texts; and the time from pressing Relatório to the preview's first page on screen,
// beside Qt's print preview widget, which draws every page before it shows one.
#include "BenchSupport.h"
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/U_DM.h"
#include "toolkit/Preview.h"
#include "toolkit/Prompter.h"
#include "windows/UR_RelatorioCARROS.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <ctime>

namespace {

// Peak resident memory of the process since the last reset, in MiB.
double peakMiB() { return bench::statusMiB("VmHWM:"); }
// Current resident memory, where peakMiB() reads the high-water mark.
double residentMiB() { return bench::statusMiB("VmRSS:"); }
// On Linux, writing 5 to clear_refs resets the process's peak resident size (VmHWM). If the file
// cannot be opened, the earlier peak remains.
void resetPeak()
{
    malloc_trim(0); // what earlier runs freed goes back, so that the peak is this run's own

    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Maps a report dataset name to one of the two datasets, or to nullptr for any other name. It
// captures dm by reference, so it must not outlive dm, as is the case in measure().
report::DatasetResolver resolverOf(TDM& dm)
{
    return [&dm](const QString& name) -> db::Dataset* {
        for (db::Dataset* ds : {&dm.IB_CARROS, &dm.IB_DESPACHANTES})
            if (ds->name() == name) return ds;
        return nullptr;
    };
}

// Answers the preview by showing it until its first page has been painted.
class FirstPage : public ui::Prompter {
public:
    // Started by the caller just before Relatório is clicked.
    QElapsedTimer clock;
    // Stays -1 when no page is shown, and is then printed as such.
    double seconds = -1;
    // Other prompts, and windows that are not a PreviewWindow, get a default answer. A preview is
    // shown and a local loop runs until its first pageShown or until 60 s pass, and then the
    // window is closed.
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        if (p.kind != ui::Prompt::Window) return {};
        auto* w = qobject_cast<report::PreviewWindow*>(p.window);
        if (!w) return {};
        QEventLoop loop;
        QObject::connect(w, &report::PreviewWindow::pageShown, &loop, [&] {
            // Only the first pageShown sets the time.
            if (seconds < 0) seconds = double(clock.nsecsElapsed()) / 1e9;
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        w->show();
        loop.exec();
        w->close();
        return {};
    }
};

// qtPreviewSeconds stays -1 unless measure() is asked for Qt's preview.
struct Figures {
    int rows = 0, pages = 0;
    double openSeconds = 0, pdfSeconds = 0, pdfCpu = 0, pdfPeak = 0, pdfBefore = 0, pdfMiB = 0;
    double bareSeconds = 0, bareCpu = 0;
    double previewSeconds = 0;
    double qtPreviewSeconds = -1;
};

Figures measure(const QString& path, bool withQtPreview)
{
    Figures f;
    // The temporary directory is made beside the database.
    QTemporaryDir dir(QFileInfo(path).absolutePath() + QStringLiteral("/report-XXXXXX"));
    QFile ini(dir.path() + QStringLiteral("/corvantaCFG.ini"));
    ini.open(QIODevice::WriteOnly);
    // The settings file the program reads at start, with CRLF line ends. CAMINHO is the database's
    // directory with a trailing slash.
    ini.write("[REDE]\r\nCAMINHO=" + (QFileInfo(path).absolutePath() + u'/').toLatin1() +
              "\r\nORIGEM_BACKUP=/o/\r\nDESTINO_BACKUP=/d/\r\n[OPCOES]\r\nINICIARABERTO=T\r\nCAMPOESCRITORIO=T\r\nCAMPOSERVICO=T\r\n");
    ini.close();

    QElapsedTimer t;
    t.start();
    Program program(dir.path());
    program.F_Principal->show();
    TDM& dm = *program.DM;
    // The grid as a clerk finds it who looked at it a moment before pressing Relatório.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Includes constructing the program plus one pass of events of up to 50 ms.
    f.openSeconds = double(t.nsecsElapsed()) / 1e9;
    f.rows = dm.IB_CARROS.recordCount();

    // This run sets only openSeconds, rows and qtPreviewSeconds, and returns before the PDF work.
    if (withQtPreview) {
        report::Document doc(program.FR_RelatorioCARROS->QuickRep1, resolverOf(dm));
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(doc.definition().pageLayout());
        printer.setFullPage(true);
        QPrintPreviewWidget widget(&printer);
        // Every preview update asks for all the document's pages to be rendered.
        QObject::connect(&widget, &QPrintPreviewWidget::paintRequested, &widget, [&](QPrinter* pr) {
            std::vector<int> pages;
            for (int i = 0; i < doc.pageCount(); ++i) pages.push_back(i);
            doc.render(*pr, pages);
        });
        widget.resize(1000, 700);
        t.restart();
        widget.show();
        // The time ends only after processEvents, by which point Qt's widget has drawn every page.
        widget.updatePreview();
        QCoreApplication::processEvents();
        f.qtPreviewSeconds = double(t.nsecsElapsed()) / 1e9;
        return f;
    }

    // Relatório pressed: until the first page is on screen.
    {
        FirstPage answer;
        ui::setPrompter(&answer);
        // The dataset is moved to its first record before the click. The click blocks inside
        // FirstPage::ask until the first page appears, and the prompter is cleared straight after.
        dm.IB_CARROS.first();
        answer.clock.start();
        program.F_Principal->BitBtn8->click();
        ui::setPrompter(nullptr);
        f.previewSeconds = answer.seconds;
    }

    // The whole listing to PDF, as Salvar PDF writes it: in slices from the event loop,
    // its progress shown once it lasts, under a temporary name put in place at the end.
    const QString pdf = dir.path() + QStringLiteral("/listagem.pdf");
    {
        report::Document doc(program.FR_RelatorioCARROS->QuickRep1, resolverOf(dm));
        f.pages = doc.pageCount();
        // The peak is reset after the document is built, so pdfPeak covers the writing on top of
        // what pdfBefore already holds.
        resetPeak();
        f.pdfBefore = residentMiB();
        t.restart();
        const double cpu0 = bench::cpuSeconds();
        QString error;
        // A failure is reported and the figures are still recorded. A file that was not written
        // reads as size 0.
        if (!report::savePdf(doc, pdf, program.F_Principal.get(), &error))
            std::fprintf(stderr, "could not write %s: %s\n", qPrintable(pdf), qPrintable(error));
        f.pdfSeconds = double(t.nsecsElapsed()) / 1e9;
        f.pdfCpu = bench::cpuSeconds() - cpu0;
        f.pdfPeak = peakMiB();
        f.pdfMiB = double(QFileInfo(pdf).size()) / (1 << 20);
        QFile::remove(pdf);

        // Qt's own PDF writer drawing the same texts with QPainter::drawText, in the same
        // places and fonts, with the same dotted lines: only the drawing is timed, not the
        // gathering of each page's texts from the document.
        const report::Definition& def = doc.definition();
        // Writer units per millimetre: 1200 dots per inch over 25.4 mm per inch, about 47.24,
        // matching the resolution set below.
        const double mm = 1200 / 25.4;
        struct Text {
            QPointF at;
            int font;
            QString text;
        };
        std::vector<QFont> fonts;
        // Equal fonts share one index through a linear search, so the ascents and setFont calls
        // are made once per distinct font.
        auto fontIndex = [&](const report::FontStyle& style) {
            QFont font(report::resolvedFamily(style.family));
            font.setPointSizeF(style.points);
            font.setHintingPreference(QFont::PreferNoHinting);
            for (size_t i = 0; i < fonts.size(); ++i)
                if (fonts[i] == font) return int(i);
            fonts.push_back(font);
            return int(fonts.size()) - 1;
        };
        std::vector<Text> texts;
        std::vector<double> lines;
        // Dotted lines are kept as their y position only, and empty texts are dropped. A row of -1
        // is used for header bands.
        auto band = [&](const report::Band& b, double top, int row) {
            for (const report::Element& e : b.elements) {
                if (e.kind == report::Element::DottedLine) {
                    lines.push_back(top + e.top);
                    continue;
                }
                const QString text = doc.cellText(e, row);
                if (!text.isEmpty())
                    texts.push_back({QPointF((def.margins.left() + e.left) * mm, (top + e.top) * mm),
                                     fontIndex(e.ownFont ? e.font : def.font), text});
            }
        };
        QElapsedTimer drawing;
        qint64 nanos = 0;
        double cpu = 0;
        {
            QPdfWriter w(pdf);
            w.setResolution(1200);
            w.setPageLayout(def.pageLayout());
            QPainter p(&w);
            std::vector<double> ascents;
            for (int page = 0; page < f.pages; ++page) {
                texts.clear();
                lines.clear();
                // y starts at the top margin and advances by each band's height: page headers
                // first, then column headers, then details.
                double y = def.margins.top();
                for (report::BandKind kind : {report::BandKind::PageHeader, report::BandKind::ColumnHeader})
                    for (const report::Band& b : def.bands)
                        if (b.kind == kind) {
                            band(b, y, -1);
                            y += b.height;
                        }
                for (const report::Band& b : def.bands) {
                    if (b.kind != report::BandKind::Detail) continue;
                    // With 50 rows a page, page 2 takes rows 100 to 149, cut short at rowCount.
                    const int first = page * doc.rowsPerPage();
                    for (int r = first; r < std::min(doc.rowCount(), first + doc.rowsPerPage()); ++r) {
                        band(b, y, r);
                        y += b.height;
                    }
                    // An empty dataset still draws the detail band once, with row -1.
                    if (doc.rowCount() == 0) band(b, y, -1);
                }
                while (ascents.size() < fonts.size()) ascents.push_back(QFontMetricsF(fonts[ascents.size()], &w).ascent());
                // Timing starts here, so gathering the page's texts is not counted.
                drawing.start();
                const double c0 = bench::cpuSeconds();
                // Each page after the first opens a new one, so the pages match f.pages.
                if (page > 0) w.newPage();
                for (double l : lines) {
                    p.setPen(QPen(Qt::black, 0.2 * mm, Qt::DotLine, Qt::FlatCap));
                    p.drawLine(QPointF(def.margins.left() * mm, l * mm),
                               QPointF((def.margins.left() + def.printableWidth()) * mm, l * mm));
                    p.setPen(Qt::black);
                }
                for (const Text& x : texts) {
                    // The font is only set when it changes between texts.
                    if (p.font() != fonts[size_t(x.font)]) p.setFont(fonts[size_t(x.font)]);
                    p.drawText(x.at + QPointF(0, ascents[size_t(x.font)]), x.text);
                }
                nanos += drawing.nsecsElapsed();
                cpu += bench::cpuSeconds() - c0;
            }
            // end() is timed too, since it completes the file.
            drawing.start();
            const double c0 = bench::cpuSeconds();
            p.end();
            nanos += drawing.nsecsElapsed();
            cpu += bench::cpuSeconds() - c0;
        }
        f.bareSeconds = double(nanos) / 1e9;
        f.bareCpu = cpu;
        QFile::remove(pdf);
    }

    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    // mid(1) drops the program name, and each remaining argument is a database.
    const QStringList paths = app.arguments().mid(1);
    if (paths.isEmpty()) {
        std::fprintf(stderr, "usage: qx-bench-report DATABASE...\n");
        return 2;
    }
    for (const QString& path : paths) {
        try {
            const Figures f = measure(path, false);
            // Above 100000 rows the PDF has no time goal and Qt's preview is skipped, since that
            // preview draws every page before it shows any.
            const bool big = f.rows > 100000;
            std::printf("== vehicle listing, %d vehicles, %d pages\n", f.rows, f.pages);
            std::printf("program start to the grid read whole       %.3f s\n", f.openSeconds);
            std::printf("%-44s %9s %9s\n", "", "wall", "cpu");
            std::printf("%-44s %8.3fs %8.3fs  %s  (%.1f MiB file)\n", "(r) listing to PDF, as Salvar PDF writes it",
                        f.pdfSeconds, f.pdfCpu, big ? "(goal: none)" : "(goal < 3 s)", f.pdfMiB);
            std::printf("%-44s %8.3fs %8.3fs  (anchor)\n", "(q) Qt's PDF writer, the same texts", f.bareSeconds,
                        f.bareCpu);
            std::printf("%-44s %9.2f %9.2f  (goal <= 1.20)\n", "(r)/(q)", f.pdfSeconds / f.bareSeconds,
                        f.pdfCpu / f.bareCpu);
            std::printf("peak memory while writing the PDF          %.0f MiB  (goal < 1024 MiB; %.0f MiB before it, the rows "
                        "read included)\n",
                        f.pdfPeak, f.pdfBefore);
            std::printf("Relatório to the first page on screen      %.3f s  (goal < 2 s)\n", f.previewSeconds);
            if (!big) {
                // A second, separate start of the whole program, used only for Qt's preview.
                const Figures q = measure(path, true);
                std::printf("Qt's print preview widget, all pages drawn %.3f s  (anchor)\n", q.qtPreviewSeconds);
            }
            // Flushed so each database's figures appear before the next one is measured.
            std::fflush(stdout);
        } catch (const db::Error& e) {
            std::fprintf(stderr, "qx-bench-report: %s\n", e.what());
            return 1;
        }
    }
    return 0;
}
