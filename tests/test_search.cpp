// The vehicle search, the ordering by title click and the date filter, driven through the
// real main window over a real database holding a few vehicles chosen to tell cases apart.
#include "data/VehicleQuery.h"
#include "tests/Fixture.h"
#include "windows/U_Filtros.h"

#include <QHeaderView>
#include <QScrollBar>

using ui::Prompt;

namespace {

// PROTOCOLO, NOME, VEICULO, PLACA, ANO, ESCRITORIO, TIPOSERVICO, DATA, DATA_PROTOCOLO, DATACADASTRO
const char* const kVehicles[] = {
    "15, 'SILVA JOSE', 'FIAT UNO', 'ABC1234', '1998', '1234', 'TRANSFERENCIA', '2005-03-01', '2005-02-28', '2005-04-01'",
    "150, 'ANA SILVA', 'VW GOL', 'ABC1299', '1989', '12', 'LICENCIAMENTO', '2005-02-28', '2005-03-01', '2005-04-02'",
    "1, 'MARIA SILVANA', 'FORD KA', 'XYZ9876', '2001', '108', 'LICENCIAMENTO', '2005-03-31', '2005-03-31', '2006-01-01'",
    "22, 'PEDRO SOUZA', 'FIAT PALIO', 'ABD1234', '2010', '12', 'VISTORIA', '2005-04-01', '2005-04-01', '2005-12-31'",
    "1000, 'Silva Misto', 'GM CELTA', 'ABC1X99', '2098', '7', 'VISTORIA', null, null, null",
    "7, 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX', 'FIAT UNO', 'QQQ0000', '1975', '108', 'VISTORIA', "
    "'2004-12-31', '2004-12-31', '2004-12-31'",
    "33, 'D''AVILA 100%', 'VW_FUSCA', 'KKK1111', '1998', '108', 'VISTORIA', '2006-05-05', '2006-05-05', '2006-05-05'",
};

// The start-state query text. clickWhileClosed expects the dataset to still hold exactly this one
// line after a click on a closed grid, and ordemAtual feeds it with a CRLF appended.
const QString kStart = QStringLiteral("select * from CARROS order by PROTOCOLO");

// Builds the five expected select lines of a three-pattern search on `column`: prefix, contains
// and suffix parameters pNOME1 to pNOME3, then the ordering line. The three blanks after LIKE and
// the four after "or" are compared exactly. For example, nomeLines("NOME", "order by PROTOCOLO")
// ends with "or    NOME LIKE   :pNOME3" and then "order by PROTOCOLO".
QStringList nomeLines(const QString& column, const QString& ordem)
{
    return {"Select * from CARROS", "Where " + column + " LIKE   :pNOME1", "or    " + column + " LIKE   :pNOME2",
            "or    " + column + " LIKE   :pNOME3", ordem};
}

} // namespace

