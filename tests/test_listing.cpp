// The listing saved and printed as a long run: the pages done and to do while the windows
// keep being painted, Cancelar, and files written whole. A save cancelled, killed, ended by
// a signal or out of disk room leaves an older file as it was and nothing else behind; a new
// PDF gets the mode the umask gives an ordinary file, a replaced one keeps its mode.
#include "tests/Fixture.h"
#include "toolkit/Preview.h"
#include "windows/UR_RelatorioCARROS.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using ui::Prompt;

namespace {

constexpr int kVehicles = 8000; // 243 pages: many slices of drawing
constexpr int kPages = (kVehicles + 32) / 33;

// The entries of a folder, hidden ones too.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

unsigned modeOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Follows the progress window of the run under way: `seen` is told the window and each
// count it shows.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(std::function<void(report::ProgressWindow*, int)> seen) : m_seen(std::move(seen))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<report::ProgressWindow*>(w);
                if (!p || m_known.contains(p)) continue;
                m_known << p;
                connect(p, &report::ProgressWindow::progressed, this, [this, p](int done) { m_seen(p, done); });
            }
        });
        m_timer.start(1);
    }

private:
    std::function<void(report::ProgressWindow*, int)> m_seen;
    QTimer m_timer;
    QList<QPointer<report::ProgressWindow>> m_known;
};

// Counts the paintings a widget gets.
class Paintings : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Whether a process is stopped (by a signal), as the kernel tells it.
bool stopped(qint64 pid)
{
    const QByteArray stat = slurp(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat[close + 2] == 'T';
}

struct Umask {
    mode_t old;
    explicit Umask(mode_t m) : old(::umask(m)) {}
    ~Umask() { ::umask(old); }
};

} // namespace

class TestListing : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;
    std::unique_ptr<ProgramRun> run;
    std::unique_ptr<QTemporaryDir> out; // the folder the PDF is saved into

    void start()
    {
        db = std::make_unique<TestDb>(kVehicles);
        run = std::make_unique<ProgramRun>(Config(db->folder()).options(allRegisters()));
        out = std::make_unique<QTemporaryDir>();
    }

    // Relatório, Salvar PDF, the file chosen, and "Sim" when it asks to replace an older one;
    // `more` adds what the script answers after that.
    void save(const QString& path, ScriptedPrompter& script, bool replaces)
    {
        script
            .thenWindow([](QDialog* d) {
                qobject_cast<report::PreviewWindow*>(d)->SaveButton->click();
                d->reject();
            })
            .thenWindow([path](QDialog* d) {
                auto* fd = qobject_cast<QFileDialog*>(d);
                fd->selectFile(path);
                static_cast<QDialog*>(fd)->done(QDialog::Accepted);
            });
        if (replaces) script.then(Prompt::Confirm, 1);
    }

