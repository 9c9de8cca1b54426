// What a clerk meets beyond the program's own texts: Qt's dialogs and menus in Portuguese, a grid
// that stays where it was scrolled, titles that fit, modal windows that cannot be minimised
// away, and the program's icon on its windows.
#include "tests/Fixture.h"
#include "toolkit/DBGrid.h"
#include "toolkit/Icons.h"
#include "toolkit/Language.h"
#include "toolkit/Prompter.h"
#include "windows/Sobre.h"
#include "windows/U_Rede.h"
#include "windows/U_Filtros.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>

using ui::Prompt;

namespace {

// The texts a window shows on its buttons and labels, without accelerators and shortcuts.
QStringList textsOf(const QWidget* w)
{
    QStringList out;
    auto clean = [](QString t) { return t.remove(u'&').section(u'\t', 0, 0); };
    for (const QAbstractButton* b : w->findChildren<QAbstractButton*>()) out << clean(b->text());
    for (const QLabel* l : w->findChildren<QLabel*>()) out << clean(l->text());
    return out;
}

// Runs `open` (which shows a modal window and waits), reads the window that came up, closes it.
QStringList textsOfModal(const std::function<void()>& open, const std::function<void(QWidget*)>& also = {})
{
    QStringList texts;
    QTimer::singleShot(0, [&] {
        QWidget* m = QApplication::activeModalWidget();
        QVERIFY(m);
        texts = textsOf(m);
        if (also) also(m);
        if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
        else m->close();
    });
    open();
    return texts;
}

} // namespace