// Qt Test class: each private slot is a test, and a slot ending in _data supplies its rows. `db`
// holds the database of the test now running and is replaced by each call to start.
class TestSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;

    // A copy of the database of the seven vehicles, built once, and the program over it.
    std::unique_ptr<ProgramRun> start(bool openAtStart = true)
    {
        // The seeding lambda numbers the rows ID 1 to 7 in array order through ++id, so ID and
        // PROTOCOLO differ. The first row gets ID 1 and PROTOCOLO 15.
        db = std::make_unique<TestDb>(QStringLiteral("seven vehicles"), [](const QString& path) {
            int id = 0;
            // Each row string is spliced raw into the values list. So the doubled quote in
            // D''AVILA is the SQL escape of one quote, and the bare nulls leave all three dates of
            // protocol 1000 empty, which means no date filter can match it.
            for (const char* v : kVehicles)
                execOnOtherConnection(path, QStringLiteral("insert into CARROS (ID, PROTOCOLO, NOME, VEICULO, PLACA, ANO, "
                                                           "ESCRITORIO, TIPOSERVICO, DATA, DATA_PROTOCOLO, DATACADASTRO) "
                                                           "values (%1, %2)")
                                                .arg(++id)
                                                .arg(QString::fromLatin1(v)));
        });
        // Only INICIARABERTO varies, taking T or F from openAtStart. clickWhileClosed passes false
        // so the grid starts without rows. The other options are the same in every test.
        return std::make_unique<ProgramRun>(Config(db->folder()).options(
            {QStringLiteral("INICIARABERTO=") + (openAtStart ? "T" : "F"), "CAMPOCOR=T", "CAMPODATA=T", "CAMPOESCRITORIO=T",
             "CAMPOSERVICO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=F"}));
    }

    // The protocol numbers the grid shows, top to bottom.
    static QStringList shown(const TF_Principal& w) { return shownColumn(w.DBGrid1); }
    // Lists each parameter as its upper-cased name, "=" and its text, in index order, so the
    // expected lists also check the order of the parameters, as in "PNOME1=SILVA%".
    static QStringList params(const db::Dataset& ds)
    {
        QStringList out;
        for (int i = 0; i < ds.paramCount(); ++i) out << ds.paramName(i).toUpper() + "=" + ds.paramText(i);
        return out;
    }
    // Answers the one input prompt with button 1 and the typed text, or with button 0 and an empty
    // text when ok is false. A QCOMPARE failing here returns only from this helper; the failure is
    // still recorded for the calling test.
    static void search(TF_Principal& w, const QString& column, const QString& typed, bool ok = true)
    {
        ScriptedPrompter script;
        script.then(Prompt::Input, ok ? 1 : 0, ok ? typed : QString());
        w.ComboBox1->setCurrentText(column);
        // Catches a column name the combo did not take, which would otherwise leave the previous
        // column selected and search the wrong field.
        QCOMPARE(w.ComboBox1->currentText(), column);
        w.BitBtn4->click();
        // Zero pending means the input prompt was really shown and consumed by the click on
        // BitBtn4.
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.shown.at(0).caption, "Pesquisa por " + column);
        QCOMPARE(script.shown.at(0).text, "Informe os dados para pesquisa:");
    }
    // Clicks the header of the first grid column bound to `field`, and fails the test if no column
    // is bound to it.
    static void title(TF_Principal& w, const QString& field)
    {
        for (int c = 0; c < w.DBGrid1->model()->columnCount(); ++c)
            if (w.DBGrid1->columnField(c) == field) {
                // Scrolled into view as a user would, and clicked clear of the resize handles.
                QHeaderView* h = w.DBGrid1->horizontalHeader();
                w.DBGrid1->horizontalScrollBar()->setValue(h->sectionPosition(c));
                // The click lands at most 20 pixels into the section, and in its middle when the
                // section is narrower. A section 100 wide at viewport position 0 gets x = 20; one
                // 30 wide gets x = 15. The y of 5 stays inside the header's height.
                const int x = h->sectionViewportPosition(c) + std::min(h->sectionSize(c) / 2, 20);
                QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
                return;
            }
        QFAIL(qPrintable("no column " + field));
    }
    // Types a date into a filter field as a user would: the field takes digits only.
    static void typeDate(ui::MaskEdit* e, const QString& digits)
    {
        e->clearDate();
        e->setFocus();
        e->setCursorPosition(0);
        QTest::keyClicks(e, digits);
    }
    // Runs the filter window with `act` as what the user does in it.
    static void filter(TF_Principal& w, TF_Filtros& f, const std::function<void(TF_Filtros&)>& act,
                       const QString& message = {})
    {
        // thenWindow runs `act` while the filter window is up, handing it `f` rather than the
        // dialog pointer. The optional Message step expects one more prompt after the window
        // closes.
        ScriptedPrompter script;
        script.thenWindow([&](QDialog*) { act(f); });
        if (!message.isEmpty()) script.then(Prompt::Message);
        QVERIFY(w.BitBtn7->isEnabled());
        w.BitBtn7->click();
        // Zero pending proves the window opened and, when a message was expected, that it was
        // shown; its text is then compared with the last prompt.
        QCOMPARE(script.pending(), 0);
        if (!message.isEmpty()) QCOMPARE(script.shown.last().text, message);
    }

