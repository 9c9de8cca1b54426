/*
 * Checks the ini module against exact file bytes. Reading finds a key in a section regardless of
 * letter case, trims blanks around keys and values, and decodes the whole file as UTF-8 or as
 * Windows-1252. Writing replaces a key in place, or adds it to its section or to a new section,
 * and leaves the other lines as they were. A write into a missing folder throws WriteError, and
 * the message names the file. Every case works on one file in a temporary folder, and init deletes
 * that file first.
 */
#include "common/IniFile.h"
#include "tests/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A missing file yields the marker "<missing>" rather than empty bytes, so write_data can tell "no
// file" apart from an empty file; the same marker in its "before" column means no file is written
// before the case.
QByteArray contentOrMissing(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestIni : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The folder lives as long as the test object, so every case and data row reuses this single
    // path.
    QString file() const { return dir.path() + QStringLiteral("/cfg.ini"); }

private slots:
    // This runs before each data row as well, so no row sees the file an earlier row left.
    void init() { QFile::remove(file()); }

    // Section and key are always asked for in upper case, while the file may spell them in any
    // case; the value keeps its own case, as the "lower-case t kept" row shows.
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QByteArray("[REDE]\r\nCAMINHO=/dados/\r\n") << "REDE" << "CAMINHO" << "/dados/";
        QTest::newRow("names in lower case") << QByteArray("[opcoes]\r\ncampocor=T\r\n") << "OPCOES" << "CAMPOCOR" << "T";
        QTest::newRow("blanks around value removed") << QByteArray("[OPCOES]\nCAMPOCOR=   T  \n") << "OPCOES" << "CAMPOCOR" << "T";
        QTest::newRow("blanks around key") << QByteArray("[OPCOES]\n  CAMPOCOR  =T\n") << "OPCOES" << "CAMPOCOR" << "T";
        QTest::newRow("lower-case t kept") << QByteArray("[OPCOES]\nCAMPOCOR=t\n") << "OPCOES" << "CAMPOCOR" << "t";
        QTest::newRow("only blanks is empty") << QByteArray("[REDE]\nORIGEM_BACKUP=    \n") << "REDE" << "ORIGEM_BACKUP" << "";
        QTest::newRow("after the first equals sign") << QByteArray("[A]\nK=x=y\n") << "A" << "K" << "x=y";
        QTest::newRow("key absent") << QByteArray("[A]\nK=1\n") << "A" << "J" << "";
        QTest::newRow("section absent") << QByteArray("[A]\nK=1\n") << "B" << "K" << "";
        QTest::newRow("key of another section") << QByteArray("[A]\nK=1\n[B]\nJ=2\n") << "B" << "K" << "";
        // The final line counts even with no line ending after it.
        QTest::newRow("last line without ending") << QByteArray("[A]\nK=1") << "A" << "K" << "1";
        QTest::newRow("Windows-1252 text") << QByteArray("[A]\nK=Jo\xe3o \x80\n") << "A" << "K" << QString::fromUtf8("João €");
        QTest::newRow("UTF-8 text, as a Linux editor saves it")
            << QByteArray("[REDE]\nCAMINHO=/srv/pasta \xc3\xa7\xc3\xa3o/\n") << "REDE" << "CAMINHO" << QString::fromUtf8("/srv/pasta ção/");
        QTest::newRow("UTF-8 with its byte-order mark")
            << QByteArray("\xef\xbb\xbf[REDE]\nSENHA=\xc5\x81\xc3\xb3" "d\xc5\xba\n") << "REDE" << "SENHA" << QString::fromUtf8("Łódź");
        // The encoding is chosen once for the whole file: valid UTF-8 anywhere, even in a comment,
        // makes every key read as UTF-8.
        QTest::newRow("UTF-8 elsewhere in the file decides for every key")
            << QByteArray("; nota: configura\xc3\xa7\xc3\xa3o\n[A]\nK=\xc3\xa9\n") << "A" << "K" << QString::fromUtf8("é");
        // One byte that is not valid UTF-8 makes the whole file Windows-1252, so the well-formed
        // pair before it reads as two characters.
        QTest::newRow("Windows-1252 that happens to look like UTF-8 in one place, invalid in another")
            << QByteArray("[A]\nK=\xc3\xa9\nJ=S\xe3o\n") << "A" << "K" << QString::fromUtf8("Ã©");
        // The length limit is 2047 characters: a value of 2047 x's plus "yz" (2049 characters)
        // comes back as the 2047 x's alone.
        QTest::newRow("2047 characters kept") << QByteArray("[A]\nK=") + QByteArray(2047, 'x') << "A" << "K" << QString(2047, u'x');
        QTest::newRow("longer value cut to 2047")
            << QByteArray("[A]\nK=") + QByteArray(2047, 'x') + "yz" << "A" << "K" << QString(2047, u'x');
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        spit(file(), content);
        QCOMPARE(ini::read(file(), section, key), expected);
    }

    void readMissingFileIsEmpty()
    {
        QVERIFY(!ini::exists(file()));
        QCOMPARE(ini::read(file(), "REDE", "CAMINHO"), QString());
    }

    void write_data()
    {
        // A new file gets CRLF line endings, and an existing LF file keeps LF, as the "section
        // matched without case" and "empty value" rows show.
        QTest::addColumn<QByteArray>("before"); // "<missing>" for no file
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray("<missing>") << "DADOS" << "VERSAO" << "01.00.02.06"
                                  << QByteArray("[DADOS]\r\nVERSAO=01.00.02.06\r\n");
        // The matched line is rewritten with the key as the caller spelled it and without the old
        // blanks; the lines around it keep their bytes.
        QTest::newRow("replaced in place, other lines untouched")
            << QByteArray("; note\r\n[REDE]\r\nA=1\r\ncaminho = old \r\nB=2\r\n") << "REDE" << "CAMINHO" << "/novo/"
            << QByteArray("; note\r\n[REDE]\r\nA=1\r\nCAMINHO=/novo/\r\nB=2\r\n");
        // The new key goes after the section's last key, before the blank line that separates
        // sections.
        QTest::newRow("added at the end of its section")
            << QByteArray("[REDE]\r\nA=1\r\n\r\n[OPCOES]\r\nX=T\r\n") << "REDE" << "CAMINHO" << "c:\\"
            << QByteArray("[REDE]\r\nA=1\r\nCAMINHO=c:\\\r\n\r\n[OPCOES]\r\nX=T\r\n");
        // A file whose last line has no ending gets a CRLF before the new section is added.
        QTest::newRow("section added at the end of the file")
            << QByteArray("[DADOS]\r\nVERSAO=1") << "REDE" << "ORIGEM_BACKUP" << "/b/"
            << QByteArray("[DADOS]\r\nVERSAO=1\r\n[REDE]\r\nORIGEM_BACKUP=/b/\r\n");
        QTest::newRow("section matched without case")
            << QByteArray("[rede]\nx=1\n") << "REDE" << "Y" << "2" << QByteArray("[rede]\nx=1\nY=2\n");
        QTest::newRow("blanks of the value written as given")
            << QByteArray("<missing>") << "REDE" << "CAMINHO" << "/d/  " << QByteArray("[REDE]\r\nCAMINHO=/d/  \r\n");
        QTest::newRow("empty value") << QByteArray("[REDE]\nCAMINHO=/d/\n") << "REDE" << "CAMINHO" << ""
                                     << QByteArray("[REDE]\nCAMINHO=\n");
        QTest::newRow("Windows-1252 written") << QByteArray("<missing>") << "A" << "K" << QString::fromUtf8("ação")
                                              << QByteArray("[A]\r\nK=a\xe7\xe3o\r\n");
        // Rewriting a UTF-8 file re-encodes every line to Windows-1252, comments included, when
        // all of its characters fit.
        QTest::newRow("a UTF-8 file written back in Windows-1252, every line")
            << QByteArray("; configura\xc3\xa7\xc3\xa3o\n[REDE]\nCAMINHO=/srv/pasta \xc3\xa7\xc3\xa3o/\n") << "REDE" << "SENHA"
            << QString::fromUtf8("€uro") << QByteArray("; configura\xe7\xe3o\n[REDE]\nCAMINHO=/srv/pasta \xe7\xe3o/\nSENHA=\x80uro\n");
        // If any character cannot be held in Windows-1252, the whole file stays UTF-8.
        QTest::newRow("a UTF-8 file with what Windows-1252 cannot hold stays UTF-8, nothing lost")
            << QByteArray("; \xe4\xb8\xad\n[REDE]\nCAMINHO=/a/\n") << "REDE" << "CAMINHO" << QString::fromUtf8("/pasta ção/")
            << QByteArray("; \xe4\xb8\xad\n[REDE]\nCAMINHO=/pasta \xc3\xa7\xc3\xa3o/\n");
    }
    void write()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        if (before != "<missing>") spit(file(), before);
        ini::write(file(), section, key, value);
        QCOMPARE(contentOrMissing(file()), after);
        // The read-back uses trimmed(), because write keeps blanks as given but read strips them.
        QCOMPARE(ini::read(file(), section, key), value.trimmed());
    }

    void writeFailsWhenFolderMissingAndNamesTheFile()
    {
        const QString p = dir.path() + QStringLiteral("/no/such/folder/cfg.ini");
        try {
            ini::write(p, "DADOS", "VERSAO", "1");
            QFAIL("write into a missing folder passed");
        } catch (const ini::WriteError& e) {
            // The message has to contain the full path, not just the file name.
            QVERIFY2(QString::fromStdString(e.what()).contains(p), e.what());
        }
        QVERIFY(!QFile::exists(p));
    }

    void earlierWritesStayAfterAFailure()
    {
        ini::write(file(), "OPCOES", "CAMPOCOR", "T");
        // A failing write to a different file must not disturb a file written earlier.
        QVERIFY_THROWS_EXCEPTION(ini::WriteError, ini::write(dir.path() + "/x/y.ini", "A", "B", "C"));
        QCOMPARE(ini::read(file(), "OPCOES", "CAMPOCOR"), QStringLiteral("T"));
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