class TestClerk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(ui::usePortuguese(), "Qt's Brazilian Portuguese is not installed"); }

    // Qt's own dialogs and menus, as the real boxes show them (no script answers them here).
    void toolkitSpeaksPortuguese()
    {
        QString typed;
        const QStringList search = textsOfModal(
            [&] { ui::inputQuery(nullptr, "Pesquisa por NOME", "Informe os dados para pesquisa:", typed); });
        QVERIFY2(search.contains("Cancelar") && search.contains("OK"), qPrintable(search.join(" | ")));

        QLineEdit edit;
        edit.setText("abc");
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList actions;
        for (const QAction* a : menu->actions()) actions << a->text().remove(u'&').section(u'\t', 0, 0);
        for (const char* t : {"Desfazer", "Copiar", "Colar", "Recortar"})
            QVERIFY2(actions.contains(t), qPrintable(actions.join(" | ")));

        const QStringList file = textsOfModal([] {
            QFileDialog d(nullptr, "Salvar relatório como PDF");
            d.setOption(QFileDialog::DontUseNativeDialog);
            d.setAcceptMode(QFileDialog::AcceptSave);
            ui::showModal(&d);
        });
        for (const char* t : {"Salvar", "Cancelar"}) QVERIFY2(file.contains(t), qPrintable(file.join(" | ")));
        QVERIFY2(!file.contains("Cancel") && !file.contains("Save") && !file.contains("File name:") &&
                     !file.contains("Look in:"),
                 qPrintable(file.join(" | ")));

        QPrinter printer;
        const QStringList print = textsOfModal([&] {
            QPrintDialog d(&printer);
            ui::showModal(&d);
        });
        QVERIFY2(print.contains("Imprimir") && print.contains("Cancelar") && !print.contains("Print") &&
                     !print.contains("Copies:"),
                 qPrintable(print.join(" | ")));
    }

    // A search, a filter and a title click read the rows anew; the columns stay where the clerk scrolled.
    void gridKeepsItsHorizontalScroll()
    {
        TestDb db(40);
        ProgramRun run(Config(db.folder()).options({"INICIARABERTO=T", "CAMPOCOR=T", "CAMPODATA=T", "CAMPOESCRITORIO=T",
                                                   "CAMPOSERVICO=T"}));
        TF_Principal& w = run.w();
        QScrollBar* bar = w.DBGrid1->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);
        auto scrolled = [&] {
            bar->setValue(bar->maximum() * 2 / 3);
            return bar->value();
        };

        int at = scrolled();
        QHeaderView* h = w.DBGrid1->horizontalHeader();
        const int placa = w.DBGrid1->columnOf("PLACA");
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(placa) + 5, 5));
        QCOMPARE(w.Label32->text(), "PLACA"); // the click took
        QCOMPARE(bar->value(), at);

        at = scrolled();
        {
            ScriptedPrompter script;
            script.then(Prompt::Input, 1, "*");
            w.BitBtn4->click();
        }
        QVERIFY(run.dm().IB_CARROS.isOpen());
        QCOMPARE(bar->value(), at);

        at = scrolled();
        {
            ScriptedPrompter script;
            script.thenWindow([&](QDialog*) {
                TF_Filtros& f = *run.program().F_Filtros;
                f.CB3->setChecked(true);
                f.MaskEdit5->setText("01/01/1990");
                f.MaskEdit6->setText("31/12/2100");
                f.BitBtn1->click();
            });
            w.BitBtn7->click();
        }
        QVERIFY(run.dm().IB_CARROS.selectText().contains("DATACADASTRO"));
        QCOMPARE(bar->value(), at);
    }

    // Every digit of a protocol shows: the text the grid paints in each column of numbers and
    // dates (what the column's width leaves of it, as the view elides it) is the whole value.
    void numbersAreNeverCut_data()
    {
        QTest::addColumn<QList<int>>("protocols");
        QTest::addColumn<bool>("widened");
        QTest::newRow("short protocols: PROT as given") << QList<int>{1, 22, 333} << false;
        QTest::newRow("six digits") << QList<int>{199999, 200000, 7} << true;
        QTest::newRow("seven digits") << QList<int>{1999999, 2000000, 8888888, 12} << true;
    }
    void numbersAreNeverCut()
    {
        QFETCH(QList<int>, protocols);
        QFETCH(bool, widened);
        TestDb db;
        for (int i = 0; i < protocols.size(); ++i)
            execOnOtherConnection(db.path(), QString("insert into CARROS (ID, NOME, PROTOCOLO, DATACADASTRO, DATA_PROTOCOLO, DATA) "
                                                     "values (%1, 'CLIENTE %1', %2, '2026-12-28', '2026-11-30', '2026-10-31')")
                                                 .arg(i + 1)
                                                 .arg(protocols[i]));
        ProgramRun run(Config(db.folder()).options({"INICIARABERTO=T", "CAMPOCOR=T", "CAMPODATA=T", "CAMPOESCRITORIO=T",
                                                   "CAMPOSERVICO=T"}));
        ui::DBGrid* grid = run.w().DBGrid1;
        const QFontMetrics fm(grid->font());
        const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1) + 1;
        auto painted = [&](const QString& field, const QString& text) {
            return fm.elidedText(text, Qt::ElideRight, grid->columnWidth(grid->columnOf(field)) - margins);
        };
        const int prot = grid->columnWidth(grid->columnOf("PROTOCOLO"));
        QVERIFY(prot >= 42);
        QCOMPARE(prot > 42, widened);
        for (int p : protocols) QCOMPARE(painted("PROTOCOLO", QString::number(p)), QString::number(p));
        for (const char* date : {"DATACADASTRO", "DATA_PROTOCOLO", "DATA"})
            QCOMPARE(painted(date, "28/12/2026"), "28/12/2026");

        // A column narrowed by hand comes back to its widest number.
        grid->horizontalHeader()->resizeSection(grid->columnOf("PROTOCOLO"), 20);
        QTRY_VERIFY(grid->columnWidth(grid->columnOf("PROTOCOLO")) >= 42);
        for (int p : protocols) QCOMPARE(painted("PROTOCOLO", QString::number(p)), QString::number(p));
    }

    // The grid moves by rows: a click on a row, Ctrl+Home and Ctrl+End change the row and leave
    // the columns where the clerk scrolled them.
    void rowMovesKeepTheHorizontalScroll()
    {
        TestDb db(40);
        ProgramRun run(Config(db.folder()).options({"INICIARABERTO=T", "CAMPOCOR=T", "CAMPODATA=T", "CAMPOESCRITORIO=T",
                                                   "CAMPOSERVICO=T"}),
                       Wait::Active);
        ui::DBGrid* grid = run.w().DBGrid1;
        QScrollBar* bar = grid->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);
        db::Dataset& ds = run.dm().IB_CARROS;
        auto cellOf = [&](int row, const char* field) {
            const QRect r = grid->visualRect(grid->model()->index(row, grid->columnOf(field)));
            return r;
        };

        bar->setValue(0); // PROT in sight; a click on a NOME cell that sticks out on the right
        QRect nome = cellOf(3, "NOME");
        QVERIFY(nome.isValid());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(nome.left() + 5, nome.center().y()));
        QCOMPARE(ds.currentRow(), 3);
        QCOMPARE(bar->value(), 0);

        const int middle = bar->maximum() / 2;
        bar->setValue(middle);
        const QRect placa = cellOf(5, "PLACA");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(placa.left() + 3, placa.center().y()));
        QCOMPARE(ds.currentRow(), 5);
        QCOMPARE(bar->value(), middle);

        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(ds.currentRow(), ds.recordCount() - 1);
        QCOMPARE(bar->value(), middle);
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(ds.currentRow(), 0);
        QCOMPARE(bar->value(), middle);
        QCOMPARE(grid->currentIndex().column(), grid->columnOf("PLACA")); // the column the clerk was on

        QTest::keyClick(grid, Qt::Key_Home); // Home alone goes to the first column: sideways, as asked
        QCOMPARE(bar->value(), 0);
    }

    // Titles of columns without a given width are not cut: CODIGO of the office grid.
    void titlesOfDefaultWidthFit()
    {
        TestDb db(3);
        ProgramRun run(Config(db.folder()).options(allRegisters()));
        ui::DBGrid* grid = run.w().DBGrid2;
        QHeaderView* h = grid->horizontalHeader();
        const int c = grid->columnOf("CODIGO");
        const QFontMetrics fm(h->font());
        const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
        QVERIFY2(fm.horizontalAdvance("CODIGO") + 2 * margin <= h->sectionSize(c),
                 qPrintable(QString("%1 + 2 * %2 > %3").arg(fm.horizontalAdvance("CODIGO")).arg(margin).arg(h->sectionSize(c))));
        QCOMPARE(h->sectionSize(grid->columnOf("DESPACHANTE")), 196); // given widths stay as given
        QCOMPARE(h->sectionSize(grid->columnOf("TELEFONE")), 64);
    }

    // The picture fills its whole place, 273 × 198: no band of the window's white at its foot.
    void aboutPictureFillsItsPlace()
    {
        TForm2 about(nullptr);
        QCOMPARE(about.Image1->geometry(), QRect(0, -1, 273, 198));
        const QImage img = about.Image1->pixmap().toImage();
        QCOMPARE(img.size(), QSize(273, 198));
        for (int y : {0, 175, 190, 197}) // sky, road, the foot under the version, the last row
            for (int x : {0, 136, 272}) QVERIFY2(img.pixelColor(x, y) != QColor(Qt::white), qPrintable(QString("%1,%2").arg(x).arg(y)));
    }

    // What the window manager is asked for: the main window can be closed (xfwm4 offers no way to
    // otherwise) and not maximised; the location window and About ask for no
    // title-bar button and no window menu, as they offer none.
    void windowManagerHints()
    {
        TestDb db(3);
        ProgramRun run(Config(db.folder()).options(allRegisters()));
        const Qt::WindowFlags main = run.w().windowFlags();
        QVERIFY(main.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(main.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(main.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!main.testFlag(Qt::WindowMaximizeButtonHint));
        for (QWidget* w : std::initializer_list<QWidget*>{run.program().F_Rede.get(), run.program().Form2.get()}) {
            const Qt::WindowFlags f = w->windowFlags();
            QVERIFY2(f.testFlag(Qt::CustomizeWindowHint) && f.testFlag(Qt::WindowTitleHint), qPrintable(w->objectName()));
            for (Qt::WindowType none : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                        Qt::WindowMaximizeButtonHint})
                QVERIFY2(!f.testFlag(none), qPrintable(w->objectName()));
        }
    }

    // A modal window minimised comes straight back: the main window under it stays answerable.
    void modalWindowsCannotBeMinimisedAway()
    {
        TestDb db(3);
        ProgramRun run(Config(db.folder()).options(allRegisters()));
        TForm2* about = run.program().Form2.get();
        bool back = false;
        QTimer::singleShot(0, [&] {
            QCOMPARE(QApplication::activeModalWidget(), about);
            about->setWindowState(Qt::WindowMinimized);
            QTRY_VERIFY(!about->isMinimized());
            back = about->isVisible();
            about->BitBtn1->click();
        });
        run.w().SpeedButton1->click(); // Sobre, shown by the real prompter
        QVERIFY(back);
        QVERIFY(!about->isVisible());
    }

    // The program's picture on its windows, not only on its desktop entry.
    void windowsCarryTheProgramIcon()
    {
        TestDb db(3);
        ProgramRun run(Config(db.folder()).options(allRegisters()));
        const QImage expected = ui::programIcon().pixmap(32).toImage();
        QVERIFY(!expected.isNull());
        QCOMPARE(run.w().windowIcon().pixmap(32).toImage(), expected);
        QCOMPARE(run.program().Form2->windowIcon().pixmap(32).toImage(), expected);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    setUpApplication();
    TestClerk t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_clerk.moc"