private slots:
    // Qt Test calls init before every test function and every data row, so setEnding(false) never
    // carries over from one row to the next.
    void init() { ui::setEnding(false); }

    // The expected results of OrdemAtual: the last "order by" or "ORDER BY", lower or upper case
    // only and not mixed, up to the end, with trailing blanks and CRLF dropped. The match needs no
    // word boundary, as "xORDER BY" shows, and the empty string stands for no clause.
    void ordemAtual_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clause");
        QTest::newRow("start") << kStart + "\r\n" << "order by PROTOCOLO";
        QTest::newRow("after a descending click") << "select * from CARROS  ORDER BY NOME desc \r\n" << "ORDER BY NOME desc";
        QTest::newRow("last of two wins") << "a order by X\r\nORDER BY Y \r\n" << "ORDER BY Y";
        QTest::newRow("mixed case is not a clause") << "select * from CARROS Order By NOME\r\n" << "";
        QTest::newRow("none") << "Select * from CARROS\r\n" << "";
        QTest::newRow("at the very end") << "xORDER BY" << "ORDER BY";
    }
    void ordemAtual()
    {
        QFETCH(QString, text);
        QFETCH(QString, clause);
        QCOMPARE(vehiclequery::OrdemAtual(text), clause);
    }

    // One search from the start state: the lines, the values, the rows.
    void search_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("rows"); // empty: the dataset ends closed
        const QString o = "order by PROTOCOLO";
        // The typed term is upper-cased into three patterns. MARIA SILVANA, SILVA JOSE and ANA
        // SILVA come out as 1, 15 and 150 in PROTOCOLO order, while "Silva Misto" (1000) is
        // expected absent because its stored case differs from SILVA.
        QTest::newRow("NOME silva") << "NOME" << "silva" << nomeLines("NOME", o)
                                    << QStringList{"PNOME1=SILVA%", "PNOME2=%SILVA%", "PNOME3=%SILVA"}
                                    << QStringList{"1", "15", "150"};
        // The blanks are trimmed, and a lone star drops the Where clause and every parameter, so
        // all seven rows come back in numeric PROTOCOLO order.
        QTest::newRow("star with blanks") << "PLACA" << "  *  " << QStringList{"Select * from CARROS", o} << QStringList{}
                                          << QStringList{"1", "7", "15", "22", "33", "150", "1000"};
        // A star next to other characters is kept literally in the patterns, so nothing matches
        // and the dataset ends closed.
        QTest::newRow("star among other characters") << "NOME" << "ab*" << nomeLines("NOME", o)
                                                     << QStringList{"PNOME1=AB*%", "PNOME2=%AB*%", "PNOME3=%AB*"}
                                                     << QStringList{};
        // Two digits on ANO give an exact, a contains and a suffix pattern but no prefix one. 1998
        // twice (15, 33), 1989 (150) and 2098 (1000) all contain "98".
        QTest::newRow("ANO 98") << "ANO" << "98"
                                << QStringList{"Select * from CARROS", "Where ANO LIKE   :pANO", "or    ANO LIKE   :pANO2",
                                               "or    ANO LIKE   :pANO3", o}
                                << QStringList{"PANO=98", "PANO2=%98%", "PANO3=%98"}
                                << QStringList{"15", "33", "150", "1000"};
        // One digit adds the prefix parameter pANO1, for four in all. Every year holding an 8
        // matches: 1998, 1989 and 2098.
        QTest::newRow("ANO 8") << "ANO" << "8"
                               << QStringList{"Select * from CARROS", "Where ANO LIKE   :pANO", "or    ANO LIKE   :pANO1",
                                              "or    ANO LIKE   :pANO2", "or    ANO LIKE   :pANO3", o}
                               << QStringList{"PANO=8", "PANO1=8%", "PANO2=%8%", "PANO3=%8"}
                               << QStringList{"15", "33", "150", "1000"};
        // Three digits keep only the exact and the suffix patterns, so only the two 1998 rows end
        // in 998.
        QTest::newRow("ANO 998") << "ANO" << "998"
                                 << QStringList{"Select * from CARROS", "Where ANO LIKE   :pANO", "or    ANO LIKE   :pANO3", o}
                                 << QStringList{"PANO=998", "PANO3=%998"} << QStringList{"15", "33"};
        QTest::newRow("ANO four digits") << "ANO" << "1998"
                                         << QStringList{"Select * from CARROS", "Where ANO LIKE   :pANO", o}
                                         << QStringList{"PANO=1998"} << QStringList{"15", "33"};
        // The input is cut to four characters before matching: 19899 becomes 1989, so only
        // protocol 150 matches.
        QTest::newRow("ANO five cut to four") << "ANO" << "19899"
                                              << QStringList{"Select * from CARROS", "Where ANO LIKE   :pANO", o}
                                              << QStringList{"PANO=1989"} << QStringList{"150"};
        // Seven characters on PLACA switch to an exact comparison with "=" and one parameter.
        QTest::newRow("PLACA abc1234 exact") << "PLACA" << "abc1234"
                                             << QStringList{"Select * from CARROS", "Where PLACA = :pNOME1", o}
                                             << QStringList{"PNOME1=ABC1234"} << QStringList{"15"};
        // Six characters are cut to five (ABC12). ABC1X99 does not start with ABC12, so only 15
        // and 150 match.
        QTest::newRow("PLACA abc123 cut to five") << "PLACA" << "abc123" << nomeLines("PLACA", o)
                                                  << QStringList{"PNOME1=ABC12%", "PNOME2=%ABC12%", "PNOME3=%ABC12"}
                                                  << QStringList{"15", "150"};
        // The cut comes before the trim: " abc1234" is cut to " abc1" and trimmed to ABC1, which
        // matches all three plates starting ABC1 (15, 150, 1000).
        QTest::newRow("PLACA leading blank") << "PLACA" << " abc1234" << nomeLines("PLACA", o)
                                             << QStringList{"PNOME1=ABC1%", "PNOME2=%ABC1%", "PNOME3=%ABC1"}
                                             << QStringList{"15", "150", "1000"};
        // Cut to four characters: only office '1234' contains 1234.
        QTest::newRow("ESCRITORIO 12345") << "ESCRITORIO" << "12345" << nomeLines("ESCRITORIO", o)
                                          << QStringList{"PNOME1=1234%", "PNOME2=%1234%", "PNOME3=%1234"}
                                          << QStringList{"15"};
        QTest::newRow("PROTOCOLO 15") << "PROTOCOLO" << "15"
                                      << QStringList{"Select * from CARROS", "Where PROTOCOLO LIKE   :pPROTOCOLO", o}
                                      << QStringList{"PPROTOCOLO=15"} << QStringList{"15"};
        // A typed percent stays a wildcard, so every protocol starting with 1 matches: 1, 15, 150
        // and 1000.
        QTest::newRow("PROTOCOLO 1%") << "PROTOCOLO" << "1%"
                                      << QStringList{"Select * from CARROS", "Where PROTOCOLO LIKE   :pPROTOCOLO", o}
                                      << QStringList{"PPROTOCOLO=1%"} << QStringList{"1", "15", "150", "1000"};
        // Sixty characters are cut to fifty X's. Row 7's name holds 55 X's, so the prefix pattern
        // finds it.
        QTest::newRow("60 characters searched on 50")
            << "NOME" << QString(50, u'x') + QString(10, u'y') << nomeLines("NOME", o)
            << QStringList{"PNOME1=" + QString(50, u'X') + "%", "PNOME2=%" + QString(50, u'X') + "%",
                           "PNOME3=%" + QString(50, u'X')}
            << QStringList{"7"};
        // 43 characters are cut to 40, "fiat uno" and 32 blanks; the trailing blanks are then
        // trimmed, leaving FIAT UNO, which matches rows 7 and 15.
        QTest::newRow("VEICULO cut to 40") << "VEICULO" << "fiat uno" + QString(32, u' ') + "zzz" << nomeLines("VEICULO", o)
                                           << QStringList{"PNOME1=FIAT UNO%", "PNOME2=%FIAT UNO%", "PNOME3=%FIAT UNO"}
                                           << QStringList{"7", "15"};
        QTest::newRow("TIPOSERVICO") << "TIPOSERVICO" << "licen" << nomeLines("TIPOSERVICO", o)
                                     << QStringList{"PNOME1=LICEN%", "PNOME2=%LICEN%", "PNOME3=%LICEN"}
                                     << QStringList{"1", "150"};
        // Only a to z are upper-cased, so the ã stays lower case and nothing matches.
        QTest::newRow("only a to z turned to capitals")
            << "NOME" << QStringLiteral("joão") << nomeLines("NOME", o)
            << QStringList{QStringLiteral("PNOME1=JOãO%"), QStringLiteral("PNOME2=%JOãO%"), QStringLiteral("PNOME3=%JOãO")}
            << QStringList{};
        QTest::newRow("no match closes") << "NOME" << "nobody" << nomeLines("NOME", o)
                                         << QStringList{"PNOME1=NOBODY%", "PNOME2=%NOBODY%", "PNOME3=%NOBODY"}
                                         << QStringList{};
    }
    void search()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, values);
        QFETCH(QStringList, rows);
        auto p = start();
        TF_Principal& w = p->w();
        db::Dataset& ds = p->dm().IB_CARROS;
        // Each row starts a fresh program, so the search runs from the start state ordered by
        // PROTOCOLO.
        search(w, column, typed);
        QCOMPARE(ds.selectSQL(), lines);
        QCOMPARE(params(ds), values);
        // An empty expected row list doubles as the expectation that the dataset was closed.
        QCOMPARE(ds.isOpen(), !rows.isEmpty());
        QCOMPARE(shown(w), rows);
        if (!rows.isEmpty())
            QCOMPARE(w.GroupBox1->title(), TDM::counterText(int(rows.size())));
        else
            QCOMPARE(w.GroupBox1->title(), TDM::counterText(0)); // the opening wrote it, the closing keeps it
    }

    // Cancel, an empty or a blank input: no search; only an open empty dataset is closed.
    void nothingSearched_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("typed");
        QTest::newRow("cancel") << false << "";
        QTest::newRow("empty") << true << "";
        QTest::newRow("blanks") << true << "   ";
    }
    // A first search sets a non-start state; the second, with nothing to search, must leave its
    // lines and rows as they were.
    void nothingSearched()
    {
        QFETCH(bool, ok);
        QFETCH(QString, typed);
        auto p = start();
        TF_Principal& w = p->w();
        db::Dataset& ds = p->dm().IB_CARROS;
        search(w, "NOME", "silva");
        const QStringList lines = ds.selectSQL();
        search(w, "PLACA", typed, ok);
        QCOMPARE(ds.selectSQL(), lines);
        QCOMPARE(shown(w), (QStringList{"1", "15", "150"}));

        // An open dataset without a record, as a filter without result leaves it: closed.
        TF_Filtros& f = *p->program().F_Filtros;
        // No vehicle is dated 1990, so this filter leaves the dataset open with no record, the one
        // case a nothing-search is expected to close.
        filter(w, f, [&](TF_Filtros& f) {
            f.CB2->setChecked(true);
            typeDate(f.MaskEdit1, "01011990");
            typeDate(f.MaskEdit2, "31121990");
            f.BitBtn1->click();
        });
        QVERIFY(ds.isOpen());
        QCOMPARE(ds.recordCount(), 0);
        search(w, "PLACA", typed, ok);
        QVERIFY(!ds.isOpen());
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(0));
    }

    // Terms a hostile user might type: never a crash; rows, nothing, or a clear message.
    void hostileTerms_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("refused");
        // The quote is bound as parameter text, so d'avila matches the stored D'AVILA 100% of row
        // 33.
        QTest::newRow("quote") << "NOME" << "d'avila" << QStringList{"33"} << false;
        QTest::newRow("quotes that close a literal") << "NOME" << "' or 1=1 --" << QStringList{} << false;
        QTest::newRow("double quote") << "NOME" << "\"" << QStringList{} << false;
        // S%A becomes S%A%, %S%A% and %S%A. This matches every name with a capital S followed
        // later by a capital A: rows 1, 15, 22 and 150. Silva Misto has no capital A.
        QTest::newRow("percent typed acts as a wildcard") << "NOME" << "s%a" << QStringList{"1", "15", "22", "150"} << false;
        QTest::newRow("underscore typed acts as a wildcard") << "NOME" << "silv_" << QStringList{"1", "15", "150"} << false;
        // Any non-empty vehicle name fits %_%, so all seven rows come back.
        QTest::newRow("only wildcards") << "VEICULO" << "%_%" << QStringList{"1", "7", "15", "22", "33", "150", "1000"}
                                        << false;
        QTest::newRow("only wildcards on PROTOCOLO") << "PROTOCOLO" << "%"
                                                     << QStringList{"1", "7", "15", "22", "33", "150", "1000"} << false;
        // These rows expect an error prompt saying the text cannot be stored, and a closed
        // dataset. Latin-1 accents, by contrast, go through and simply match nothing.
        QTest::newRow("beyond Latin-1") << "NOME" << QStringLiteral("Łódź") << QStringList{} << true;
        QTest::newRow("euro sign") << "VEICULO" << QStringLiteral("€uro") << QStringList{} << true;
        QTest::newRow("CJK") << "TIPOSERVICO" << QStringLiteral("漢字") << QStringList{} << true;
        QTest::newRow("emoji on PLACA") << "PLACA" << QStringLiteral("AB😀") << QStringList{} << true;
        QTest::newRow("Latin-1 accents are kept") << "NOME" << QStringLiteral("çãé") << QStringList{} << false;
        // Fifty nines on each searchable column: whatever cut that column applies, nothing matches
        // and nothing is refused.
        for (const char* c : {"NOME", "PROTOCOLO", "VEICULO", "PLACA", "ANO", "ESCRITORIO", "TIPOSERVICO"})
            QTest::newRow(qPrintable(QStringLiteral("50 characters on ") + c)) << c << QString(50, u'9') << QStringList{}
                                                                               << false;
    }
    void hostileTerms()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QStringList, rows);
        QFETCH(bool, refused);
        auto p = start();
        TF_Principal& w = p->w();
        db::Dataset& ds = p->dm().IB_CARROS;
        ScriptedPrompter script;
        script.then(Prompt::Input, 1, typed);
        // The Error step is added only when refused, so a refusal on an unexpected row would leave
        // the script out of step and the pending check would fail.
        if (refused) script.then(Prompt::Error);
        w.ComboBox1->setCurrentText(column);
        w.BitBtn4->click();
        QCOMPARE(script.pending(), 0);
        if (refused) {
            QVERIFY2(script.shown.last().text.contains("não pode guardar"), qPrintable(script.shown.last().text));
            QVERIFY(!ds.isOpen());
        }
        QCOMPARE(shown(w), rows);
        // The program goes on: a star search shows every vehicle again.
        search(w, "NOME", "*");
        QCOMPARE(ds.recordCount(), int(std::size(kVehicles)));
        // The count is read on a separate connection, so it checks what is stored, not what the
        // dataset holds: the hostile term left the table at seven rows.
        QCOMPARE(readOnOtherConnection(db->path(), "select count(*) from CARROS"), QString::number(std::size(kVehicles)));
    }

    // Title clicks from the start state: direction, the query text and the order of the rows.
    void titleClicks()
    {
        auto p = start();
        TF_Principal& w = p->w();
        db::Dataset& ds = p->dm().IB_CARROS;
        struct Step {
            QString field;
            QStringList lines;
            int tag;
            QStringList rows;
        };
        // Names sort by character code, so "SILVA JOSE" comes before "Silva Misto" ('I' is below
        // 'i'), and the XXX name of row 7 comes last.
        const QStringList byNome{"150", "33", "1", "22", "15", "1000", "7"};
        const QStringList byNomeDesc{"7", "1000", "15", "22", "1", "33", "150"};
        // The blank before the cut stays, and every ordering line brings one more.
        auto line = [](int blanks, const QString& order) { return "select * from CARROS" + QString(blanks, u' ') + order; };
        // The first click on a column orders ascending with Tag 0, a second click on the same
        // column turns it descending with Tag 1, and a third turns it back. Moving to PLACA starts
        // ascending again, and ABC1299 sorts before ABC1X99 because '2' is below 'X'.
        const QList<Step> steps{
            {"NOME", {line(2, "ORDER BY NOME ")}, 0, byNome},
            {"NOME", {line(3, "ORDER BY NOME desc ")}, 1, byNomeDesc},
            {"NOME", {line(4, "ORDER BY NOME ")}, 0, byNome},
            {"PLACA", {line(5, "ORDER BY PLACA ")}, 0, {"15", "150", "1000", "22", "33", "7", "1"}},
        };
        for (const Step& s : steps) {
            title(w, s.field);
            QCOMPARE(ds.selectSQL(), s.lines);
            QCOMPARE(w.DBGrid1->Tag, s.tag);
            QCOMPARE(w.Label32->text(), s.field);
            QCOMPARE(shown(w), s.rows);
            // Reordering never changes the counter: all seven rows stay.
            QCOMPARE(w.GroupBox1->title(), TDM::counterText(7));
        }

        // A search after a descending click keeps that order.
        title(w, "PLACA");
        QCOMPARE(w.DBGrid1->Tag, 1);
        title(w, "NOME");
        title(w, "NOME");
        search(w, "VEICULO", "fiat");
        // The kept ordering line is the clause as OrdemAtual returns it, without the blanks the
        // click wrote. FIAT matches 15, 22 and 7, shown by descending name: XXX, SILVA JOSE, PEDRO
        // SOUZA.
        QCOMPARE(ds.selectSQL(), nomeLines("VEICULO", "ORDER BY NOME desc"));
        QCOMPARE(shown(w), (QStringList{"7", "15", "22"}));
    }

    // Unlike the other columns, the first click on PROTOCOLO is expected to sort descending, with
    // Tag 1, from the start state ordered by PROTOCOLO.
    void firstClickOnProtIsDescending()
    {
        auto p = start();
        TF_Principal& w = p->w();
        title(w, "PROTOCOLO");
        QCOMPARE(p->dm().IB_CARROS.selectSQL(), QStringList{"select * from CARROS  ORDER BY PROTOCOLO desc "});
        QCOMPARE(shown(w), (QStringList{"1000", "150", "33", "22", "15", "7", "1"}));
        QCOMPARE(w.DBGrid1->Tag, 1);
    }

    // A title click after a search reorders its result, keeping the restriction and its values.
    void clickKeepsTheSearch_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("rows");
        // Rows by ascending name: ANA SILVA (150), MARIA SILVANA (1), SILVA JOSE (15), Silva Misto
        // (1000).
        QTest::newRow("PROTOCOLO") << "PROTOCOLO" << "1%" << QStringList{"PPROTOCOLO=1%"}
                                   << QStringList{"150", "1", "15", "1000"};
        QTest::newRow("ANO") << "ANO" << "98" << QStringList{"PANO=98", "PANO2=%98%", "PANO3=%98"}
                             << QStringList{"150", "33", "15", "1000"};
    }
    void clickKeepsTheSearch()
    {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QStringList, values);
        QFETCH(QStringList, rows);
        auto p = start();
        TF_Principal& w = p->w();
        db::Dataset& ds = p->dm().IB_CARROS;
        search(w, column, typed);
        QStringList lines = ds.selectSQL();
        title(w, "NOME");
        // A click after a search replaces only the last line, with leading and trailing blanks,
        // leaving the Where lines and the parameters untouched.
        lines.last() = " ORDER BY NOME ";
        QCOMPARE(ds.selectSQL(), lines);
        QCOMPARE(params(ds), values);
        QCOMPARE(shown(w), rows);
        QStringList kept;
        for (int i = 0; i < w.ListBox1->count(); ++i) kept << w.ListBox1->item(i)->text();
        // ListBox1 is expected to hold one entry per parameter of the search.
        QCOMPARE(kept.size(), values.size());
    }

    void clickWhileClosed()
    {
        // With INICIARABERTO=F the grid has no rows, so the click only sets the titles and labels
        // and leaves the query and Tag as they were.
        auto p = start(false);
        TF_Principal& w = p->w();
        db::Dataset& ds = p->dm().IB_CARROS;
        title(w, "NOME");
        QCOMPARE(w.GroupBox1->title(), "Por ordem de NOME");
        QVERIFY(!ds.isOpen());
        QCOMPARE(ds.selectSQL(), QStringList{kStart});
        QCOMPARE(w.DBGrid1->Tag, 0);
        QCOMPARE(w.Label32->text(), "NOME");
        QCOMPARE(w.DBGrid1->model()->rowCount(), 0);
        // The next click on NOME, now with rows, is a second click on the same column.
        search(w, "NOME", "*");
        title(w, "NOME");
        QCOMPARE(w.DBGrid1->Tag, 1);
        // The star search rewrote the query to a single line, and the click appends the descending
        // order to it.
        QCOMPARE(ds.selectSQL(), (QStringList{"Select * from CARROS", " ORDER BY NOME desc "}));
    }

    // ---- the date filter

    void filterRange_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QStringList>("rows");
        // The box number picks both the check box and its date fields: 1 is DATA_PROTOCOLO, 2 is
        // DATA and 3 is DATACADASTRO. Rows come in descending plate order, so XYZ9876 (1) comes
        // first, and 150's DATA of 2005-02-28 falls outside March.
        QTest::newRow("DATA in March, both ends included") << 2 << "01032005" << "31032005" << "DATA"
                                                         << QStringList{"1", "15"};
        QTest::newRow("DATA_PROTOCOLO") << 1 << "01032005" << "31032005" << "DATA_PROTOCOLO" << QStringList{"1", "150"};
        // The range crosses a year: 22 is registered on 2005-12-31 and 1 on 2006-01-01, and both
        // ends are included.
        QTest::newRow("DATACADASTRO") << 3 << "31122005" << "01012006" << "DATACADASTRO" << QStringList{"1", "22"};
        QTest::newRow("one day") << 2 << "01042005" << "01042005" << "DATA" << QStringList{"22"};
        // No row can satisfy both conditions, yet the dataset stays open and empty.
        QTest::newRow("from after to: open and empty") << 2 << "31032005" << "01032005" << "DATA" << QStringList{};
    }
    void filterRange()
    {
        QFETCH(int, box);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, column);
        QFETCH(QStringList, rows);
        auto p = start();
        TF_Principal& w = p->w();
        TF_Filtros& f = *p->program().F_Filtros;
        db::Dataset& ds = p->dm().IB_CARROS;
        title(w, "PLACA");
        title(w, "PLACA"); // descending by plate
        // The indexes follow `box` minus one, mapping CB1 to MaskEdit3/4, CB2 to MaskEdit1/2 and
        // CB3 to MaskEdit5/6.
        QCheckBox* cb[] = {f.CB1, f.CB2, f.CB3};
        ui::MaskEdit* fields[][2] = {{f.MaskEdit3, f.MaskEdit4}, {f.MaskEdit1, f.MaskEdit2}, {f.MaskEdit5, f.MaskEdit6}};
        filter(w, f, [&](TF_Filtros& f) {
            cb[box - 1]->setChecked(true);
            typeDate(fields[box - 1][0], from);
            typeDate(fields[box - 1][1], to);
            f.BitBtn1->click();
        });
        // The ordering line is the trimmed clause of the earlier descending PLACA click.
        QCOMPARE(ds.selectSQL(), (QStringList{"Select * from CARROS", "Where " + column + " >=    :pNome1",
                                              "and   " + column + " <=    :pNome2", "ORDER BY PLACA desc"}));
        QVERIFY(ds.isOpen()); // a filter does not close an empty result
        QCOMPARE(shown(w), rows);
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(int(rows.size())));
        // Left for the next opening: no box checked, the applied fields empty and disabled.
        for (QCheckBox* c : cb) QVERIFY(!c->isChecked());
        for (ui::MaskEdit* e : fields[box - 1]) {
            QCOMPARE(e->maskedText(), "  /  /    ");
            QVERIFY(!e->isEnabled());
        }
        // A title click on the filtered grid keeps the filter and its two dates.
        const QStringList values = params(ds);
        // After the filter, the first click on PROTOCOLO is expected ascending, replacing the last
        // line in the same blank-padded form a click writes after a search.
        title(w, "PROTOCOLO");
        QCOMPARE(ds.selectSQL().mid(0, 3), (QStringList{"Select * from CARROS", "Where " + column + " >=    :pNome1",
                                                        "and   " + column + " <=    :pNome2"}));
        QCOMPARE(ds.selectSQL().last(), " ORDER BY PROTOCOLO ");
        QCOMPARE(params(ds), values);
        QStringList ascending = rows;
        // Protocols are compared as numbers, matching the grid's numeric order; as strings, "150"
        // would sort before "22".
        std::sort(ascending.begin(), ascending.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
        QCOMPARE(shown(w), ascending);
    }

    void filterBoxesExcludeEachOther()
    {
        auto p = start();
        TF_Filtros& f = *p->program().F_Filtros;
        // The fields and labels of an unchecked box start disabled.
        QVERIFY(!f.MaskEdit3->isEnabled() && !f.label4->isEnabled());
        f.CB1->setChecked(true);
        QVERIFY(f.MaskEdit3->isEnabled() && f.MaskEdit4->isEnabled() && f.label4->isEnabled() && f.Label1->isEnabled());
        typeDate(f.MaskEdit3, "01012005");
        // Checking CB3 unchecks CB1 and disables all of CB1's controls, but keeps the date typed
        // in them.
        f.CB3->setChecked(true);
        QVERIFY(!f.CB1->isChecked() && f.CB3->isChecked());
        QVERIFY(!f.MaskEdit3->isEnabled() && !f.MaskEdit4->isEnabled() && !f.label4->isEnabled() && !f.Label1->isEnabled());
        QCOMPARE(f.MaskEdit3->maskedText(), "01/01/2005"); // the text stays
        QVERIFY(f.MaskEdit5->isEnabled() && f.Label5->isEnabled() && f.Label6->isEnabled());
        f.CB3->setChecked(false);
        QVERIFY(!f.MaskEdit5->isEnabled());
        // Fixed geometry of the window and its controls, compared exactly.
        QCOMPARE(f.GB1->geometry(), QRect(8, 8, 265, 89));
        QCOMPARE(f.BitBtn1->geometry(), QRect(176, 320, 96, 25));
        QCOMPARE(f.size(), QSize(281, 355));
        QCOMPARE(f.CB2->text(), QStringLiteral("Por data do LANÇAMENTO"));
    }

    // A wrong date: the message, the window stays with its box and dates, the grid empty.
    void filterWrongDate_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("to left empty") << "01032005" << "";
        QTest::newRow("from incomplete") << "0103" << "31032005";
        QTest::newRow("impossible day") << "31022005" << "31032005";
        QTest::newRow("month out of range") << "01132005" << "31032005";
    }
    // A wrong date is expected to leave the dataset closed and the grid empty, even though the
    // program started with rows.
    void filterWrongDate()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        auto p = start();
        TF_Principal& w = p->w();
        TF_Filtros& f = *p->program().F_Filtros;
        db::Dataset& ds = p->dm().IB_CARROS;
        bool stayed = false;
        QStringList typed;
        filter(
            w, f,
            [&](TF_Filtros& f) {
                f.CB2->setChecked(true);
                typeDate(f.MaskEdit1, from);
                typeDate(f.MaskEdit2, to);
                typed = {f.MaskEdit1->maskedText(), f.MaskEdit2->maskedText()};
                // The result is reset to 0 before the click, so a result still 0 afterwards shows
                // the window was not accepted and stayed open.
                f.setResult(0);
                f.BitBtn1->click();
                stayed = f.result() == 0;
            },
            "Erro de filtro... confira as datas informadas");
        QVERIFY(stayed);
        QVERIFY(f.CB2->isChecked() && f.MaskEdit1->isEnabled());
        QCOMPARE((QStringList{f.MaskEdit1->maskedText(), f.MaskEdit2->maskedText()}), typed);
        QVERIFY(!ds.isOpen());
        QCOMPARE(shown(w), QStringList{});
        // Corrected, the filter goes through.
        filter(w, f, [&](TF_Filtros& f) {
            typeDate(f.MaskEdit1, "01032005");
            typeDate(f.MaskEdit2, "31032005");
            f.BitBtn1->click();
        });
        QCOMPARE(shown(w), (QStringList{"1", "15"}));
    }

    // Accepting the window with no box checked must neither rewrite the query nor refresh the
    // rows.
    void filterWithNoBoxChangesNothing()
    {
        auto p = start();
        TF_Principal& w = p->w();
        TF_Filtros& f = *p->program().F_Filtros;
        db::Dataset& ds = p->dm().IB_CARROS;
        search(w, "NOME", "silva");
        const QStringList lines = ds.selectSQL();
        bool accepted = false;
        filter(w, f, [&](TF_Filtros& f) {
            f.BitBtn1->click();
            accepted = f.result() == QDialog::Accepted;
        });
        QVERIFY(accepted);
        QCOMPARE(ds.selectSQL(), lines);
        QCOMPARE(shown(w), (QStringList{"1", "15", "150"}));
    }

    // Filter, title click, search; and search, title click, filter: each keeps the order.
    void filterClickSearch()
    {
        auto p = start();
        TF_Principal& w = p->w();
        TF_Filtros& f = *p->program().F_Filtros;
        db::Dataset& ds = p->dm().IB_CARROS;
        // The March DATA filter shared by both halves of this test.
        auto march = [&](TF_Filtros& f) {
            f.CB2->setChecked(true);
            typeDate(f.MaskEdit1, "01032005");
            typeDate(f.MaskEdit2, "31032005");
            f.BitBtn1->click();
        };
        filter(w, f, march);
        QCOMPARE(shown(w), (QStringList{"1", "15"}));
        title(w, "NOME");
        QCOMPARE(shown(w), (QStringList{"1", "15"})); // MARIA SILVANA, SILVA JOSE
        title(w, "NOME");
        QCOMPARE(shown(w), (QStringList{"15", "1"}));
        // The search replaces the filter, which brings back 150, but keeps the descending NOME
        // order: SILVA JOSE, MARIA SILVANA, ANA SILVA.
        search(w, "NOME", "silva");
        QCOMPARE(ds.selectSQL(), nomeLines("NOME", "ORDER BY NOME desc"));
        QCOMPARE(shown(w), (QStringList{"15", "1", "150"}));

        title(w, "VEICULO");
        QCOMPARE(shown(w), (QStringList{"15", "1", "150"})); // FIAT UNO, FORD KA, VW GOL
        filter(w, f, march);
        // The filter keeps the ascending VEICULO order as the trimmed clause, and drops 150
        // because its DATA is in February.
        QCOMPARE(ds.selectSQL().last(), "ORDER BY VEICULO");
        QCOMPARE(shown(w), (QStringList{"15", "1"}));
    }
};

// QTEST_MAIN builds the application object and runs every slot in turn. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSearch)
#include "test_search.moc"