private slots:
    void init()
    {
        ui::setEnding(false);
        report::setProgressDelay(0);
    }
    void cleanup()
    {
        run.reset();
        report::setProgressDelay(400);
    }

    // While the pages are drawn, the window counts them and the windows behind it are painted;
    // Cancelar leaves an older file untouched and no other file behind.
    void cancelLeavesNothingBehind_data()
    {
        QTest::addColumn<bool>("older");
        QTest::newRow("over an older file") << true;
        QTest::newRow("a new file") << false;
    }
    void cancelLeavesNothingBehind()
    {
        QFETCH(bool, older);
        start();
        const QString path = out->path() + "/listagem.pdf";
        if (older) spit(path, "%PDF-1.4 a listing saved before");
        QList<int> counts;
        QStringList texts;
        bool cancelled = false;
        Paintings behind;
        ProgressWatch watch([&](report::ProgressWindow* w, int done) {
            if (cancelled) return;
            counts << done;
            texts << w->Label->text();
            if (counts.size() == 1) {
                // The main window behind the progress window asks to be painted again.
                run->w().installEventFilter(&behind);
                run->w().update();
                return;
            }
            if (behind.count == 0 || counts.size() < 3) return;
            QVERIFY(w->isVisible());
            cancelled = true;
            w->CancelButton->click();
        });
        ScriptedPrompter script;
        save(path, script, older);
        run->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY2(cancelled, qPrintable(QString("the run ended after %1 counts").arg(counts.size())));
        QVERIFY(behind.count > 0);
        static const QRegularExpression shown("^Salvando o PDF: página (\\d+) de (\\d+)$");
        for (const QString& t : texts) {
            const auto m = shown.match(t);
            QVERIFY2(m.hasMatch(), qPrintable(t));
            QCOMPARE(m.captured(2).toInt(), kPages);
        }
        QVERIFY(counts.last() > counts.first());
        QVERIFY(counts.last() < kPages);
        QCOMPARE(entries(out->path()), older ? QStringList{"listagem.pdf"} : QStringList{});
        if (older) QCOMPARE(slurp(path), QByteArray("%PDF-1.4 a listing saved before"));
        // Cancelled is no failure: no box, and the next save writes the whole listing.
        ScriptedPrompter again;
        save(path, again, older);
        run->w().BitBtn8->click();
        QCOMPARE(again.pending(), 0);
        QVERIFY(slurp(path).startsWith("%PDF"));
        QVERIFY(slurp(path).contains("%%EOF"));
    }

    // Printing into a file: Cancelar leaves no file, and no part of one, behind.
    void cancelledPrintLeavesNoFile()
    {
        start();
        const QString path = out->path() + "/impresso.pdf";
        bool cancelled = false;
        QString text;
        ProgressWatch watch([&](report::ProgressWindow* w, int done) {
            if (cancelled || done < 2) return;
            text = w->Label->text();
            cancelled = true;
            w->CancelButton->click();
        });
        ScriptedPrompter script;
        script
            .thenWindow([](QDialog* d) {
                qobject_cast<report::PreviewWindow*>(d)->PrintButton->click();
                d->reject();
            })
            .thenWindow([&](QDialog* d) {
                auto* pd = qobject_cast<QPrintDialog*>(d);
                pd->printer()->setOutputFormat(QPrinter::PdfFormat);
                pd->printer()->setOutputFileName(path);
                pd->done(QDialog::Accepted);
            });
        run->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY(cancelled);
        QVERIFY2(text.startsWith("Imprimindo: página "), qPrintable(text));
        QCOMPARE(entries(out->path()), QStringList{});
    }

    // A new PDF is an ordinary file: its mode is what the umask leaves of rw-rw-rw-.
    // A PDF that replaces another keeps the older file's mode.
    void modes_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("older"); // mode of an older file; 0: none
        QTest::addColumn<int>("expected");
        QTest::newRow("new, umask 022") << 022 << 0 << 0644;
        QTest::newRow("new, umask 027") << 027 << 0 << 0640;
        QTest::newRow("new, umask 077") << 077 << 0 << 0600;
        QTest::newRow("over a 0640 file, umask 077") << 077 << 0640 << 0640;
        QTest::newRow("over a 0600 file, umask 022") << 022 << 0600 << 0600;
    }
    void modes()
    {
        QFETCH(int, mask);
        QFETCH(int, older);
        QFETCH(int, expected);
        db = std::make_unique<TestDb>(40);
        run = std::make_unique<ProgramRun>(Config(db->folder()).options(allRegisters()));
        out = std::make_unique<QTemporaryDir>();
        const QString path = out->path() + "/listagem.pdf";
        if (older) {
            spit(path, "old");
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(older)), 0);
        }
        const Umask masked{mode_t(mask)};
        ScriptedPrompter script;
        save(path, script, older != 0);
        run->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY(slurp(path).startsWith("%PDF"));
        QCOMPARE(QString::number(modeOf(path), 8), QString::number(expected, 8));
        QCOMPARE(entries(out->path()), QStringList{"listagem.pdf"});
    }

    // A disk with no room for the listing: the failure is told with its reason, the older
    // file stays as it was, and no room stays taken by a file nobody sees.
    void fullDiskKeepsTheOlderFile()
    {
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        start();
        const QString mnt = out->path();
        if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted: %1").arg(QString::fromLocal8Bit(strerror(errno)))));
        struct Unmount {
            QString path;
            ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
        } unmount{mnt};
        const QString path = mnt + "/listagem.pdf";
        spit(path, "%PDF-1.4 a listing saved before");
        const qint64 freeBefore = QStorageInfo(mnt).bytesAvailable();
        ScriptedPrompter script;
        save(path, script, true);
        script.then(Prompt::Error);
        run->w().BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY2(script.shown.last().text.contains("listagem.pdf"), qPrintable(script.shown.last().text));
        QCOMPARE(slurp(path), QByteArray("%PDF-1.4 a listing saved before"));
        QCOMPARE(entries(mnt), QStringList{"listagem.pdf"});
        QCOMPARE(QStorageInfo(mnt).bytesAvailable(), freeBefore);
    }

    // The real program saving the listing, killed or ended by a signal while it writes:
    // the older file is untouched and nothing else is left in its folder. Left alone, the
    // same run puts the whole listing in place, with the older file's mode.
    void interruptedProgram_data()
    {
        QTest::addColumn<int>("signo"); // 0: none, the save runs to its end
        QTest::newRow("kill -9") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("not interrupted") << 0;
    }
    void interruptedProgram()
    {
        QFETCH(int, signo);
        TestDb tdb(kVehicles);
        QTemporaryDir folder, pdfs;
        Config(tdb.folder()).options(allRegisters()).writeTo(folder.path());
        const QString path = pdfs.path() + "/listagem.pdf";
        const QByteArray older = "%PDF-1.4 a listing saved before";
        spit(path, older);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);

        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(QX_LISTING_WRITER), {folder.path() + '/', path});
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        QByteArray said;
        readUntil(p, said, "\n", 60000);
        // Stopped midway: some pages written, the listing not complete.
        static const QRegularExpression midway("^writing (\\d+)\n$");
        const auto m = midway.match(QString::fromLatin1(said));
        QVERIFY2(m.hasMatch(), said.constData());
        QVERIFY(m.captured(1).toInt() > 0 && m.captured(1).toInt() < kPages);
        QElapsedTimer stopping;
        stopping.start();
        while (!stopped(p.processId()) && stopping.elapsed() < 30000) QTest::qWait(5);
        QVERIFY(stopped(p.processId()));
        if (signo) QCOMPARE(::kill(pid_t(p.processId()), signo), 0);
        if (signo != SIGKILL) QCOMPARE(::kill(pid_t(p.processId()), SIGCONT), 0);
        QVERIFY(p.waitForFinished(60000));
        said += p.readAllStandardOutput();
        QVERIFY2(!said.contains("error"), said.constData());
        if (signo == SIGKILL) {
            QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            QVERIFY2(said.contains("done"), said.constData());
        }
        QCOMPARE(entries(pdfs.path()), QStringList{"listagem.pdf"});
        QCOMPARE(modeOf(path), 0640u);
        if (signo) {
            QCOMPARE(slurp(path), older);
        } else {
            const QByteArray pdf = slurp(path);
            QVERIFY(pdf.startsWith("%PDF"));
            QVERIFY(pdf.trimmed().endsWith("%%EOF"));
            QProcess info;
            info.start("pdfinfo", {path});
            QVERIFY(info.waitForFinished(30000));
            QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(QString("Pages:\\s+%1\\n").arg(kPages))));
        }
    }
};

QTEST_MAIN(TestListing)
#include "test_listing.moc"
