/*
 * Checks how the program reads and writes its settings file: the startup load, the server wait,
 * the version stamp, the saved location and options, and the folder-text test. Every slot shares
 * one temporary folder through `paths`, and `init` deletes the settings file so each slot starts
 * without one. ReadOnlyFile guards the slots that must write nothing. It blocks writes and
 * snapshots the file so that `untouched()` can tell afterwards whether anything was written.
 */
#include "common/Configuracao.h"
#include "common/Funcoes.h"
#include "common/IniFile.h"
#include "tests/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that must not be written while this lives. Its mode is made read-only; root writes
// through that, so for root the file is also bind-mounted read-only onto itself, in a mount
// namespace of this process's own (nothing outside sees it, and it is gone when the test
// ends). Where no mount can be made, untouched() still tells a write: any write changes the
// file's inode (a save renamed over it) or its modification time, set far back here.
class ReadOnlyFile {
public:
    // Members are initialised in declaration order, so `m_path` must stay declared before
    // `m_native` and `m_bytes`, which are both built from it; the bytes are captured before the
    // mode or mounts change.
    explicit ReadOnlyFile(QString path) : m_path(std::move(path)), m_native(QFile::encodeName(m_path)), m_bytes(slurp(m_path))
    {
        // The modification time is set back before the snapshot. A later write then stamps the
        // current time, which differs from `m_before` even when the test runs within one second.
        const timespec past[2] = {{946684800, 0}, {946684800, 0}}; // 2000-01-01
        ::utimensat(AT_FDCWD, m_native.constData(), past, 0);
        ::stat(m_native.constData(), &m_before);
        // Changing the mode alters only the inode's change time, not its modification time, so
        // `untouched()` is not fooled by this step.
        QFile::setPermissions(m_path, QFile::ReadOwner);
        // Only root needs the mount. `privateMounts()` runs first, so the bind mount stays inside
        // this process's namespace; if it fails, no mount is tried.
        if (::geteuid() == 0 && privateMounts()) {
            // `m_mounted` records success, so the destructor unmounts only what was mounted here.
            m_mounted = ::mount(m_native.constData(), m_native.constData(), nullptr, MS_BIND, nullptr) == 0;
            // The read-only flag is applied by a second, remount call on the bind. If that fails,
            // the file stays mounted but writable, and only `untouched()` still detects a write.
            if (m_mounted && ::mount(nullptr, m_native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                qWarning("the bind mount could not be made read-only: %s", strerror(errno));
        }
    }
    ~ReadOnlyFile()
    {
        // `MNT_DETACH` detaches the mount even if the file is still in use.
        if (m_mounted) ::umount2(m_native.constData(), MNT_DETACH);
        // Owner write permission is given back so later slots can write the file again.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Whether the file is the one made read-only, as it was.
    bool untouched() const
    {
        // A file that cannot be stat'ed, for example one removed, counts as touched.
        struct stat now {};
        if (::stat(m_native.constData(), &now) != 0) return false;
        // Each comparison catches a different write: the inode catches a save renamed over the
        // file, the nanosecond time catches an in-place write, and the bytes catch content changed
        // in any other way.
        return now.st_ino == m_before.st_ino && now.st_mtim.tv_sec == m_before.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == m_before.st_mtim.tv_nsec && slurp(m_path) == m_bytes;
    }

private:
    // Once per process: a mount namespace of its own, with nothing passed back to the system's.
    static bool privateMounts()
    {
        // A function-local static runs once per process. Making `/` recursively private stops
        // mount events from reaching the parent namespace. A failed `unshare` (no privilege)
        // yields false and is never retried.
        static const bool done = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }

    QString m_path;
    QByteArray m_native, m_bytes;
    struct stat m_before {};
    bool m_mounted = false;
};

} // namespace

class TestConfig : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // `dir` is declared before `paths`, so the temporary folder exists when `paths` is built from
    // it.
    ConfigPaths paths{dir.path()};

private slots:
    void init() { QFile::remove(paths.iniFile()); }

    void versionText_data()
    {
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<QString>("text");
        QTest::newRow("program's") << QList<int>{1, 0, 2, 6} << "01.00.02.06";
        QTest::newRow("two digits") << QList<int>{12, 34, 56, 78} << "12.34.56.78";
        QTest::newRow("three digits kept") << QList<int>{100, 0, 0, 1} << "100.00.00.01";
    }
    void versionText()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(QString, text);
        QCOMPARE(formatVersion(numbers[0], numbers[1], numbers[2], numbers[3]), text);
    }
    void programVersionHasFourTwoDigitNumbers()
    {
        QVERIFY(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d$").match(VersaoPrograma()).hasMatch());
    }

    void loadReadsEveryKeyAndWritesBackupDefaults()
    {
        // The file mixes section and key case, has a blank ORIGEM_BACKUP and no DESTINO_BACKUP,
        // and holds a value with blanks and a lower-case t.
        spit(paths.iniFile(), "[REDE]\r\nCAMINHO=/srv/bd/\r\nORIGEM_BACKUP=   \r\n[opcoes]\r\niniciaraberto=T\r\n"
                              "CAMPOCOR= T \r\nCAMPODATA=t\r\nPROTOCOLO_AUTOMATICO=T\r\nUM_NOVO_APOS_SALVAR=F\r\n"
                              "[DADOS]\r\nVERSAO=00.09.00.01\r\n");
        Configuracao c;
        QVERIFY(config::loadAtStartup(paths, c));
        QCOMPARE(c.Caminho, "/srv/bd/");
        // A blank origin counts as missing and takes the default.
        QCOMPARE(c.OrigemBackup, paths.defaultOrigin());
        QCOMPARE(c.DestinoBackup, paths.defaultDestination());
        QCOMPARE(c.IniciarAberto, "T");
        QCOMPARE(c.CampoCor, "T");
        // Values are trimmed (" T " reads as "T") but keep their case, and `on()` does not accept
        // a lower-case "t".
        QCOMPARE(c.CampoData, "t");
        QVERIFY(!Configuracao::on(c.CampoData));
        QCOMPARE(c.ProtocoloAutomatico, "T");
        QCOMPARE(c.UmNovoAposSalvar, "F");
        QCOMPARE(c.CampoEscritorio, QString()); // never saved: empty, not "F"
        QCOMPARE(c.CampoServico, QString());
        QCOMPARE(c.Versao, "00.09.00.01");
        // The empty origin got its default in place; the destination was added to REDE.
        QCOMPARE(slurp(paths.iniFile()),
                 "[REDE]\r\nCAMINHO=/srv/bd/\r\nORIGEM_BACKUP=" + paths.defaultOrigin().toLatin1() +
                     "\r\nDESTINO_BACKUP=" + paths.defaultDestination().toLatin1() +
                     "\r\n[opcoes]\r\niniciaraberto=T\r\nCAMPOCOR= T \r\nCAMPODATA=t\r\nPROTOCOLO_AUTOMATICO=T\r\n"
                     "UM_NOVO_APOS_SALVAR=F\r\n[DADOS]\r\nVERSAO=00.09.00.01\r\n");
    }

    // The server's wait: whole seconds in reason, anything else the default; nothing written.
    void serverWait_data()
    {
        // An empty array means no file is written for the row.
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<int>("seconds");
        QTest::newRow("no file") << QByteArray() << 30;
        QTest::newRow("absent") << QByteArray("[REDE]\nCAMINHO=/a/\n") << 30;
        QTest::newRow("given") << QByteArray("[REDE]\nESPERA_SERVIDOR=45\n") << 45;
        QTest::newRow("blanks and lower case") << QByteArray("[rede]\nespera_servidor=  7 \n") << 7;
        QTest::newRow("empty") << QByteArray("[REDE]\nESPERA_SERVIDOR=\n") << 30;
        // Accepted values run from 1 to 3600 whole seconds; zero, negatives, 3601 and a unit
        // suffix all fall back to 30.
        QTest::newRow("zero") << QByteArray("[REDE]\nESPERA_SERVIDOR=0\n") << 30;
        QTest::newRow("negative") << QByteArray("[REDE]\nESPERA_SERVIDOR=-5\n") << 30;
        QTest::newRow("over an hour") << QByteArray("[REDE]\nESPERA_SERVIDOR=3601\n") << 30;
        QTest::newRow("an hour") << QByteArray("[REDE]\nESPERA_SERVIDOR=3600\n") << 3600;
        QTest::newRow("with a unit") << QByteArray("[REDE]\nESPERA_SERVIDOR=30s\n") << 30;
        QTest::newRow("in another section") << QByteArray("[OPCOES]\nESPERA_SERVIDOR=5\n") << 30;
    }
    void serverWait()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, seconds);
        if (!file.isEmpty()) spit(paths.iniFile(), file);
        QCOMPARE(config::loadServerWait(paths), seconds);
        // Reading the wait must neither create the file nor rewrite it.
        QCOMPARE(QFile::exists(paths.iniFile()), !file.isEmpty());
        if (!file.isEmpty()) QCOMPARE(slurp(paths.iniFile()), file);
    }

    void loadWithoutFileReadsNothing()
    {
        Configuracao c;
        QVERIFY(!config::loadAtStartup(paths, c));
        QVERIFY(c.Caminho.isEmpty() && c.OrigemBackup.isEmpty() && c.Versao.isEmpty());
        QVERIFY(!QFile::exists(paths.iniFile()));
    }

    void sameVersionAndBothBackupKeysWriteNothing()
    {
        // The version already matches the program and both backup keys are present, so neither
        // call has anything to add.
        const QByteArray content = "[REDE]\nORIGEM_BACKUP=/a/\nDESTINO_BACKUP=/b/\n[DADOS]\nVERSAO=" +
                                   VersaoPrograma().toLatin1() + "\n";
        spit(paths.iniFile(), content);
        Configuracao c;
        {
            ReadOnlyFile readOnly(paths.iniFile());
            QVERIFY_THROWS_NO_EXCEPTION(config::loadAtStartup(paths, c)); // a write refused throws
            QVERIFY_THROWS_NO_EXCEPTION(config::stampVersion(paths, c, VersaoPrograma()));
            QVERIFY(readOnly.untouched());
        }
        QCOMPARE(slurp(paths.iniFile()), content);
    }

    void stampOfAMissingFileCreatesOnlyTheVersion()
    {
        Configuracao c;
        // With no file, the load returns false; the stamp then creates the file holding only the
        // DADOS section.
        config::loadAtStartup(paths, c);
        config::stampVersion(paths, c, "01.00.02.06");
        QCOMPARE(c.Versao, "01.00.02.06");
        QCOMPARE(slurp(paths.iniFile()), "[DADOS]\r\nVERSAO=01.00.02.06\r\n");
    }

    void stampFailsWhenTheFolderIsMissing()
    {
        ConfigPaths gone(dir.path() + "/missing");
        Configuracao c;
        // The failed write throws `ini::WriteError` and leaves `c.Versao` empty, so the version in
        // memory changes only after a successful write.
        QVERIFY_THROWS_EXCEPTION(ini::WriteError, config::stampVersion(gone, c, "01.00.02.06"));
        QVERIFY(!QFile::exists(gone.iniFile()));
        QCOMPARE(c.Versao, QString());
    }

    void locationIsStoredAsTypedAndReadBackTrimmed()
    {
        // The path is written exactly as typed, trailing blanks included, and trimmed only when it
        // is loaded back.
        config::saveLocation(paths, "/srv/dados/  ");
        QVERIFY(slurp(paths.iniFile()).contains("CAMINHO=/srv/dados/  \r\n"));
        Configuracao c;
        config::loadAtStartup(paths, c);
        QCOMPARE(c.Caminho, "/srv/dados/");
    }

    void optionsSaveWritesFlagsAndOnlyValidFolders()
    {
        spit(paths.iniFile(), "[REDE]\r\nCAMINHO=/x/\r\nORIGEM_BACKUP=/old/\r\nDESTINO_BACKUP=/old2/\r\n");
        Configuracao c;
        c.Caminho = "kept";
        c.Versao = "kept too";
        config::OptionsInput in;
        in.iniciarAberto = true;
        in.campoServico = true;
        // The origin passes once trimmed. The destination has no trailing separator, so it is
        // refused and the old /old2/ stays, yet `saveOptions` still returns true.
        in.origem = "  /novo/origem/  ";
        in.destino = "/sem/separador";
        QVERIFY(config::saveOptions(paths, in, c));
        // Flags left unset are saved as "F"; `Caminho` and `Versao` in `c` are left alone.
        QCOMPARE(c.IniciarAberto, "T");
        QCOMPARE(c.CampoCor, "F");
        QCOMPARE(c.CampoServico, "T");
        QCOMPARE(c.UmNovoAposSalvar, "F");
        QCOMPARE(c.OrigemBackup, "/novo/origem/");
        QCOMPARE(c.DestinoBackup, "/old2/");
        QCOMPARE(c.Caminho, "kept");
        QCOMPARE(c.Versao, "kept too");
        QVERIFY(slurp(paths.iniFile()).contains("[OPCOES]\r\nINICIARABERTO=T\r\nCAMPOCOR=F\r\nCAMPODATA=F\r\n"
                                                 "CAMPOESCRITORIO=F\r\nCAMPOSERVICO=T\r\nPROTOCOLO_AUTOMATICO=F\r\n"
                                                 "UM_NOVO_APOS_SALVAR=F\r\n"));
    }

    void folderCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::newRow("slash") << "/opt/x/" << true;
        // Either separator counts, and trailing blanks are ignored before the check.
        QTest::newRow("backslash") << "C:\\bck\\" << true;
        QTest::newRow("trailing blanks") << "/opt/x/   " << true;
        QTest::newRow("no separator") << "/opt/x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void folderCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        QCOMPARE(config::isFolderText(text), passes);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
