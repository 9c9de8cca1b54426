// qx-bench-report DATABASE...: the vehicle listing of each database (made by qx-mkdb) written
// to PDF, with its time and the process's peak memory, beside Qt's own PDF writer drawing the
// same texts; and the time from pressing Relatório to the preview's first page on screen,
// beside Qt's print preview widget, which draws every page before it shows one.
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

namespace {

// Peak resident memory of the process since the last reset, in MiB.
double peakMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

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
    QElapsedTimer clock;
    double seconds = -1;
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        if (p.kind != ui::Prompt::Window) return {};
        auto* w = qobject_cast<report::PreviewWindow*>(p.window);
        if (!w) return {};
        QEventLoop loop;
        QObject::connect(w, &report::PreviewWindow::pageShown, &loop, [&] {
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

struct Figures {
    int rows = 0, pages = 0;
    double openSeconds = 0, pdfSeconds = 0, pdfPeak = 0, pdfMiB = 0;
    double bareSeconds = 0;
    double previewSeconds = 0;
    double qtPreviewSeconds = -1;
};

Figures measure(const QString& path, bool withQtPreview)
{
    Figures f;
    QTemporaryDir dir(QFileInfo(path).absolutePath() + QStringLiteral("/report-XXXXXX"));
    QFile ini(dir.path() + QStringLiteral("/corvantaCFG.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[REDE]\r\nCAMINHO=" + (QFileInfo(path).absolutePath() + u'/').toLatin1() +
              "\r\nORIGEM_BACKUP=/o/\r\nDESTINO_BACKUP=/d/\r\n[OPCOES]\r\nINICIARABERTO=T\r\nCAMPOESCRITORIO=T\r\nCAMPOSERVICO=T\r\n");
    ini.close();

    QElapsedTimer t;
    t.start();
    Program program(dir.path());
    program.F_Principal->show();
    QCoreApplication::processEvents();
    f.openSeconds = double(t.nsecsElapsed()) / 1e9;
    TDM& dm = *program.DM;
    f.rows = dm.IB_CARROS.recordCount();

    if (withQtPreview) {
        report::Document doc(program.FR_RelatorioCARROS->QuickRep1, resolverOf(dm));
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(doc.definition().pageLayout());
        printer.setFullPage(true);
        QPrintPreviewWidget widget(&printer);
        QObject::connect(&widget, &QPrintPreviewWidget::paintRequested, &widget, [&](QPrinter* pr) {
            std::vector<int> pages;
            for (int i = 0; i < doc.pageCount(); ++i) pages.push_back(i);
            doc.render(*pr, pages);
        });
        widget.resize(1000, 700);
        t.restart();
        widget.show();
        widget.updatePreview();
        QCoreApplication::processEvents();
        f.qtPreviewSeconds = double(t.nsecsElapsed()) / 1e9;
        return f;
    }

    // Relatório pressed: until the first page is on screen.
    {
        FirstPage answer;
        ui::setPrompter(&answer);
        dm.IB_CARROS.first();
        answer.clock.start();
        program.F_Principal->BitBtn8->click();
        ui::setPrompter(nullptr);
        f.previewSeconds = answer.seconds;
    }

    // The whole listing to PDF.
    const QString pdf = dir.path() + QStringLiteral("/listagem.pdf");
    resetPeak();
    t.restart();
    {
        report::Document doc(program.FR_RelatorioCARROS->QuickRep1, resolverOf(dm));
        f.pages = doc.pageCount();
        if (!doc.writePdf(pdf)) std::fprintf(stderr, "could not write %s\n", qPrintable(pdf));
    }
    f.pdfSeconds = double(t.nsecsElapsed()) / 1e9;
    f.pdfPeak = peakMiB();
    f.pdfMiB = double(QFileInfo(pdf).size()) / (1 << 20);
    QFile::remove(pdf);

    // Qt's PDF writer alone: the same pages, the same number of texts of the same length.
    t.restart();
    {
        QPdfWriter w(pdf);
        w.setResolution(1200);
        w.setPageLayout(program.FR_RelatorioCARROS->QuickRep1.pageLayout());
        QPainter p(&w);
        QFont font(report::resolvedFamily(QStringLiteral("Arial")));
        font.setPointSizeF(8);
        p.setFont(font);
        const double mm = 1200 / 25.4;
        const QString texts[6] = {QStringLiteral("123456"), QStringLiteral("01/02/2024"),
                                  QStringLiteral("DESPACHANTE CENTRAL LTDA"), QStringLiteral("JOSÉ SILVA SANTOS"),
                                  QStringLiteral("ABC1234"), QStringLiteral("LICENCIAMENTO ANUAL")};
        const double lefts[6] = {0, 12.7, 38.1, 99.48, 188.38, 209.55};
        for (int r = 0; r < f.rows; ++r) {
            if (r > 0 && r % 33 == 0) w.newPage();
            for (int c = 0; c < 6; ++c) p.drawText(QPointF((10 + lefts[c]) * mm, (32 + (r % 33) * 5.03) * mm), texts[c]);
        }
    }
    f.bareSeconds = double(t.nsecsElapsed()) / 1e9;
    QFile::remove(pdf);

    return f;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    const QStringList paths = app.arguments().mid(1);
    if (paths.isEmpty()) {
        std::fprintf(stderr, "usage: qx-bench-report DATABASE...\n");
        return 2;
    }
    for (const QString& path : paths) {
        try {
            const Figures f = measure(path, false);
            const bool big = f.rows > 100000;
            std::printf("== vehicle listing, %d vehicles, %d pages\n", f.rows, f.pages);
            std::printf("program start with the grid filled         %.3f s\n", f.openSeconds);
            std::printf("(r) listing to PDF                         %.3f s  %s  (%.1f MiB file)\n", f.pdfSeconds,
                        big ? "(goal: none)" : "(goal < 3 s)", f.pdfMiB);
            std::printf("(q) Qt's PDF writer, same texts, no report %.3f s\n", f.bareSeconds);
            std::printf("(r)/(q)                                    %.2f\n", f.pdfSeconds / f.bareSeconds);
            std::printf("peak memory while writing the PDF          %.0f MiB  (goal < 1024 MiB)\n", f.pdfPeak);
            std::printf("Relatório to the first page on screen      %.3f s  (goal < 2 s)\n", f.previewSeconds);
            if (!big) {
                const Figures q = measure(path, true);
                std::printf("Qt's print preview widget, all pages drawn %.3f s  (anchor)\n", q.qtPreviewSeconds);
            }
            std::fflush(stdout);
        } catch (const db::Error& e) {
            std::fprintf(stderr, "qx-bench-report: %s\n", e.what());
            return 1;
        }
    }
    return 0;
}
