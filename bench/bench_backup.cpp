// qx-bench-backup DATABASE: the backup window's archive of the database file against
// `zip -9` of the same file, in the same run, with the file in the cache for both.
#include "app/QX.h"
#include "toolkit/Prompter.h"
#include "tests/ZipReader.h"
#include "windows/U_Backup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Answers the window's boxes and remembers the last text.
class Answering : public ui::Prompter {
public:
    // Text of the most recent box; program() compares it with the success message.
    QString last;
    // Every box gets the default answer.
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        last = p.text;
        return {};
    }
};

// seconds starts at 1e9, so any real run is faster in main's best-of-two; bytes of 0 marks a
// failed run, and main then returns 1.
struct Run {
    double seconds = 1e9;
    qint64 bytes = 0;
};

// Only BitBtn1Click is timed. Output goes to `out` with a trailing slash.
Run program(const QString& folder, const QString& out)
{
    Answering a;
    ui::setPrompter(&a);
    TF_Backup w;
    w.Edit1->setText(folder);
    w.Edit2->setText(out + u'/');
    QElapsedTimer t;
    t.start();
    w.BitBtn1Click();
    Run r;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    ui::setPrompter(nullptr);
    // Success is judged only by the text of the last box shown.
    if (a.last != QStringLiteral("Backup efetuado com sucesso")) {
        std::fprintf(stderr, "backup failed: %s\n", qPrintable(a.last));
        return r;
    }
    r.bytes = QFileInfo(w.lastArchive()).size();
    const auto e = zipw::entries(w.lastArchive());
    // This check only reports a problem; the size is still kept.
    if (e.size() != 1 || e[0].name != u"BD.GDB") std::fprintf(stderr, "the archive does not hold BD.GDB alone\n");
    // Removed so that each run writes a new archive.
    QFile::remove(w.lastArchive());
    return r;
}

Run zip9(const QString& file, const QString& out)
{
    const QString archive = out + QStringLiteral("/zip9.zip");
    // Removed first, because zip would otherwise update an existing archive instead of creating
    // it.
    QFile::remove(archive);
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    // -j stores the file without its folders and -q silences listing; the time includes starting
    // the process.
    p.start(QStringLiteral("zip"), {QStringLiteral("-9"), QStringLiteral("-j"), QStringLiteral("-q"), archive, file});
    // -1 waits with no timeout.
    p.waitForFinished(-1);
    Run r;
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    if (p.exitCode() != 0) std::fprintf(stderr, "zip -9 failed\n");
    r.bytes = QFileInfo(archive).size();
    QFile::remove(archive);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display, Qt renders offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    if (app.arguments().size() != 2 || QFileInfo(app.arguments().at(1)).fileName() != u"BD.GDB") {
        std::fprintf(stderr, "usage: qx-bench-backup FOLDER/BD.GDB\n");
        return 2;
    }
    const QString file = QFileInfo(app.arguments().at(1)).absoluteFilePath();
    const QString folder = QFileInfo(file).absolutePath() + u'/';
    // The temporary folder and whatever is left in it are removed when `out` goes out of scope.
    QTemporaryDir out(QFileInfo(file).absolutePath() + QStringLiteral("/bench-backup-XXXXXX"));
    {
        // Reading the whole file in 16 MiB blocks loads it into the page cache before either
        // contender runs.
        QFile f(file); // into the cache for both alike
        f.open(QIODevice::ReadOnly);
        while (!f.read(1 << 24).isEmpty()) {
        }
    }
    Run a, b;
    // Alternating the two contenders spreads any drift in the machine over both.
    for (int i = 0; i < 2; ++i) { // alternated, best of two each
        const Run z = zip9(file, out.path());
        const Run p = program(folder, out.path());
        if (z.seconds < b.seconds) b = z;
        if (p.seconds < a.seconds) a = p;
    }
    if (a.bytes == 0 || b.bytes == 0) return 1;
    const double mb = double(QFileInfo(file).size()) / 1e6;
    std::printf("database file                          %.1f MB\n", mb);
    std::printf("(a) backup window, Iniciar Backup      %.3f s  %lld bytes\n", a.seconds, a.bytes);
    std::printf("(b) zip -9 of the same file            %.3f s  %lld bytes\n", b.seconds, b.bytes);
    std::printf("time (a)/(b)                           %.3f  (goal <= 1.10)\n", a.seconds / b.seconds);
    std::printf("size (a)/(b)                           %.4f (goal within 0.98 .. 1.02)\n", double(a.bytes) / double(b.bytes));
    return 0;
}
